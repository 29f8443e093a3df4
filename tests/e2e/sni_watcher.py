"""A StatusNotifierWatcher, as a panel runs it, for end-to-end tests (run with /usr/bin/python3).

Owns org.kde.StatusNotifierWatcher on the session bus and writes one JSON line to stdout per event:
{"event": "ready"}, {"event": "registered", "service": ..., "sender": ...}, {"event": "host-read",
"sender": ..., "registered": ...} when an item reads whether a host is there, {"event": "items-read",
"sender": ..., "items": [...]} when it reads the list of items. With --host it reports a tray host from
the start; SIGUSR1 registers a host, SIGUSR2 unregisters it (with the watcher's signals), so a test can
play a panel's tray coming and going.

It can lose items as GNOME's AppIndicator extension does when it fails to set one up: the call is
answered, the item never enters RegisteredStatusNotifierItems, and StatusNotifierItemUnregistered
follows ({"event": "failed", "service": ...}). --fail N fails the first N registrations; on SIGHUP it
reads {"drop": bool, "fail": N} from the --control file: drop every item now ({"event": "dropped"}) and
fail the next N registrations (-1: every one until told otherwise).
"""

import argparse
import json
import signal
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""
IFACE = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"


def say(**event):
    print(json.dumps(event), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", action="store_true", help="a tray host is registered from the start")
    parser.add_argument("--fail", type=int, default=0, help="registrations to fail first")
    parser.add_argument("--control", help="the file SIGHUP reads its command from")
    args = parser.parse_args()

    state = {"host": args.host, "items": [], "fail": args.fail}
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # A path alone means: the caller's own connection, at that path.
            full = sender + service if service.startswith("/") else service
            say(event="registered", service=service, sender=sender)
            invocation.return_value(None)
            if state["fail"]:
                state["fail"] -= state["fail"] > 0
                say(event="failed", service=full)
                conn.emit_signal(None, PATH, IFACE, "StatusNotifierItemUnregistered", GLib.Variant("(s)", (full,)))
                return
            state["items"].append(full)
            conn.emit_signal(None, PATH, IFACE, "StatusNotifierItemRegistered", GLib.Variant("(s)", (full,)))
        elif method == "RegisterStatusNotifierHost":
            state["host"] = True
            invocation.return_value(None)
            conn.emit_signal(None, PATH, IFACE, "StatusNotifierHostRegistered", None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            say(event="items-read", sender=sender, items=state["items"])
            return GLib.Variant("as", state["items"])
        if prop == "IsStatusNotifierHostRegistered":
            say(event="host-read", sender=sender, registered=state["host"])
            return GLib.Variant("b", state["host"])
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    bus.register_object(PATH, info, on_call, on_get, None)

    def set_host(on):
        state["host"] = on
        bus.emit_signal(None, PATH, IFACE, "StatusNotifierHostRegistered" if on else "StatusNotifierHostUnregistered",
                        None)
        say(event="host", registered=on)
        return GLib.SOURCE_CONTINUE

    def command():
        with open(args.control) as f:
            order = json.load(f)
        if order.get("drop"):
            for full in state["items"]:
                say(event="dropped", service=full)
                bus.emit_signal(None, PATH, IFACE, "StatusNotifierItemUnregistered", GLib.Variant("(s)", (full,)))
            state["items"] = []
        state["fail"] = order.get("fail", 0)
        say(event="command", **order)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGHUP, command)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, set_host, True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, set_host, False)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)

    def acquired(conn, name):
        say(event="ready")

    def lost(conn, name):
        print(f"sni_watcher: cannot own {name}", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, IFACE, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
