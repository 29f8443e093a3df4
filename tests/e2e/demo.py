#!/usr/bin/python3
"""Runs the client against the stand-in game site, as the end-to-end tests do (the unchanged binary in a
private network namespace where the maker's host is the stand-in site on loopback).

With a display (DISPLAY set) the window opens there and the demo ends when the window is closed.
Without one, or with --headless, it runs on a private Xvfb desktop, saves a screenshot of the window
and closes it.

    tests/e2e/demo.py [--bin BUILD/host/vlmr] [--headless] [--screenshot FILE] [--login]

Needs root (for the namespace), like the end-to-end tests; the client itself runs as the ordinary
user the tests use (rig.PLAYER, made by scripts/install-deps.sh), as it refuses root. On a display of
yours, that user gets a copy of your X authority to reach it.
"""

import argparse
import os
import shutil
import signal
import sys
import time

import rig


def main():
    p = argparse.ArgumentParser(description="Run the client against the stand-in site.")
    p.add_argument("--bin", default=os.environ.get("VLMR_BIN")
                   or os.path.join(os.environ.get("VLMR_BUILD_DIR") or os.path.join(rig.ROOT, "build"), "host", "vlmr"))
    p.add_argument("--headless", action="store_true", help="use a private Xvfb even if DISPLAY is set")
    p.add_argument("--screenshot", default="vlmr-demo.png", help="where the headless run saves its picture")
    p.add_argument("--login", action="store_true", help="log in to the stand-in site (the client page, server s12)")
    a = p.parse_args()
    if not os.access(a.bin, os.X_OK):
        sys.exit(f"demo: no client binary at {a.bin} (build it, or pass --bin)")

    # Ended from outside (kill, a closed terminal): the rig still stops what it started, and a
    # second signal does not cut that short.
    def leave(signum, _frame):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(sig, signal.SIG_IGN)
        sys.exit(128 + signum)
    signal.signal(signal.SIGTERM, leave)
    signal.signal(signal.SIGHUP, leave)
    display = None if a.headless else os.environ.get("DISPLAY")
    r = rig.Rig(display=display, binary=a.bin).start()
    try:
        xauth = os.environ.get("XAUTHORITY") or os.path.expanduser("~/.Xauthority")
        if display and os.path.exists(xauth):
            # The player cannot read your own file; a copy in the rig's folder is handed to it.
            copy = os.path.join(r.tmp, "Xauthority")
            shutil.copyfile(xauth, copy)
            os.chmod(copy, 0o600)
            r.client_env["XAUTHORITY"] = copy
            r.env["XAUTHORITY"] = xauth  # the rig's own X tools, run as you
        client = r.start_client()
        window = client.window(60)
        r.site.wait_load(rig.LOGIN_PATH, timeout=60)
        print(f"demo: the login page {rig.LOGIN_URL} is up (stand-in site)")
        if a.login:
            print("demo: client page:", r.login(timeout=60)["page"])
            # The picture is of the game: the window opened up, titled with the server, and the game
            # page laid out and painted at that size.
            r.client_page_settled(window, timeout=60)
            print("demo: window title:", r.title(window))
            width = r.geometry(window)[2]
            rig.wait_until(lambda: r.site.eval("return window.innerWidth;", match=rig.GAME_PATH) == width, 30, 0.2,
                           "the game page laid out at the window's size")
            r.site.eval("await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));"
                        "return true;", match=rig.GAME_PATH)
        if display:
            print("demo: close the window to end")
            while client.alive():
                time.sleep(0.2)
            print(f"demo: the client ended with {client.returncode}")
            return client.returncode
        rig.wait_until(lambda: r.colour_count(window) > 2, 30, 0.2, "the page to be painted")
        shot = os.path.abspath(a.screenshot)
        r.screenshot(shot, window=r.frame_window(window))
        print(f"demo: screenshot of the window: {shot}")
        code = r.close_client(client)
        print(f"demo: closed; the client ended with {code}")
        return code
    finally:
        r.close()


if __name__ == "__main__":
    sys.exit(main())
