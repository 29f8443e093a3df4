"""A StatusNotifierWatcher, as a panel runs it, for end-to-end tests (run with /usr/bin/python3).

Owns org.kde.StatusNotifierWatcher on the session bus and writes one JSON line to stdout per event:
{"event": "ready"}, {"event": "registered", "service": ..., "sender": ...}, {"event": "host-read",
"sender": ..., "registered": ...} when an item reads whether a host is there. With --host it reports a
tray host from the start; SIGUSR1 registers a host, SIGUSR2 unregisters it (with the watcher's
signals), so a test can play a panel's tray coming and going.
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
    args = parser.parse_args()

    state = {"host": args.host, "items": []}
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # A path alone means: the caller's own connection, at that path.
            full = sender + service if service.startswith("/") else service
            state["items"].append(full)
            say(event="registered", service=service, sender=sender)
            invocation.return_value(None)
            conn.emit_signal(None, PATH, IFACE, "StatusNotifierItemRegistered", GLib.Variant("(s)", (full,)))
        elif method == "RegisterStatusNotifierHost":
            state["host"] = True
            invocation.return_value(None)
            conn.emit_signal(None, PATH, IFACE, "StatusNotifierHostRegistered", None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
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
