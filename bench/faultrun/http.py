"""A small HTTP client over one kept-alive connection, for JSON calls."""

import http.client
import json
import urllib.parse


class HttpFailure(Exception):
    """No answer: refused, cut, timed out."""


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def ok(self):
        return 200 <= self.status <= 299

    def json(self):
        try:
            return json.loads(self.body)
        except ValueError:
            return None

    def detail(self):
        data = self.json()
        if isinstance(data, dict) and isinstance(data.get("detail"), str):
            return data["detail"]
        return self.body[:200].decode("utf-8", "replace")


class Client:
    def __init__(self, base_url, token=None, timeout=30):
        parts = urllib.parse.urlsplit(base_url)
        self.host = parts.hostname
        self.port = parts.port
        self.token = token
        self.timeout = timeout
        self._conn = None

    def close(self):
        if self._conn is not None:
            self._conn.close()
            self._conn = None

    def request(self, method, path, body=None, headers=None):
        """Sends; raises HttpFailure when no answer came. A failure on a
        kept-alive connection is tried once more on a new connection."""
        data = None if body is None else json.dumps(body).encode()
        sent_headers = {"Content-Type": "application/json"}
        if self.token:
            sent_headers["Authorization"] = "Bearer " + self.token
        sent_headers.update(headers or {})
        for fresh in (False, True):
            reused = self._conn is not None and not fresh
            if self._conn is None or fresh:
                self.close()
                self._conn = http.client.HTTPConnection(self.host, self.port, timeout=self.timeout)
            try:
                self._conn.request(method, path, body=data, headers=sent_headers)
                response = self._conn.getresponse()
                payload = response.read()
                if response.getheader("Connection", "").lower() == "close":
                    self.close()
                return Answer(response.status, {k.lower(): v for k, v in response.getheaders()}, payload)
            except (OSError, http.client.HTTPException) as e:
                self.close()
                # A kept-alive connection the other side had closed (or a
                # program that was killed and started again): once more on a
                # new one. Every request sent here may be sent twice, a sale
                # with the same client_operation_id.
                if reused:
                    continue
                raise HttpFailure(str(e) or type(e).__name__) from e
        raise HttpFailure("unreachable")

    def call(self, method, path, body=None):
        """A call that must succeed: its JSON, or an error naming the answer."""
        answer = self.request(method, path, body)
        if not answer.ok:
            raise RuntimeError(f"{method} {path}: {answer.status} {answer.detail()}")
        return answer.json()
