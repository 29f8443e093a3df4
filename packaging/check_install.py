#!/usr/bin/python3
"""Installs the build into a scratch prefix and checks the desktop integration files there."""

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--app-id", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--icon-sizes", required=True)
    args = ap.parse_args()

    failures = []
    passed = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        (passed if ok else failures).append(what)

    prefix = tempfile.mkdtemp(prefix="vlmr-install-")
    try:
        rc, out = run("cmake", "--install", args.build_dir, "--prefix", prefix)
        check(rc == 0, "cmake --install succeeds" + ("" if rc == 0 else ": " + out))

        binary = os.path.join(prefix, "bin", "vlmr")
        check(os.path.isfile(binary) and os.access(binary, os.X_OK), "bin/vlmr is installed and executable")

        desktop = os.path.join(prefix, "share", "applications", args.app_id + ".desktop")
        check(os.path.isfile(desktop), "desktop entry installed")
        if os.path.isfile(desktop):
            rc, out = run("desktop-file-validate", desktop)
            check(rc == 0 and not out, "desktop-file-validate accepts the entry" + (": " + out if out else ""))
            with open(desktop, encoding="utf-8") as f:
                entry = dict(line.strip().split("=", 1) for line in f if "=" in line)
            check(entry.get("Exec") == "vlmr" and entry.get("Icon") == args.app_id and
                  entry.get("Name") == "Vellmora", "desktop entry launches vlmr with its icon")

        metainfo = os.path.join(prefix, "share", "metainfo", args.app_id + ".metainfo.xml")
        check(os.path.isfile(metainfo), "metainfo installed")
        if os.path.isfile(metainfo):
            rc, out = run("appstreamcli", "validate", "--no-net", metainfo)
            check(rc == 0, "appstreamcli validate accepts the metainfo" + ("" if rc == 0 else ": " + out))
            root = ET.parse(metainfo).getroot()
            check(root.findtext("id") == args.app_id, "metainfo id is " + args.app_id)
            check(root.findtext("launchable") == args.app_id + ".desktop", "metainfo launches the desktop entry")
            versions = [r.get("version") for r in root.iter("release")]
            check(versions[:1] == [args.version], "newest release is " + args.version)
        # Cross-checks the installed tree as a whole (desktop entry and metainfo together).
        rc, out = run("appstreamcli", "validate-tree", "--no-net", prefix)
        check(rc == 0, "appstreamcli validate-tree accepts the install" + ("" if rc == 0 else ": " + out))

        for size in (int(s) for s in args.icon_sizes.split(",")):
            icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", args.app_id + ".png")
            check(png_size(icon) == (size, size) if os.path.isfile(icon) else False,
                  f"hicolor {size}x{size} icon installed at its size")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)

    print(f"{len(passed)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
