#!/usr/bin/python3
"""Builds the Debian package as a packager would and checks it: its file list, that its dependencies
are exactly the libraries the program links, lintian, hardening-check, the desktop files, and the
unpacked program through the end-to-end window test and a page asking for the Web Inspector. Exits 77
(skipped) without the packaging tools."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import check_install
from check_install import Checks, run

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = 77
TOOLS = ("dpkg-buildpackage", "dh", "dpkg-deb", "dpkg-shlibdeps", "lintian", "hardening-check",
         "desktop-file-validate", "appstreamcli")
# What hardening-check reports on Debian 12. It only spots stack clash probes in the loops made for
# frames of unknown size, and says "unknown" without them; control flow protection shows only when
# every linked object is marked, the C library's start files included.
HARDENING = {"Position Independent Executable", "Stack protected", "Fortify Source functions",
             "Read-only relocations", "Immediate binding", "Stack clash protection", "Control flow integrity"}
# Compiler options every object of the package is built with (Debian's flags and debian/rules' own).
HARDENING_FLAGS = {"-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-fstack-clash-protection"}
X86_HARDENING_FLAGS = {"-fcf-protection"}
# The packaged program through the end-to-end rig: the window as expected, and no Web Inspector for a page.
PACKAGE_TESTS = ("test_window.WindowTest.test_window_login_page_profile_and_close",
                 "test_sandbox.SandboxTest.test_page_cannot_open_the_inspector")
# GStreamer's plugins the program loads through WebKit, never links: what the game's sound needs is a
# dependency, what adds AV1 a recommendation.
MEDIA_DEPENDS = {"gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-libav"}
MEDIA_RECOMMENDS = {"gstreamer1.0-plugins-bad"}


def expected_files(app_id, icon_sizes):
    files = {"usr/bin/vlmr",
             f"usr/share/applications/{app_id}.desktop",
             f"usr/share/metainfo/{app_id}.metainfo.xml",
             "usr/share/man/man1/vlmr.1.gz",
             "usr/share/doc/vlmr/copyright",
             "usr/share/doc/vlmr/changelog.gz"}
    files |= {f"usr/share/icons/hicolor/{s}x{s}/apps/{app_id}.png" for s in icon_sizes}
    return files


def package_files(deb):
    """Regular files of the package: path -> (mode, owner)."""
    rc, out = run("dpkg-deb", "--contents", deb)
    files = {}
    for line in out.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        if mode.startswith("-"):
            files[path.removeprefix("./")] = (mode, owner)
    return files


def depends_names(field):
    """Package names of a Depends field (the first of each alternative)."""
    return {re.split(r"[\s(]", alt.split("|")[0].strip(), maxsplit=1)[0] for alt in field.split(",") if alt.strip()}


def needed_packages(binary):
    """The Debian packages that hold the libraries the program names as NEEDED."""
    rc, out = run("readelf", "-d", binary)
    sonames = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", out)
    rc, ldd = run("ldd", binary)
    paths = dict(re.findall(r"^\s*(\S+) => (\S+)", ldd, re.M))
    owners = set()
    for soname in sonames:
        path = os.path.realpath(paths.get(soname, soname))
        rc, out = run("dpkg-query", "--search", path)
        if rc != 0:  # merged /usr: the package lists the path without /usr
            rc, out = run("dpkg-query", "--search", path.removeprefix("/usr"))
        owners.add(out.split(":", 1)[0] if rc == 0 else "?" + soname)
    return sonames, owners


def compile_lines(log):
    """The compiler calls in a verbose ninja log (C and C++ sources to objects)."""
    return [line for line in log.splitlines()
            if re.search(r"\s-c\s", line) and re.search(r"\s-o\s+\S+\.o\b", line)]


def start_files_marked():
    """Whether the C library's start file carries the x86 control flow marks a linked program needs."""
    rc, path = run("gcc", "-print-file-name=Scrt1.o")
    rc, notes = run("readelf", "-n", path)
    return rc == 0 and re.search(r"x86 feature: IBT, SHSTK", notes) is not None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--app-id", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--icon-sizes", required=True)
    args = ap.parse_args()
    icon_sizes = [int(s) for s in args.icon_sizes.split(",")]

    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print("skipped: packaging tools missing: " + " ".join(missing))
        return SKIP

    check = Checks()
    # A fixed place in the build tree, so that a second run finds its objects in ccache.
    work = os.path.join(args.build_dir, "packaging-deb")
    shutil.rmtree(work, ignore_errors=True)
    unpacked = tempfile.mkdtemp(prefix="vlmr-deb-")
    os.chmod(unpacked, 0o755)  # the window test runs the unpacked program as an ordinary user
    try:
        env = dict(os.environ, VLMR_PACKAGE_NO_INSTALL="1")
        started = time.monotonic()
        build = subprocess.run(["bash", os.path.join(ROOT, "scripts", "package.sh"), work], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(f"package build: {time.monotonic() - started:.0f} s")
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        deb = os.path.join(work, f"vlmr_{args.version}_{arch}.deb")
        if not check(build.returncode == 0 and os.path.isfile(deb), "dpkg-buildpackage builds " + deb):
            print(build.stdout[-20000:])
            return check.summary()
        warnings = re.findall(r"^dpkg-shlibdeps: warning: .*$", build.stdout, re.M)
        check(not warnings, "dpkg-shlibdeps has no warning (no needless library)" + "".join("\n  " + w for w in warnings))

        # Debian's build flags reach every compiler call (ninja runs verbose under debhelper).
        flags = HARDENING_FLAGS | (X86_HARDENING_FLAGS if arch in ("amd64", "i386") else set())
        calls = compile_lines(build.stdout)
        bare = [c for c in calls if not flags <= set(c.split())]
        check(len(calls) > 20 and not bare, f"{len(calls)} compiler calls carry {sorted(flags)}" +
              "".join("\n  missing in: " + c[:300] for c in bare[:3]))

        files = package_files(deb)
        want = expected_files(args.app_id, icon_sizes)
        check(set(files) == want, f"package files: missing {sorted(want - set(files))}, extra {sorted(set(files) - want)}")
        check(files.get("usr/bin/vlmr") == ("-rwxr-xr-x", "root/root"), f"/usr/bin/vlmr is 0755 root: {files.get('usr/bin/vlmr')}")

        rc, out = run("dpkg-deb", "--field", deb, "Package", "Version", "Architecture")
        check(out.splitlines() == [f"Package: vlmr", f"Version: {args.version}", f"Architecture: {arch}"],
              "control fields: " + " / ".join(out.splitlines()))

        rc, out = run("dpkg-deb", "-x", deb, unpacked)
        check(rc == 0, "dpkg-deb -x unpacks the package" + ("" if rc == 0 else ": " + out))
        binary = os.path.join(unpacked, "usr", "bin", "vlmr")

        # Depends is exactly the packages of the libraries the program links and the media plugins the
        # game's sound needs, and it links nothing unused.
        rc, depends = run("dpkg-deb", "--field", deb, "Depends")
        sonames, owners = needed_packages(binary)
        print("NEEDED: " + " ".join(sonames))
        print("Depends: " + depends)
        want = owners | MEDIA_DEPENDS
        check(depends_names(depends) == want,
              f"Depends names the linked libraries' packages and the media plugins: {sorted(depends_names(depends) ^ want)} differ")
        rc, recommends = run("dpkg-deb", "--field", deb, "Recommends")
        check(MEDIA_RECOMMENDS <= depends_names(recommends),
              f"Recommends names {sorted(MEDIA_RECOMMENDS)}: {recommends.strip()}")
        rc, out = run("ldd", "--unused", binary)
        unused = [line.strip() for line in out.splitlines()[1:] if line.strip()] if rc != 0 else []
        check(not unused, "no unused direct dependency" + "".join("\n  " + p for p in unused))

        rc, out = run("hardening-check", binary)
        print(out)
        items = dict(line.strip().split(": ", 1) for line in out.splitlines()[1:] if ": " in line)
        missing = HARDENING - set(items)
        weak = sorted(k for k, v in items.items() if not v.startswith("yes"))
        excused = set()
        if items.get("Stack clash protection", "").startswith("unknown"):
            excused.add("Stack clash protection")  # the flag itself is checked on every compiler call
        # hardening-check looks for x86 marks only; elsewhere the compiler flags are what can be checked.
        if arch not in ("amd64", "i386") or not start_files_marked():
            excused.add("Control flow integrity")
        check(not missing and set(weak) <= excused,
              f"hardening-check reports yes for every item: missing {sorted(missing)}, not yes {weak}" +
              (f" ({sorted(excused & set(weak))} out of the package's reach here)" if weak else ""))

        rc, out = run("lintian", "--fail-on", "error", "--display-info", "--tag-display-limit", "0", deb)
        print(out)
        check(rc == 0 and not re.search(r"^E: ", out, re.M), "lintian reports no error")

        check_install.check_tree(check, os.path.join(unpacked, "usr"), args.app_id, args.version, icon_sizes)

        env = {k: v for k, v in os.environ.items() if k != "VLMR_SITE"}  # the package has the default site
        env.update(VLMR_BIN=binary, VLMR_BUILD_DIR=args.build_dir, PYTHONDONTWRITEBYTECODE="1")
        e2e = subprocess.run(["/usr/bin/python3", "-m", "unittest", "-v", *PACKAGE_TESTS], env=env,
                             cwd=os.path.join(ROOT, "tests", "e2e"), stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        print(e2e.stdout[-20000:])
        check(e2e.returncode == 0 and re.search(r"^OK$", e2e.stdout, re.M),
              "the packaged vlmr passes " + ", ".join(PACKAGE_TESTS))
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
