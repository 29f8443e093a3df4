"""Reads and presses dialogs of a running program through AT-SPI (the accessibility bus of the
session bus in DBUS_SESSION_BUS_ADDRESS).

    a11y.py dialogs PID          prints a JSON list, one entry per dialog window of the program:
                                 {"role", "name", "labels": [...], "buttons": [...], "icons": [...]}
    a11y.py press PID BUTTON     clicks the push button named BUTTON in a dialog of the program;
                                 exits 1 when there is none
    a11y.py texts PID            prints a JSON list of [role, text] for every node of the program's
                                 windows that shows text, page content included
    a11y.py icons PID            prints a JSON list of [x, y, width, height] of every icon in the
                                 program's dialogs, relative to its dialog's window
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

DIALOG_ROLES = {"alert", "dialog", "file chooser"}


def children(node):
    # A page's nodes live in its web process: one that ends while we walk (a navigation) takes
    # them along, and they are simply not there.
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        if child is not None:
            yield child


def descendants(node):
    for child in children(node):
        yield child
        yield from descendants(child)


def dialogs(pid):
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        for top in children(app):
            if top.get_role_name() in DIALOG_ROLES:
                yield top


def describe(dialog):
    entry = {"role": dialog.get_role_name(), "name": dialog.get_name(), "labels": [], "buttons": [], "icons": []}
    for node in descendants(dialog):
        role, name = node.get_role_name(), node.get_name()
        if role == "label" and name:
            entry["labels"].append(name)
        elif role == "push button":
            entry["buttons"].append(name)
        elif role == "icon":
            entry["icons"].append(name)
    return entry


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    if command == "dialogs":
        print(json.dumps([describe(d) for d in dialogs(pid)], ensure_ascii=False))
        return 0
    if command == "press":
        for dialog in dialogs(pid):
            for node in descendants(dialog):
                if node.get_role_name() == "push button" and node.get_name() == sys.argv[3]:
                    node.do_action(0)
                    return 0
        print(f"no button {sys.argv[3]!r}", file=sys.stderr)
        return 1
    if command == "icons":
        out = []
        for dialog in dialogs(pid):
            for node in descendants(dialog):
                if node.get_role_name() == "icon":
                    box = node.get_extents(Atspi.CoordType.WINDOW)
                    out.append([box.x, box.y, box.width, box.height])
        print(json.dumps(out))
        return 0
    if command == "texts":
        out = []
        for app in children(Atspi.get_desktop(0)):
            try:
                if app.get_process_id() != pid:
                    continue
            except gi.repository.GLib.Error:
                continue
            for node in descendants(app):
                # A node of a page that is changing may go between two questions to it.
                try:
                    text = node.get_text(0, -1) if node.get_text_iface() else node.get_name()
                    role = node.get_role_name() if text else ""
                except gi.repository.GLib.Error:
                    continue
                if text:
                    out.append([role, text])
        print(json.dumps(out, ensure_ascii=False))
        return 0
    sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    sys.exit(main())
