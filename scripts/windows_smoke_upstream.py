#!/usr/bin/env python3
"""The business service as the Windows smoke test needs it: a product list,
an echo of what arrived, and redirects to that echo. Usage: PORT."""
import json
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(sys.argv[1])


class Upstream(BaseHTTPRequestHandler):
    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode() if length else ""
        redirects = {
            # Same origin: the credentials go on.
            "/ir/mesmo": (302, "/eco"),
            # Another origin (host name): the credentials stay behind.
            "/ir/outro": (302, f"http://localhost:{PORT}/eco"),
            "/ir/303": (303, "/eco"),
            "/ir/307": (307, "/eco"),
        }
        if self.path in redirects:
            status, location = redirects[self.path]
            self.answer(status, b"", [("Location", location)])
        elif self.path == "/lento":
            # Longer than any time-out of the agent's.
            time.sleep(30)
            self.answer(200, b"{}")
        elif self.path.split("?")[0] == "/produtos":
            self.answer(200, '[{"id":1,"nome":"Café"}]'.encode(), [("Content-Type", "application/json")])
        elif self.path == "/eco":
            seen = {
                "method": self.command,
                "authorization": self.headers.get("Authorization"),
                "cookie": self.headers.get("Cookie"),
                "body": body,
            }
            self.answer(200, json.dumps(seen, sort_keys=True).encode(), [("Content-Type", "application/json")])
        else:
            self.answer(404)

    do_GET = do_POST = handle_any

    def log_message(self, *args):
        pass


ThreadingHTTPServer(("127.0.0.1", PORT), Upstream).serve_forever()
