#!/usr/bin/env python3
"""The stand-in for the maker's game site: an HTTPS server on loopback, Python standard library only.

Pages live in tests/site/www (plus any --pages directory and pages added at run time). Pages include
/site.js, which reports what the page observes (load, cookies, context-menu probe, audio state, results of
scripts the test asks it to run) with POST /report. The server keeps every report and every request in
memory, appends reports to --reports (JSON lines) and answers a control API (see ControlAPI below) on a
unix socket (--control), so a test outside the site's network namespace can read reports, run scripts
in pages, change settings and add pages.

Standalone, for the demo:  python3 tests/site/server.py --port 8443 --certdir DIR
"""

import argparse
import http
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import certs  # noqa: E402

WWW = os.path.join(HERE, "www")
MAX_BODY = 1 << 20
POLL_SECONDS = 20
# A page acknowledges the scripts it receives at once; unacknowledged ones went to a page that was
# already leaving (its browser may drain the answer without closing the connection) and go out again.
ACK_SECONDS = 3

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".php": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".txt": "text/plain; charset=utf-8",
    ".mp3": "audio/mpeg",
    ".m4a": "audio/mp4",
    ".ogg": "audio/ogg",
    ".opus": "audio/ogg",
    ".wav": "audio/wav",
    ".flac": "audio/flac",
    ".mp4": "video/mp4",
    ".webm": "video/webm",
}

DEFAULT_CONFIG = {
    # Server designation put in the client page's query after login.
    "domain": "s12",
    # Submit the login form as soon as the login page has loaded.
    "autologin": False,
    # Where a login leads; {domain} is replaced by the form's domain, form-urlencoded.
    "login_target": "/vlmr/client/game.php?is_client=1&domain={domain}",
}


class SiteState:
    """Everything the handlers share: reports, the request log, queued page scripts, settings, pages."""

    def __init__(self, www_dirs, reports_file=None, config=None, timeout_scale=1.0):
        self.www_dirs = list(www_dirs)
        self.ack_seconds = ACK_SECONDS * timeout_scale
        self.cond = threading.Condition()
        self.reports = []
        self.requests = []
        self.commands = []
        self.inflight = {}
        self.next_command = 1
        self.pages = {}
        # Names of held responses the test has released (see __hold).
        self.released = set()
        self.timeout_scale = timeout_scale
        self.config = dict(DEFAULT_CONFIG, **(config or {}))
        self.reports_file = open(reports_file, "a", encoding="utf-8") if reports_file else None

    def add_report(self, item):
        with self.cond:
            if item.get("event") == "result" and isinstance(item.get("cmd"), int):
                self.inflight.pop(item["cmd"], None)
            item["seq"] = len(self.reports)
            item["t"] = time.time()
            self.reports.append(item)
            if self.reports_file:
                self.reports_file.write(json.dumps(item, ensure_ascii=False) + "\n")
                self.reports_file.flush()
            self.cond.notify_all()

    def add_request(self, item):
        with self.cond:
            item["seq"] = len(self.requests)
            item["t"] = time.time()
            self.requests.append(item)
            self.cond.notify_all()

    def since(self, items, start, wait):
        """Items from index start on; waits up to `wait` seconds for at least one."""
        deadline = time.monotonic() + wait
        with self.cond:
            while len(items) <= start and time.monotonic() < deadline:
                self.cond.wait(deadline - time.monotonic())
            return {"next": len(items), "items": items[start:]}

    def queue_command(self, js, match="", frame="top"):
        with self.cond:
            cid = self.next_command
            self.next_command += 1
            self.commands.append({"id": cid, "js": js, "match": match, "frame": frame})
            self.cond.notify_all()
            return cid

    def take_commands(self, href, frame, wait, waiting):
        """Commands for a page at href; waits up to `wait` s while waiting() holds (the page that asked
        is still there: a page that navigated away must not swallow a command meant for its successor)."""
        def matching():
            return [c for c in self.commands
                    if c["match"] in href and c["frame"] in ("any", frame)]

        def requeue_lost():
            now = time.monotonic()
            for cid, (c, due) in list(self.inflight.items()):
                if due < now:
                    del self.inflight[cid]
                    self.commands.insert(0, c)

        deadline = time.monotonic() + wait
        with self.cond:
            requeue_lost()
            while not matching() and time.monotonic() < deadline and waiting():
                self.cond.wait(min(0.2, deadline - time.monotonic()))
                requeue_lost()
            if not waiting():
                return []
            taken = matching()
            for c in taken:
                self.commands.remove(c)
                self.inflight[c["id"]] = (c, time.monotonic() + self.ack_seconds)
            return [{"id": c["id"], "js": c["js"]} for c in taken]

    def hold(self, name):
        """Waits until the test releases `name` (a minute at most, stretched like every wait)."""
        deadline = time.monotonic() + 60 * self.timeout_scale
        with self.cond:
            while name not in self.released and time.monotonic() < deadline:
                self.cond.wait(deadline - time.monotonic())

    def release(self, name):
        with self.cond:
            self.released.add(name)
            self.cond.notify_all()

    def acknowledge(self, ids):
        with self.cond:
            for cid in ids:
                self.inflight.pop(cid, None)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VellmoraStandIn/1"
    # Idle keep-alive connections end after this long.
    timeout = 120

    @property
    def state(self):
        return self.server.state

    def log_message(self, format, *args):
        pass

    # One write for status line, headers and body: a split write waits for a delayed ACK.
    def respond(self, status, body=b"", ctype="text/html; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        headers = list(headers)
        # Nothing is cached unless the page asks for it (add_page with a Cache-Control header).
        own_cache = any(k.lower() == "cache-control" for k, _ in headers)
        lines = [f"HTTP/1.1 {status} {http.HTTPStatus(status).phrase}",
                 f"Server: {self.server_version}",
                 f"Content-Type: {ctype}",
                 f"Content-Length: {len(body)}",
                 *([] if own_cache else ["Cache-Control: no-store"]),
                 "Access-Control-Allow-Origin: *"]
        lines += [f"{k}: {v}" for k, v in headers]
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")
        self.wfile.write(head if self.command == "HEAD" else head + body)

    def respond_json(self, value, status=200):
        self.respond(status, json.dumps(value, ensure_ascii=False), "application/json")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            raise ValueError("body too large")
        return self.rfile.read(length) if length else b""

    def peer_waiting(self):
        """False once the peer closed the connection or sent anything more: a browser waiting for an
        answer sends nothing, and one that gave up on the request closes the connection."""
        sock = self.connection
        if isinstance(sock, ssl.SSLSocket) and sock.pending():
            return False
        return not select.select([sock], [], [], 0)[0]

    def cookies(self):
        jar = {}
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, eq, value = part.strip().partition("=")
            if eq:
                jar[name] = value
        return jar

    def set_cookie(self, name, value, max_age=30 * 86400):
        secure = "; Secure" if self.server.scheme == "https" else ""
        return ("Set-Cookie", f"{name}={value}; Path=/; Max-Age={max_age}; SameSite=Lax{secure}")

    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def dispatch(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if not self.server.control:
            self.state.add_request({
                "method": self.command, "path": self.path, "scheme": self.server.scheme,
                "port": self.server.server_address[1], "host": self.headers.get("Host"),
                "cookie": self.headers.get("Cookie"), "user_agent": self.headers.get("User-Agent"),
                "origin": self.headers.get("Origin"), "referer": self.headers.get("Referer"),
                "accept_language": self.headers.get("Accept-Language"),
                "cache_control": self.headers.get("Cache-Control")})
        try:
            if "__delay" in query:
                time.sleep(min(float(query["__delay"][0]), 30000) / 1000)
            if "__hold" in query and not self.server.control:
                self.state.hold(query["__hold"][0])
            if url.path.startswith("/_control/") and (self.server.control or self.server.open_control):
                return ControlAPI(self).handle(url.path[len("/_control/"):], query)
            return self.site(url, query)
        except (ValueError, KeyError, json.JSONDecodeError) as e:
            self.respond(400, f"bad request: {e}\n", "text/plain; charset=utf-8")

    def site(self, url, query):
        path = url.path
        if path == "/report" and self.command == "POST":
            body = self.read_body()
            try:
                item = json.loads(body)
            except json.JSONDecodeError:
                item = {"raw": body.decode("utf-8", "replace")}
            if not isinstance(item, dict):
                item = {"value": item}
            item["via"] = f"{self.server.scheme}://{self.headers.get('Host')}"
            self.state.add_report(item)
            return self.respond(204)
        if path == "/poll":
            href = query.get("href", [""])[0]
            frame = query.get("frame", ["top"])[0]
            return self.respond_json(self.state.take_commands(href, frame, POLL_SECONDS, self.peer_waiting))
        if path == "/ack":
            self.state.acknowledge([int(i) for i in query.get("ids", [""])[0].split(",") if i.isdigit()])
            return self.respond(204)
        if path == "/vlmr/client/login.php" and self.command == "POST":
            return self.login()
        if path.startswith("/stream/"):
            return self.stream(path[len("/stream/"):])
        if path == "/cookie/set":
            name = query.get("name", ["vlmr_test"])[0]
            value = query.get("value", [str(int(time.time()))])[0]
            return self.serve_file("/cookie/index.html", [self.set_cookie(name, value)])
        extra = []
        if path == "/vlmr/client/login.php" and "vlmr_visit" not in self.cookies():
            # A persistent cookie on the first visit, so a restart can show whether it was kept.
            extra.append(self.set_cookie("vlmr_visit", os.urandom(6).hex()))
        return self.serve_file(path, extra)

    def stream(self, name):
        """A download that lasts until the browser lets go of it (or 64 MiB): reported as
        {"event": "stream-closed", "name"} when the browser closes the connection, which tells a test
        that a download was cancelled."""
        head = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-store\r\n"
                f"Content-Disposition: attachment; filename=\"{name}.bin\"\r\nConnection: close\r\n\r\n")
        chunk = b"\0" * 65536
        self.close_connection = True
        try:
            self.wfile.write(head.encode())
            for _ in range(1024):
                self.wfile.write(chunk)
                self.wfile.flush()
                # Paced, so that a download the browser keeps waiting on does not fill its memory.
                time.sleep(0.02)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.state.add_report({"event": "stream-closed", "name": name})

    def login(self):
        form = urllib.parse.parse_qs(self.read_body().decode("utf-8", "replace"), keep_blank_values=True)
        user = form.get("user", ["player"])[0] or "player"
        raw_query = form.get("query", [""])[0]
        if raw_query:
            target = "/vlmr/client/game.php?" + raw_query
        else:
            domain = form.get("domain", [""])[0] or self.state.config["domain"]
            target = self.state.config["login_target"].replace(
                "{domain}", urllib.parse.quote_plus(domain))
        self.state.add_report({"event": "login", "user": user, "target": target,
                               "via": f"{self.server.scheme}://{self.headers.get('Host')}"})
        self.respond(303, f"<a href='{target}'>continue</a>",
                     headers=[("Location", target), self.set_cookie("vlmr_user", urllib.parse.quote(user))])

    def serve_file(self, path, extra_headers=()):
        page = self.state.pages.get(path)
        if page:
            return self.respond(page.get("status", 200), page.get("body", ""),
                                page.get("type", "text/html; charset=utf-8"),
                                list(page.get("headers", {}).items()) + list(extra_headers))
        rel = urllib.parse.unquote(path).lstrip("/")
        for root in self.state.www_dirs:
            full = os.path.realpath(os.path.join(root, rel))
            if not (full == root or full.startswith(root + os.sep)):
                continue
            if os.path.isdir(full):
                if not path.endswith("/"):
                    return self.respond(301, "", headers=[("Location", path + "/")])
                full = os.path.join(full, "index.html")
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    body = f.read()
                ext = os.path.splitext(full)[1]
                ctype = TYPES.get(ext, "application/octet-stream")
                if ext in (".html", ".php"):
                    body = body.replace(b"{{config}}", json.dumps(self.state.config).encode())
                return self.respond(200, body, ctype, list(extra_headers))
        return self.respond(404, "not found\n", "text/plain; charset=utf-8")


class ControlAPI:
    """The test's side, on the control socket (paths under /_control/):

    GET  reports?since=N&wait=S    reports from index N on (waits up to S s for one): {"next", "items"}
    GET  requests?since=N&wait=S   the request log, the same way (TLS failures appear as {"tls_error"})
    POST eval {"js", "match", "frame"}  queue a script for the first page whose address contains `match`
                                   (frame "top", "child" or "any"); the page reports {"event": "result",
                                   "cmd": id, "ok", "value" | "error"}; answers {"id"}
    GET/POST config {...}          read or merge the settings (domain, autologin, login_target)
    POST page {"path", "body", "type", "status", "headers"}  serve this page from now on
    POST release {"name"}          answer the requests held with ?__hold=name (they wait until then)
    """

    def __init__(self, handler):
        self.h = handler
        self.state = handler.state

    def body(self):
        value = json.loads(self.h.read_body() or b"{}")
        if not isinstance(value, dict):
            raise ValueError("expected a JSON object")
        return value

    def handle(self, name, query):
        since = int(query.get("since", ["0"])[0])
        wait = min(float(query.get("wait", ["0"])[0]), 60)
        if name == "reports":
            return self.h.respond_json(self.state.since(self.state.reports, since, wait))
        if name == "requests":
            return self.h.respond_json(self.state.since(self.state.requests, since, wait))
        if name == "eval" and self.h.command == "POST":
            b = self.body()
            cid = self.state.queue_command(str(b["js"]), str(b.get("match", "")), str(b.get("frame", "top")))
            return self.h.respond_json({"id": cid})
        if name == "config":
            if self.h.command == "POST":
                self.state.config.update(self.body())
            return self.h.respond_json(self.state.config)
        if name == "page" and self.h.command == "POST":
            b = self.body()
            self.state.pages[str(b["path"])] = b
            return self.h.respond_json({"ok": True})
        if name == "release" and self.h.command == "POST":
            self.state.release(str(self.body()["name"]))
            return self.h.respond_json({"ok": True})
        return self.h.respond(404, "unknown control request\n", "text/plain; charset=utf-8")


class TCPServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, state, tls=None, open_control=False):
        self.state = state
        self.tls = tls
        self.scheme = "https" if tls else "http"
        self.control = False
        self.open_control = open_control
        super().__init__(address, Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.tls:
            # The handshake runs in the request's thread (finish_request), never in the accept loop.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def finish_request(self, request, client_address):
        if self.tls:
            request.settimeout(30)
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError) as e:
                # A client that refuses our certificate ends here; tests read this from the request log.
                self.state.add_request({"tls_error": str(e), "port": self.server_address[1]})
                return
            request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        # A peer that goes away mid-request is normal for a browser; anything else is worth a line.
        exc = sys.exc_info()[1]
        if not isinstance(exc, (ConnectionError, ssl.SSLError, TimeoutError)):
            print(f"site: error serving a request: {exc!r}", file=sys.stderr)


class ControlServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True

    def __init__(self, path, state):
        self.state = state
        self.scheme = "control"
        self.control = True
        self.open_control = True
        if os.path.exists(path):
            os.unlink(path)
        super().__init__(path, Handler)

    def handle_error(self, request, client_address):
        pass


class Site:
    """The whole site, startable in-process: Site(...).start(); site.stop()."""

    def __init__(self, certdir, bind="127.0.0.1", port=0, extra_ports=(), http_port=None,
                 hosts=(), cert=None, key=None, control=None, reports=None, pages=(), config=None,
                 open_control=False, timeout_scale=1.0):
        if not (cert and key):
            cert, key = os.path.join(certdir, "site.pem"), os.path.join(certdir, "site.key")
            if not (os.path.exists(cert) and os.path.exists(key)):
                made = certs.make_site_certs(certdir, hosts)
                cert, key = made["cert"], made["key"]
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        tls.set_alpn_protocols(["http/1.1"])
        dirs = [os.path.realpath(p) for p in pages] + [os.path.realpath(WWW)]
        self.state = SiteState(dirs, reports, config, timeout_scale)
        self.servers = [TCPServer((bind, port), self.state, tls, open_control)]
        self.servers += [TCPServer((bind, p), self.state, tls, open_control) for p in extra_ports]
        if http_port is not None:
            self.servers.append(TCPServer((bind, http_port), self.state, None, open_control))
        if control:
            self.servers.append(ControlServer(control, self.state))
        self.threads = []

    def ports(self):
        tcp = [s for s in self.servers if isinstance(s, TCPServer)]
        https = [s.server_address[1] for s in tcp if s.tls]
        plain = [s.server_address[1] for s in tcp if not s.tls]
        return {"https": https[0], "extra": https[1:], "http": plain[0] if plain else None}

    def start(self):
        for s in self.servers:
            t = threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
            t.start()
            self.threads.append(t)
        return self

    def stop(self):
        for s in self.servers:
            s.shutdown()
            s.server_close()


def main():
    p = argparse.ArgumentParser(description="Stand-in game site over HTTPS on loopback.")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="HTTPS port (0: a free one)")
    p.add_argument("--extra-port", type=int, action="append", default=[], help="another HTTPS port")
    p.add_argument("--http-port", type=int, help="also serve plain HTTP on this port (0: a free one)")
    p.add_argument("--certdir", required=True, help="site.pem/site.key here, made with a new CA if absent")
    p.add_argument("--cert", help="certificate file (overrides --certdir)")
    p.add_argument("--key", help="key file (overrides --certdir)")
    p.add_argument("--host", action="append", default=[], help="extra host name for a new certificate")
    p.add_argument("--control", help="unix socket path for the control API")
    p.add_argument("--open-control", action="store_true", help="also answer /_control/ over TCP")
    p.add_argument("--reports", help="append reports to this JSON-lines file")
    p.add_argument("--port-file", help="write the chosen ports here (JSON) once listening")
    p.add_argument("--pages", action="append", default=[], help="extra page directory, searched first")
    p.add_argument("--domain", default=DEFAULT_CONFIG["domain"])
    p.add_argument("--autologin", action="store_true")
    p.add_argument("--timeout-scale", type=float, default=1.0,
                   help="stretches the site's own waits (a slow machine's pages acknowledge late)")
    a = p.parse_args()

    site = Site(a.certdir, a.bind, a.port, a.extra_port, a.http_port, a.host, a.cert, a.key, a.control,
                a.reports, a.pages, {"domain": a.domain, "autologin": a.autologin}, a.open_control,
                a.timeout_scale)
    ports = site.ports()
    if a.port_file:
        tmp = a.port_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump(ports, f)
        os.replace(tmp, a.port_file)
    print(f"site: https://{a.bind}:{ports['https']}/vlmr/client/login.php"
          + (f"  (CA: {os.path.join(a.certdir, 'ca.pem')})" if not a.cert else ""), flush=True)
    site.start()
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        site.stop()


if __name__ == "__main__":
    main()
