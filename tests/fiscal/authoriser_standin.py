#!/usr/bin/env python3
"""A state authoriser of electronic invoices for tests, on 127.0.0.1 only.

It speaks SOAP 1.2 over TLS for the status service, the synchronous
authorisation of an NFe, the protocol query and the event service, and it
requires a client certificate (one issued by --client-ca). Each NFe sent is
checked against the official schema (xmllint --schema) and its signature
(xmlsec1 --verify), each event's signature too. Keys it authorised are kept,
so the protocol query answers 100 for them and 217 for any other.

    authoriser_standin.py --dir DIR --client-ca FILE --schemas DIR [--slow-seconds N]

At start it makes its own CA and server certificate with openssl in DIR and
prints one JSON line on stdout: {"port": N, "url": "https://127.0.0.1:N/ws",
"ca_file": "DIR/standin-ca.pem"}.

What it answers is normal unless the test wrote a script, DIR/script, one
behaviour per line, "<service> <behaviour> [code]"; each line is used once,
by the next request of its service, in file order:
    service:   status | authorisation | query | event
    behaviour: authorise (the normal answer), reject CODE (that cStat, with
               its standard message), duplicate (the key counts as authorised
               by an earlier send, the answer is 204), slow (the NFe is
               authorised, the answer comes only after --slow-seconds), slow-
               unrecorded (late, and nothing was recorded), broken (not XML),
               no-cstat (well-formed, without cStat)
Every request is logged as one JSON line in DIR/requests.jsonl (service,
client certificate subject and digest, content type, key, cStat answered,
behaviour), so a test sees what reached the authoriser.
"""

import argparse
import datetime
import hashlib
import http.server
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

NFE = "http://www.portalfiscal.inf.br/nfe"
WSDL = "http://www.portalfiscal.inf.br/nfe/wsdl/"
SOAP = "http://www.w3.org/2003/05/soap-envelope"
DSIG = "http://www.w3.org/2000/09/xmldsig#"

SERVICES = {
    "consStatServ": ("status", "NFeStatusServico4"),
    "enviNFe": ("authorisation", "NFeAutorizacao4"),
    "consSitNFe": ("query", "NFeConsultaProtocolo4"),
    "envEvento": ("event", "NFeRecepcaoEvento4"),
}


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False)


def make_certificates(directory):
    """A CA of its own and a server certificate for 127.0.0.1 issued by it."""
    ca_key, ca_pem = os.path.join(directory, "standin-ca.key"), os.path.join(directory, "standin-ca.pem")
    key, csr, pem = (os.path.join(directory, name) for name in ("standin.key", "standin.csr", "standin.pem"))
    ext = os.path.join(directory, "standin.ext")
    steps = [
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Autorizador de testes CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"],
    ]
    for step in steps:
        result = run(*step)
        if result.returncode != 0:
            raise SystemExit("openssl: " + result.stderr)
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    result = run("openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                 "-out", pem, "-days", "2", "-extfile", ext)
    if result.returncode != 0:
        raise SystemExit("openssl: " + result.stderr)
    return ca_pem, pem, key


def now_text():
    zone = datetime.timezone(datetime.timedelta(hours=-3))
    return datetime.datetime.now(zone).strftime("%Y-%m-%dT%H:%M:%S-03:00")


def raw_element(body, name):
    """The element's bytes exactly as sent (a re-serialised copy would no
    longer match its signature)."""
    match = re.search(rb"<(?:[A-Za-z0-9_]+:)?" + name.encode() + rb"[\s>]", body)
    if not match:
        return None
    end = body.rfind(b"</" + name.encode() + b">")
    if end < 0:
        return None
    return body[match.start():end + len(name) + 3]


def text(element, path):
    found = element.find(path, {"n": NFE}) if element is not None else None
    return found.text or "" if found is not None else ""


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.authorised = {}  # key -> protNFe text
        self.cancelled = set()
        self.sequence = 0
        self.files = 0
        self.messages = {}
        codes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "service", "src", "fiscal",
                             "data", "status-codes.tsv")
        with open(codes, encoding="utf-8") as f:
            for line in f.read().splitlines()[1:]:
                code, _, message = line.partition("\t")
                self.messages.setdefault(code, message)

    def message(self, code):
        return self.messages.get(code, "Rejeição")

    def next_behaviour(self, service):
        path = os.path.join(self.args.dir, "script")
        with self.lock:
            try:
                with open(path, encoding="utf-8") as f:
                    lines = [line.strip() for line in f if line.strip()]
            except FileNotFoundError:
                return ["authorise"]
            for i, line in enumerate(lines):
                words = line.split()
                if words[0] == service:
                    rest = lines[:i] + lines[i + 1:]
                    with open(path + ".new", "w", encoding="utf-8") as f:
                        f.write("".join(entry + "\n" for entry in rest))
                    os.replace(path + ".new", path)
                    return words[1:] or ["authorise"]
        return ["authorise"]

    def protocol_number(self, tp_amb, c_uf):
        with self.lock:
            self.sequence += 1
            return "%s%02d%s%010d" % (tp_amb[:1] or "2", int(c_uf or 0) % 100, time.strftime("%y"), self.sequence)

    def scratch(self, name, data):
        with self.lock:
            self.files += 1
            path = os.path.join(self.args.dir, "%d-%s" % (self.files, name))
        with open(path, "wb") as f:
            f.write(data)
        return path

    def log(self, entry):
        with self.lock:
            with open(os.path.join(self.args.dir, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def signature_problem(self, path, element):
        result = run("xmlsec1", "--verify", "--id-attr:Id", NFE + ":" + element,
                     "--trusted-pem", self.args.client_ca, path)
        return None if result.returncode == 0 else (result.stderr.strip().splitlines() or ["?"])[-1]


def envelope(service_name, content):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s"><soap:Body>'
            '<nfeResultMsg xmlns="%s%s">%s</nfeResultMsg></soap:Body></soap:Envelope>'
            % (SOAP, WSDL, service_name, content))


def prot_nfe(tp_amb, key, status, reason, number="", digest=""):
    inner = "<tpAmb>%s</tpAmb><verAplic>STANDIN-1.0</verAplic><chNFe>%s</chNFe><dhRecbto>%s</dhRecbto>" % (
        tp_amb, key, now_text())
    if number:
        inner += "<nProt>%s</nProt>" % number
    if digest:
        inner += "<digVal>%s</digVal>" % digest
    inner += "<cStat>%s</cStat><xMotivo>%s</xMotivo>" % (status, reason)
    return '<protNFe versao="4.00"><infProt>%s</infProt></protNFe>' % inner


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/soap+xml; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        state = self.server.state
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        peer = self.connection.getpeercert() or {}
        subject = ",".join("%s=%s" % pair for rdn in peer.get("subject", ()) for pair in rdn)
        der = self.connection.getpeercert(binary_form=True) or b""
        entry = {"service": None, "client_subject": subject, "client_sha256": hashlib.sha256(der).hexdigest(),
                 "content_type": self.headers.get("Content-Type", ""), "path": self.path}
        try:
            root = ET.fromstring(body)
            message = root.find("./{%s}Body/*/*" % SOAP)
            local = message.tag.split("}")[-1] if message is not None else ""
            service, service_name = SERVICES[local]
        except (ET.ParseError, KeyError):
            entry["cStat"] = "fault"
            state.log(entry)
            self.answer(500, envelope("", '<soap:Fault xmlns:soap="%s"><soap:Reason><soap:Text xml:lang="pt">'
                                          'Mensagem SOAP não reconhecida</soap:Text></soap:Reason></soap:Fault>'
                                      % SOAP))
            return
        entry["service"] = service
        entry["soap_namespace"] = (root.find("./{%s}Body/*" % SOAP).tag.split("}")[0] + "}")[1:-1]
        behaviour = state.next_behaviour(service)
        entry["behaviour"] = " ".join(behaviour)
        content = getattr(self, "serve_" + service)(state, body, message, behaviour, entry)
        if behaviour[0] in ("slow", "slow-unrecorded"):
            state.log(dict(entry, late=True))
            time.sleep(state.args.slow_seconds)
        else:
            state.log(entry)
        if behaviour[0] == "broken":
            self.answer(200, "<html><body>Serviço indisponível<p>", "text/html")
            return
        if behaviour[0] == "no-cstat":
            content = re.sub(r"<cStat>[^<]*</cStat>", "", content)
        try:
            self.answer(200, envelope(service_name, content))
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def rejection(self, state, behaviour):
        code = behaviour[1] if len(behaviour) > 1 else "999"
        return code, state.message(code)

    def serve_status(self, state, body, message, behaviour, entry):
        tp_amb, c_uf = text(message, "n:tpAmb"), text(message, "n:cUF")
        status, reason = ("107", state.message("107"))
        if behaviour[0] == "reject":
            status, reason = self.rejection(state, behaviour)
        entry["cStat"] = status
        return ('<retConsStatServ xmlns="%s" versao="4.00"><tpAmb>%s</tpAmb><verAplic>STANDIN-1.0</verAplic>'
                '<cStat>%s</cStat><xMotivo>%s</xMotivo><cUF>%s</cUF><dhRecbto>%s</dhRecbto><tMed>1</tMed>'
                '</retConsStatServ>' % (NFE, tp_amb, status, reason, c_uf, now_text()))

    def serve_authorisation(self, state, body, message, behaviour, entry):
        entry["indSinc"] = text(message, "n:indSinc")
        entry["nfe_count"] = len(message.findall("n:NFe", {"n": NFE}))
        nfe_bytes = raw_element(body, "NFe")
        nfe = message.find("n:NFe", {"n": NFE})
        inf = nfe.find("n:infNFe", {"n": NFE}) if nfe is not None else None
        key = (inf.get("Id") or "")[3:] if inf is not None else ""
        tp_amb = text(inf, "n:ide/n:tpAmb") or "2"
        c_uf = text(inf, "n:ide/n:cUF")
        entry["key"] = key

        def batch(status, reason, protocol=""):
            entry["cStat"] = status
            return ('<retEnviNFe xmlns="%s" versao="4.00"><tpAmb>%s</tpAmb><verAplic>STANDIN-1.0</verAplic>'
                    '<cStat>%s</cStat><xMotivo>%s</xMotivo><cUF>%s</cUF><dhRecbto>%s</dhRecbto>%s</retEnviNFe>'
                    % (NFE, tp_amb, status, reason, c_uf, now_text(), protocol))

        if nfe_bytes is None or entry["nfe_count"] != 1 or entry["indSinc"] != "1":
            return batch("225", state.message("225"))
        path = state.scratch("NFe.xml", nfe_bytes)
        check = run("xmllint", "--noout", "--schema", os.path.join(state.args.schemas, "nfe_v4.00.xsd"), path)
        if check.returncode != 0:
            entry["schema_errors"] = check.stderr.strip().splitlines()[:5]
            return batch("225", state.message("225"))
        problem = state.signature_problem(path, "infNFe")
        if problem:
            entry["signature_problem"] = problem
            entry["cStat"] = "297"
            return batch("104", "Lote processado", prot_nfe(tp_amb, key, "297", state.message("297")))
        digest = text(nfe, "{%s}Signature/{%s}SignedInfo/{%s}Reference/{%s}DigestValue" % ((DSIG,) * 4))

        def authorised():
            number = state.protocol_number(tp_amb, c_uf)
            protocol = prot_nfe(tp_amb, key, "100", state.message("100"), number, digest)
            with state.lock:
                state.authorised[key] = protocol
            return protocol

        kind = behaviour[0]
        if kind == "reject":
            status, reason = self.rejection(state, behaviour)
            protocol = prot_nfe(tp_amb, key, status, reason)
        elif kind == "duplicate":
            authorised()
            status, protocol = "204", prot_nfe(tp_amb, key, "204", state.message("204"))
        elif kind == "slow-unrecorded":
            status, protocol = "100", prot_nfe(tp_amb, key, "100", state.message("100"), "", digest)
        else:
            with state.lock:
                known = key in state.authorised
            if known:
                status, protocol = "204", prot_nfe(tp_amb, key, "204", state.message("204"))
            else:
                status, protocol = "100", authorised()
        content = batch("104", "Lote processado", protocol)
        entry["cStat"] = status
        return content

    def serve_query(self, state, body, message, behaviour, entry):
        tp_amb, key = text(message, "n:tpAmb"), text(message, "n:chNFe")
        entry["key"] = key
        with state.lock:
            protocol = state.authorised.get(key, "")
            cancelled = key in state.cancelled
        if behaviour[0] == "reject":
            status, reason = self.rejection(state, behaviour)
            protocol = ""
        elif not protocol:
            status, reason = "217", state.message("217")
        elif cancelled:
            status, reason = "101", state.message("101")
        else:
            status, reason = "100", state.message("100")
        entry["cStat"] = status
        return ('<retConsSitNFe xmlns="%s" versao="4.00"><tpAmb>%s</tpAmb><verAplic>STANDIN-1.0</verAplic>'
                '<cStat>%s</cStat><xMotivo>%s</xMotivo><cUF>%s</cUF><dhRecbto>%s</dhRecbto><chNFe>%s</chNFe>%s'
                '</retConsSitNFe>' % (NFE, tp_amb, status, reason, key[:2], now_text(), key, protocol))

    def serve_event(self, state, body, message, behaviour, entry):
        event = message.find("n:evento", {"n": NFE})
        inf = event.find("n:infEvento", {"n": NFE}) if event is not None else None
        key, tp_amb = text(inf, "n:chNFe"), text(inf, "n:tpAmb") or "2"
        kind, organ = text(inf, "n:tpEvento"), text(inf, "n:cOrgao")
        entry.update(key=key, tpEvento=kind, justification=text(inf, "n:detEvento/n:xJust"),
                     protocol_cancelled=text(inf, "n:detEvento/n:nProt"))
        number = ""
        raw = raw_element(body, "evento")
        problem = state.signature_problem(state.scratch("evento.xml", raw), "infEvento") if raw else "sem evento"
        with state.lock:
            known, cancelled = key in state.authorised, key in state.cancelled
        if problem:
            entry["signature_problem"] = problem
            status = "297"
        elif behaviour[0] == "reject":
            status = behaviour[1] if len(behaviour) > 1 else "999"
        elif not known:
            status = "217"
        elif cancelled:
            status = "573"
        else:
            status = "135"
            number = state.protocol_number(tp_amb, organ)
            with state.lock:
                state.cancelled.add(key)
        entry["cStat"] = status
        registered = ("<nProt>%s</nProt>" % number) if number else ""
        return ('<retEnvEvento xmlns="%s" versao="1.00"><idLote>%s</idLote><tpAmb>%s</tpAmb>'
                '<verAplic>STANDIN-1.0</verAplic><cOrgao>%s</cOrgao><cStat>128</cStat>'
                '<xMotivo>Lote de Evento Processado</xMotivo><retEvento versao="1.00"><infEvento>'
                '<tpAmb>%s</tpAmb><verAplic>STANDIN-1.0</verAplic><cOrgao>%s</cOrgao><cStat>%s</cStat>'
                '<xMotivo>%s</xMotivo><chNFe>%s</chNFe><tpEvento>%s</tpEvento><xEvento>Cancelamento</xEvento>'
                '<nSeqEvento>1</nSeqEvento><dhRegEvento>%s</dhRegEvento>%s</infEvento></retEvento></retEnvEvento>'
                % (NFE, text(message, "n:idLote"), tp_amb, organ, tp_amb, organ, status, state.message(status), key,
                   kind, now_text(), registered))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread: one client that
        # fails it (no certificate) never holds up the others.
        try:
            request.settimeout(30)
            request.do_handshake()
        except (ssl.SSLError, OSError) as error:
            self.state.log({"service": None, "tls_failure": str(error)})
            return
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--client-ca", required=True)
    parser.add_argument("--schemas", required=True)
    parser.add_argument("--slow-seconds", type=float, default=60)
    args = parser.parse_args()
    ca_pem, cert, key = make_certificates(args.dir)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.verify_mode = ssl.CERT_REQUIRED
    context.load_verify_locations(cafile=args.client_ca)

    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(args)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    port = server.socket.getsockname()[1]
    print(json.dumps({"port": port, "url": "https://127.0.0.1:%d/ws" % port, "ca_file": ca_pem}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
