"""A desktop's GlobalShortcuts portal backend for end-to-end tests (run with /usr/bin/python3).

Owns the given bus name and serves org.freedesktop.impl.portal.GlobalShortcuts (and the backend
side of its sessions) at /org/freedesktop/portal/desktop, as a desktop's portal backend does behind
the xdg-desktop-portal frontend. Writes one JSON line to stdout per event:
  {"event": "ready"}
  {"event": "session", "session": ..., "app_id": ...}
  {"event": "bind", "session": ..., "shortcuts": [[id, {"description":..., "preferred_trigger":...}]],
   "parent_window": ...}
  {"event": "closed", "session": ...}
  {"event": "emitted", "signal": "Activated"|"Deactivated", "session": ..., "id": ...}
On SIGUSR1 it reads {"activate": ID, "hold": SECONDS, "repeat": N} from the --command file and emits
Activated (N times, default once) for that id in the last session that bound it, then Deactivated
after `hold` seconds.
--decline answers every BindShortcuts as cancelled by the player; --refuse ID leaves that id out of
the bound shortcuts (another program has its trigger).
"""

import argparse
import json
import signal
import sys
import time

from gi.repository import Gio, GLib

XML = """<node>
<interface name="org.freedesktop.impl.portal.GlobalShortcuts">
  <method name="CreateSession">
    <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
    <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <method name="BindShortcuts">
    <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
    <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
    <arg type="a{sv}" name="options" direction="in"/>
    <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <method name="ListShortcuts">
    <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
    <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <signal name="Activated">
    <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
    <arg type="a{sv}" name="options"/>
  </signal>
  <signal name="Deactivated">
    <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
    <arg type="a{sv}" name="options"/>
  </signal>
  <signal name="ShortcutsChanged">
    <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
  </signal>
  <property name="version" type="u" access="read"/>
</interface>
</node>"""
SESSION_XML = """<node><interface name="org.freedesktop.impl.portal.Session">
  <method name="Close"/>
  <signal name="Closed"/>
  <property name="version" type="u" access="read"/>
</interface></node>"""
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.impl.portal.GlobalShortcuts"


def say(**event):
    print(json.dumps(event), flush=True)


class Backend:
    def __init__(self, args):
        self.args = args
        self.bus = None
        self.sessions = {}  # session handle -> {"ids": [...], "registration": id}
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]

    def on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "CreateSession":
            handle, session, app_id, options = params.unpack()
            reg = conn.register_object(session, self.session_info, self.on_session_call, None, None)
            self.sessions[session] = {"ids": [], "registration": reg}
            say(event="session", session=session, app_id=app_id)
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"session_id": GLib.Variant("s", session)})))
        elif method == "BindShortcuts":
            handle, session, shortcuts, parent, options = params.unpack()
            say(event="bind", session=session, shortcuts=[[i, o] for i, o in shortcuts], parent_window=parent)
            if self.args.decline:
                invocation.return_value(GLib.Variant("(ua{sv})", (1, {})))
                return
            bound = [(i, o) for i, o in shortcuts if i not in self.args.refuse]
            if session in self.sessions:
                self.sessions[session]["ids"] = [i for i, _ in bound]
            result = [(i, {"description": GLib.Variant("s", o.get("description", "")),
                           "trigger_description": GLib.Variant("s", o.get("preferred_trigger", ""))})
                      for i, o in bound]
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", result)})))
        elif method == "ListShortcuts":
            handle, session = params.unpack()
            ids = self.sessions.get(session, {}).get("ids", [])
            result = [(i, {"description": GLib.Variant("s", i)}) for i in ids]
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", result)})))

    def on_session_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "Close":
            self.drop(path)
            invocation.return_value(None)

    def drop(self, session):
        found = self.sessions.pop(session, None)
        if found:
            self.bus.unregister_object(found["registration"])
            say(event="closed", session=session)

    def on_get(self, conn, sender, path, iface, prop):
        return GLib.Variant("u", 1) if prop == "version" else None

    def emit(self, name, session, shortcut_id):
        stamp = int(time.time() * 1e6)
        self.bus.emit_signal(None, PATH, IFACE, name,
                             GLib.Variant("(osta{sv})", (session, shortcut_id, stamp, {})))
        say(event="emitted", signal=name, session=session, id=shortcut_id)

    def on_usr1(self):
        with open(self.args.command) as f:
            command = json.load(f)
        wanted = command["activate"]
        holders = [s for s, v in self.sessions.items() if wanted in v["ids"]]
        if not holders:
            say(event="emitted", signal="none", session=None, id=wanted)
            return GLib.SOURCE_CONTINUE
        session = holders[-1]
        # A desktop may repeat Activated while the key is held.
        for _ in range(command.get("repeat", 1)):
            self.emit("Activated", session, wanted)
        GLib.timeout_add(int(command.get("hold", 0) * 1000), lambda: self.emit("Deactivated", session, wanted))
        return GLib.SOURCE_CONTINUE

    def on_name_lost(self, conn, name):
        print(f"portal_backend: lost {name}", file=sys.stderr, flush=True)
        sys.exit(1)

    def on_bus(self, conn, name):
        self.bus = conn
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        conn.register_object(PATH, info, self.on_call, self.on_get, None)

    def run(self):
        Gio.bus_own_name(Gio.BusType.SESSION, self.args.name, Gio.BusNameOwnerFlags.NONE, self.on_bus,
                         lambda conn, name: say(event="ready"), self.on_name_lost)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, self.on_usr1)
        GLib.MainLoop().run()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--command", required=True)
    parser.add_argument("--decline", action="store_true")
    parser.add_argument("--refuse", action="append", default=[])
    Backend(parser.parse_args()).run()


if __name__ == "__main__":
    main()
