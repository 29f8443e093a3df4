"""Client of the stand-in site's control socket (see server.ControlAPI), usable from outside the
site's network namespace since the socket is a path in the shared file system."""

import http.client
import json
import socket
import time
import urllib.parse


class _UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout):
        super().__init__("site", timeout=timeout)
        self.unix_path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.unix_path)


def _matches(item, want):
    """want: a dict of field -> expected value (a callable is a predicate), or a callable on the item."""
    if callable(want):
        return want(item)
    for key, expected in want.items():
        value = item.get(key)
        if callable(expected):
            if not expected(value):
                return False
        elif value != expected:
            return False
    return True


class SiteControl:
    def __init__(self, socket_path, timeout_scale=1.0):
        self.path = socket_path
        # Stretches every wait below, as the rig's own waits are stretched on a slow machine.
        self.scale = timeout_scale
        # Where wait_report/wait_request start looking: set by mark(), moved past each match.
        self.report_cursor = 0
        self.request_cursor = 0

    def call(self, method, name, body=None, query=None, timeout=30):
        conn = _UnixConnection(self.path, timeout)
        try:
            target = "/_control/" + name + ("?" + urllib.parse.urlencode(query) if query else "")
            data = json.dumps(body).encode() if body is not None else None
            conn.request(method, target, body=data, headers={"Content-Type": "application/json"})
            r = conn.getresponse()
            payload = r.read()
            if r.status != 200:
                raise RuntimeError(f"site control {name}: {r.status} {payload!r}")
            return json.loads(payload)
        finally:
            conn.close()

    # Reports and requests ------------------------------------------------------------------------

    def reports(self, since=0):
        return self.call("GET", "reports", query={"since": since})["items"]

    def requests(self, since=0):
        return self.call("GET", "requests", query={"since": since})["items"]

    def mark(self):
        """Start later waits from now: only reports and requests that arrive after this call count."""
        self.report_cursor = self.call("GET", "reports", query={"since": 1 << 30})["next"]
        self.request_cursor = self.call("GET", "requests", query={"since": 1 << 30})["next"]

    def _wait(self, kind, want, timeout, since):
        cursor_name = kind[:-1] + "_cursor"
        start = getattr(self, cursor_name) if since is None else since
        deadline = time.monotonic() + timeout * self.scale
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no {kind[:-1]} matching {want!r} within {timeout} s "
                                   f"(seen since {start}: {self.call('GET', kind, query={'since': start})['items']!r})")
            got = self.call("GET", kind, query={"since": start, "wait": min(left, 5)}, timeout=left + 10)
            for item in got["items"]:
                if _matches(item, want):
                    if since is None:
                        setattr(self, cursor_name, item["seq"] + 1)
                    return item
            start = got["next"]

    def wait_report(self, want, timeout=20, since=None):
        """The first report (from the cursor, or `since`) matching `want`; see _matches. Moves the cursor."""
        return self._wait("reports", want, timeout, since)

    def wait_request(self, want, timeout=20, since=None):
        return self._wait("requests", want, timeout, since)

    def wait_load(self, path_part, timeout=20, **fields):
        """The next load report of a top-level page whose address contains path_part."""
        want = {"event": "load", "frame": "top", "page": lambda p: p is not None and path_part in p}
        want.update(fields)
        return self.wait_report(want, timeout)

    # Pages and settings ---------------------------------------------------------------------------

    def eval(self, js, match="", frame="top", timeout=20):
        """Runs js (the body of an async function) in the first page whose address contains `match`;
        returns its value, or raises RuntimeError with the page's error."""
        start = self.call("GET", "reports", query={"since": 1 << 30})["next"]
        cid = self.call("POST", "eval", {"js": js, "match": match, "frame": frame})["id"]
        result = self.wait_report({"event": "result", "cmd": cid}, timeout, since=start)
        if not result["ok"]:
            raise RuntimeError(f"page script failed: {result['error']}")
        return result["value"]

    def config(self, **settings):
        return self.call("POST", "config", settings)

    def release(self, name):
        """Lets the requests held with ?__hold=name go on to their answers."""
        self.call("POST", "release", {"name": name})

    def add_page(self, path, body, type="text/html; charset=utf-8", status=200, headers=None):
        self.call("POST", "page", {"path": path, "body": body, "type": type, "status": status,
                                   "headers": headers or {}})
