"""Runs an expression in the page a client shows, through WebKit's own remote inspector: a client
started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT serves it, no change to the binary. This is
the page's own view (its main world), whatever page it is: the site's, the built-in one, or the shell's
status page, where no test script of the site runs.

    inspector.py PORT EXPRESSION    prints {"url": target address, "value": the expression's value}
                                    as JSON; exits 1 when the page is not there (yet) or threw

Run it inside the client's network namespace (rig.ns_argv).
"""

import base64
import json
import os
import re
import socket
import struct
import sys
import urllib.request


class WebSocket:
    """Just enough of a WebSocket client (RFC 6455, text frames, masked) for the inspector."""

    def __init__(self, port, path, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self._read(1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError(f"no WebSocket: {head!r}")

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("the inspector closed the connection")
            data += chunk
        return data

    def send(self, value):
        data = json.dumps(value).encode()
        n = len(data)
        if n < 126:
            head = bytes([0x81, 0x80 | n])
        elif n < 1 << 16:
            head = bytes([0x81, 0x80 | 126]) + struct.pack(">H", n)
        else:
            head = bytes([0x81, 0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def receive(self):
        """The next text message as JSON (other frames are skipped)."""
        while True:
            first, second = self._read(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            data = self._read(n)
            if first & 0x0F == 1:
                return json.loads(data)


def evaluate(port, expression):
    html = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=10).read().decode()
    pages = re.findall(r'<div class="targeturl">([^<]*)</div>.*?(/socket/\d+/\d+/WebPage)', html)
    if not pages:
        raise LookupError("no page to inspect")
    url, path = pages[0]
    ws = WebSocket(port, path)
    # The page's target is announced first; its domains are reached through it.
    target = None
    while target is None:
        m = ws.receive()
        if m.get("method") == "Target.targetCreated":
            target = m["params"]["targetInfo"]["targetId"]
    inner = {"id": 1, "method": "Runtime.evaluate",
             "params": {"expression": expression, "returnByValue": True, "awaitPromise": True}}
    ws.send({"id": 1, "method": "Target.sendMessageToTarget",
             "params": {"targetId": target, "message": json.dumps(inner)}})
    while True:
        m = ws.receive()
        if m.get("method") != "Target.dispatchMessageFromTarget":
            continue
        answer = json.loads(m["params"]["message"])
        if answer.get("id") != 1:
            continue
        result = answer.get("result", {})
        if "error" in answer or result.get("wasThrown"):
            raise RuntimeError(f"the expression failed: {answer}")
        return {"url": url, "value": result.get("result", {}).get("value")}


def main():
    try:
        print(json.dumps(evaluate(int(sys.argv[1]), sys.argv[2]), ensure_ascii=False))
    except (OSError, LookupError, RuntimeError, EOFError) as e:
        print(f"inspector: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
