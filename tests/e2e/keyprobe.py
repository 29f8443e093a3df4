"""A plain GTK window that another program can focus: prints each key it receives as a line
"press <keyname> <state>" or "release <keyname> <state>" on stdout.

    keyprobe.py TITLE
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

MODS = Gdk.ModifierType.SHIFT_MASK | Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.MOD1_MASK


def report(kind, event):
    print(kind, Gdk.keyval_name(event.keyval), int(event.state & MODS), flush=True)
    return True


def main():
    window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "key probe")
    window.set_default_size(300, 120)
    window.add(Gtk.Label(label="key probe"))
    window.connect("key-press-event", lambda w, e: report("press", e))
    window.connect("key-release-event", lambda w, e: report("release", e))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
