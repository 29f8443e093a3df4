"""A stand-in desktop notification service for tests: owns org.freedesktop.Notifications on the
session bus, appends every Notify and CloseNotification call as a JSON line to the file given as its
argument, and for a notification whose title starts with "click:" emits ActionInvoked(id, "default").
On SIGUSR1 it emits ActionInvoked(id, "default") for every notification so far, oldest first, then
records {"call": "clicked", "ids": [...]}."""

import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"

record = sys.argv[1]
next_id = [0]
bus = [None]


def write(entry):
    with open(record, "a") as f:
        f.write(json.dumps(entry) + "\n")


def on_call(conn, sender, path, iface, method, params, invocation):
    args = params.unpack()
    if method == "Notify":
        next_id[0] += 1
        nid = next_id[0]
        app, _, icon, summary, body, actions, hints, timeout = args
        write({"call": "Notify", "id": nid, "app": app, "icon": icon, "summary": summary, "body": body,
               "actions": actions, "desktop_entry": hints.get("desktop-entry")})
        invocation.return_value(GLib.Variant("(u)", (nid,)))
        if summary.startswith("click:"):
            GLib.timeout_add(200, lambda: conn.emit_signal(None, PATH, NAME, "ActionInvoked",
                                                           GLib.Variant("(us)", (nid, "default"))) and False)
    elif method == "CloseNotification":
        write({"call": "CloseNotification", "id": args[0]})
        invocation.return_value(None)
        conn.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (args[0], 3)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "body-markup", "actions"],)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("recorder", "test", "1", "1.2")))


def click_all():
    ids = list(range(1, next_id[0] + 1))
    for nid in ids:
        bus[0].emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (nid, "default")))
    bus[0].flush_sync(None)
    write({"call": "clicked", "ids": ids})
    return True


def on_bus(conn, name):
    bus[0] = conn
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object(PATH, node.interfaces[0], on_call, None, None)


def on_name(conn, name):
    write({"call": "ready"})


Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *a: sys.exit(1))
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, click_all)
GLib.MainLoop().run()
