"""Global key grabs as another X client sees them, through libX11 directly.

    xgrab.py hold KEY [MODS]    grabs KEY with MODS (e.g. "alt", "control+shift") on the root window
                                for every lock-key variant, prints "grabbed" (or "failed <X error>")
                                and keeps the grab until killed
    xgrab.py check KEY [MODS]   prints "taken" when another client holds the combination (without
                                lock keys), else "free"; holds nothing afterwards
"""

import ctypes
import signal
import sys
import time

X = ctypes.cdll.LoadLibrary("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XStringToKeysym.restype = ctypes.c_ulong
X.XStringToKeysym.argtypes = [ctypes.c_char_p]
X.XKeysymToKeycode.restype = ctypes.c_ubyte
X.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]
X.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))
errors = []


@HANDLER
def on_error(display, event):
    errors.append(event.contents.error_code)
    return 0


X.XSetErrorHandler(on_error)

SHIFT, LOCK, CONTROL, MOD1, MOD2 = 1, 2, 4, 8, 16
MOD_BITS = {"shift": SHIFT, "control": CONTROL, "ctrl": CONTROL, "alt": MOD1}
GRAB_MODE_ASYNC = 1


def main():
    mode, key = sys.argv[1], sys.argv[2]
    mods = 0
    for name in filter(None, (sys.argv[3] if len(sys.argv) > 3 else "").split("+")):
        mods |= MOD_BITS[name.lower()]
    dpy = X.XOpenDisplay(None)
    if not dpy:
        sys.exit("cannot open the display")
    root = X.XDefaultRootWindow(dpy)
    code = X.XKeysymToKeycode(dpy, X.XStringToKeysym(key.encode()))
    if not code:
        sys.exit(f"no key code for {key}")
    # NumLock is Mod2 on the servers the tests run.
    variants = [0, LOCK, MOD2, LOCK | MOD2] if mode == "hold" else [0]
    for v in variants:
        X.XGrabKey(dpy, code, mods | v, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
    X.XSync(dpy, 0)
    if mode == "check":
        print("taken" if errors else "free", flush=True)
        for v in variants:
            X.XUngrabKey(dpy, code, mods | v, root)
        X.XSync(dpy, 0)
        return
    print(f"failed {errors[0]}" if errors else "grabbed", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
