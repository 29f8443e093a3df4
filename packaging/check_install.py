#!/usr/bin/python3
"""Installs the build into a scratch prefix and checks the desktop integration files there.
The checks of an installed tree are shared with check_deb.py."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def run(*cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    return r.returncode, (r.stdout + r.stderr).strip()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def check_tree(check, prefix, app_id, version, icon_sizes):
    """Checks an installed tree under `prefix` (bin/, share/): the program, the desktop entry, the
    metainfo and the icons, each where the desktop looks for it, and validated by the desktop's tools."""
    binary = os.path.join(prefix, "bin", "vlmr")
    check(os.path.isfile(binary) and os.access(binary, os.X_OK), "bin/vlmr is installed and executable")

    desktop = os.path.join(prefix, "share", "applications", app_id + ".desktop")
    check(os.path.isfile(desktop), "desktop entry installed")
    if os.path.isfile(desktop):
        rc, out = run("desktop-file-validate", desktop)
        check(rc == 0 and not out, "desktop-file-validate accepts the entry" + (": " + out if out else ""))
        with open(desktop, encoding="utf-8") as f:
            entry = dict(line.strip().split("=", 1) for line in f if "=" in line)
        check(entry.get("Exec") == "vlmr" and entry.get("Icon") == app_id and
              entry.get("Name") == "Vellmora", "desktop entry launches vlmr with its icon")
        # The desktop matches the window to the entry by its class, which the program sets to its id.
        check(entry.get("StartupWMClass") == app_id, "desktop entry names the window class " + app_id)

    metainfo = os.path.join(prefix, "share", "metainfo", app_id + ".metainfo.xml")
    check(os.path.isfile(metainfo), "metainfo installed")
    if os.path.isfile(metainfo):
        rc, out = run("appstreamcli", "validate", "--no-net", metainfo)
        check(rc == 0, "appstreamcli validate accepts the metainfo" + ("" if rc == 0 else ": " + out))
        root = ET.parse(metainfo).getroot()
        check(root.findtext("id") == app_id, "metainfo id is " + app_id)
        check(root.findtext("launchable") == app_id + ".desktop", "metainfo launches the desktop entry")
        versions = [r.get("version") for r in root.iter("release")]
        check(versions[:1] == [version], "newest release is " + version)
    # Cross-checks the installed tree as a whole (desktop entry and metainfo together).
    rc, out = run("appstreamcli", "validate-tree", "--no-net", prefix)
    check(rc == 0, "appstreamcli validate-tree accepts the install" + ("" if rc == 0 else ": " + out))

    for size in icon_sizes:
        icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", app_id + ".png")
        check(png_size(icon) == (size, size) if os.path.isfile(icon) else False,
              f"hicolor {size}x{size} icon installed at its size")


class Checks:
    """Collects named checks and prints each as it is made."""

    def __init__(self):
        self.passed, self.failures = [], []

    def __call__(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        (self.passed if ok else self.failures).append(what)
        return ok

    def summary(self):
        print(f"{len(self.passed)} passed, {len(self.failures)} failed")
        return 1 if self.failures else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--app-id", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--icon-sizes", required=True)
    args = ap.parse_args()

    check = Checks()
    prefix = tempfile.mkdtemp(prefix="vlmr-install-")
    try:
        rc, out = run("cmake", "--install", args.build_dir, "--prefix", prefix)
        check(rc == 0, "cmake --install succeeds" + ("" if rc == 0 else ": " + out))
        check_tree(check, prefix, args.app_id, args.version, [int(s) for s in args.icon_sizes.split(",")])
        check(os.path.isfile(os.path.join(prefix, "share", "man", "man1", "vlmr.1")), "manual page installed")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
