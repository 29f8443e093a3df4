#!/usr/bin/python3
"""The Windows installer's round trip under wine, in a prefix of its own kept in the build tree
(made on first use, put back to no install at each start and end): silent installs under each state of
the WebView2 Runtime's registry key (what the installer's check reports in its log), the installed
files, Start-menu link and uninstall key, then a silent uninstall that leaves nothing of ours and
nothing of the player's lost."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
from check_install import Checks  # noqa: E402
from check_resources import ASM_V3, RT_MANIFEST, RT_VERSION, resource, version_nodes  # noqa: E402

UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\vlmr"
RUNTIME_KEY = r"SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
ENGINE = ("EBWebView", "x64", "EmbeddedBrowserWebView.dll")
PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
# Every wine call of the test ends well within this; a hung one fails the test instead of holding it.
WINE_TIMEOUT = 120


class Wine:
    """A wine prefix of the test's own, with a home of its own, so nothing reaches the user's."""

    def __init__(self, work):
        self.prefix = os.path.join(work, "prefix")
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        # Every program of the prefix gets the test's display: wine's desktop keeps the display of the
        # program that started it, so one started without would leave the installer's question unseen.
        self.env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
        # No .NET or Gecko installers, and no menu entries for the host's desktop from our link.
        self.env.update(HOME=home, WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", LANG="C.UTF-8")
        self.env.pop("LC_ALL", None)
        self.display = os.environ.get("DISPLAY")
        # Windows in Simplified Chinese, the players' own: wine takes its locale from the host's, made
        # here from the locale sources, as the machine need not have it.
        locales = os.path.join(work, "locale")
        if not os.path.isfile(os.path.join(locales, "zh_CN.UTF-8", "LC_CTYPE")):
            os.makedirs(locales, exist_ok=True)
            subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(locales, "zh_CN.UTF-8")],
                           check=True, capture_output=True)
        self.chinese = {"LOCPATH": locales, "LANG": "zh_CN.UTF-8"}

    def run(self, *args, program="wine", chinese=False):
        """Runs a program to its end: (exit code, its output). The output goes through files, as the
        prefix's services, which the first program starts, keep a pipe open until they end."""
        with tempfile.TemporaryFile() as out:
            env = {**self.env, **self.chinese} if chinese else self.env
            code = subprocess.run([program, *args], env=env, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=WINE_TIMEOUT).returncode
            out.seek(0)
            return code, out.read()

    def boot(self):
        """Makes the prefix the first time (a prefix half made by a run that was ended is made again);
        afterwards ends whatever an earlier run may have left running in it."""
        made = os.path.join(self.prefix, ".made")
        if os.path.isfile(made):
            self.kill()
            return
        shutil.rmtree(self.prefix, ignore_errors=True)
        code, out = self.run("-i", program="wineboot")
        assert code == 0, out.decode(errors="replace")
        self.wait()
        open(made, "w").close()

    def wait(self):
        """Until every program of the prefix has ended."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=WINE_TIMEOUT, check=True)

    def kill(self):
        self.run("-k", program="wineserver")

    def unix(self, windows_path):
        """The host path of a C: path of the prefix."""
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def reg_values(self, key, view=None):
        """The values under a key ({name: (type, data)}), or None when there is no such key."""
        code, out = self.run("reg", "query", key, *([f"/reg:{view}"] if view else []))
        if code != 0:
            return None
        values = {}
        for line in out.decode("utf-8", "replace").replace("\r", "").splitlines():
            if line.startswith("    "):
                name, kind, *data = line.strip().split("    ")
                values[name] = (kind, "    ".join(data).strip())
        return values

    def reg_set(self, key, name, data, view):
        code, out = self.run("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f", f"/reg:{view}")
        assert code == 0, out

    def reg_delete(self, key, view):
        self.run("reg", "delete", key, "/f", f"/reg:{view}")


def read_log(path):
    """The install log's lines (UTF-16 with a byte-order mark), or None when there is none."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("utf-16").replace("\r", "").splitlines()


# The runtime's registry states: (case, {(root, view): folder}, folders holding the engine, the
# log line's end, in Chinese). The client reads HKLM's 32-bit view, then HKCU, and takes a folder
# whose name is a version at or above 86.0.616.0 and which holds the engine's DLL.
MISSING = f"未找到 Microsoft Edge WebView2 运行时（{PAGE}），继续安装"
RUNTIME_CASES = [
    ("no runtime key", {}, [], MISSING),
    ("HKLM's 32-bit view", {("HKLM", 32): r"C:\rt\120.0.2210.91"}, [r"C:\rt\120.0.2210.91"],
     "Microsoft Edge WebView2 运行时：120.0.2210.91"),
    ("HKCU, HKLM's folder lacking the engine",
     {("HKLM", 32): r"C:\rt\121.0.2277.83", ("HKCU", 64): "C:\\rt\\120.0.2210.91\\"},
     [r"C:\rt\120.0.2210.91"], "Microsoft Edge WebView2 运行时：120.0.2210.91"),
    ("HKLM's 64-bit view, which the client does not read", {("HKLM", 64): r"C:\rt\120.0.2210.91"},
     [r"C:\rt\120.0.2210.91"], MISSING),
    ("0.0.0.0 left behind, a folder named by no version",
     {("HKLM", 32): r"C:\rt\0.0.0.0", ("HKCU", 64): r"C:\rt\Application"}, [r"C:\rt\0.0.0.0", r"C:\rt\Application"],
     MISSING),
    ("older than the client runs on", {("HKCU", 64): r"C:\rt\85.0.564.40"}, [r"C:\rt\85.0.564.40"],
     f"Microsoft Edge WebView2 运行时 85.0.564.40 低于 86.0.616.0（{PAGE}），继续安装"),
]


def set_runtime(wine, registered, engines):
    shutil.rmtree(wine.unix("C:\\rt"), ignore_errors=True)
    for root in ("HKLM", "HKCU"):
        for view in (32, 64):
            wine.reg_delete(f"{root}\\{RUNTIME_KEY}", view)
    for (root, view), folder in registered.items():
        wine.reg_set(f"{root}\\{RUNTIME_KEY}", "EBWebView", folder, view)
    for folder in engines:
        engine = os.path.join(wine.unix(folder), *ENGINE)
        os.makedirs(os.path.dirname(engine))
        open(engine, "wb").close()


def link_target(path):
    """The local path a shell link points at (its LinkInfo's local base path)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x4c\0\0\0":
        return None
    flags = int.from_bytes(data[20:24], "little")
    at = 76
    if flags & 1:  # HasLinkTargetIDList
        at += 2 + int.from_bytes(data[at:at + 2], "little")
    if not flags & 2:  # HasLinkInfo
        return None
    info = data[at:]
    base = int.from_bytes(info[16:20], "little")
    return info[base:info.index(b"\0", base)].decode("latin-1")


def check_installed(check, wine, program, version, instdir, link):
    files = sorted(os.listdir(wine.unix(instdir))) if os.path.isdir(wine.unix(instdir)) else []
    check(files == ["install.log", "uninstall.exe", "vlmr.exe"], f"installed files in {instdir}: {files}")
    with open(program, "rb") as built:
        same = os.path.isfile(wine.unix(instdir + r"\vlmr.exe")) and \
            open(wine.unix(instdir + r"\vlmr.exe"), "rb").read() == built.read()
    check(same, "the installed vlmr.exe is the built one")
    exe = instdir + r"\vlmr.exe"
    target = link_target(wine.unix(link)) if os.path.isfile(wine.unix(link)) else None
    check(target is not None and target.lower() == exe.lower(), f"Start-menu link {link} opens {target}")
    values = wine.reg_values("HKCU\\" + UNINSTALL_KEY) or {}
    uninstaller = instdir + r"\uninstall.exe"
    expected = {
        "DisplayName": ("REG_SZ", "Vellmora"),
        "DisplayVersion": ("REG_SZ", version),
        "DisplayIcon": ("REG_SZ", exe + ",0"),
        "InstallLocation": ("REG_SZ", instdir),
        "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
        "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    for name, value in expected.items():
        check(values.get(name) == value, f"uninstall key's {name} is {value[1]} (found {values.get(name)})")
    check(wine.reg_values("HKLM\\" + UNINSTALL_KEY) is None, "nothing registered machine-wide")


def check_removed(check, wine, instdir, link, kept=()):
    left = sorted(os.listdir(wine.unix(instdir))) if os.path.isdir(wine.unix(instdir)) else None
    if kept:
        check(left == sorted(kept), f"only the player's own files stay in {instdir}: {left}")
    else:
        check(left is None, f"{instdir} removed (left: {left})")
    check(not os.path.exists(wine.unix(link)), "Start-menu link removed")
    check(wine.reg_values("HKCU\\" + UNINSTALL_KEY) is None, "uninstall key removed")


def forget_install(wine, instdir, link):
    """Removes an install by hand: its folder, link and uninstall key."""
    wine.kill()
    shutil.rmtree(wine.unix(instdir), ignore_errors=True)
    if os.path.exists(wine.unix(link)):
        os.remove(wine.unix(link))
    wine.run("reg", "delete", "HKCU\\" + UNINSTALL_KEY, "/f")


def uninstall(check, wine, instdir):
    # The uninstaller copies itself to TEMP, starts the copy and returns at once.
    code, _ = wine.run(instdir + r"\uninstall.exe", "/S")
    check(code == 0, f"silent uninstall started (exit code {code})")
    wine.wait()


def check_stop(check, wine, installer, instdir, link):
    """Runs the installer on the display, answers No to the missing runtime's question, and checks it
    ended with nothing installed."""
    if not check(wine.display is not None, "an X display for the installer's question (DISPLAY)"):
        return
    env = {**wine.env, **wine.chinese}
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen(["wine", installer], env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            # The question is the installer's first window, captioned with its name.
            window = None
            deadline = time.monotonic() + WINE_TIMEOUT
            while window is None and process.poll() is None and time.monotonic() < deadline:
                found = subprocess.run(["xdotool", "search", "--name", "^Vellmora 安装$"], env=env,
                                       capture_output=True, text=True).stdout.split()
                window = found[0] if found else None
                if window is None:
                    time.sleep(0.1)
            if check(window is not None, "the installer asks about the missing runtime (window 'Vellmora 安装')"):
                subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "n"], env=env, check=True)
            try:
                code = process.wait(timeout=WINE_TIMEOUT)
            except subprocess.TimeoutExpired:
                code = "none: it went on"
        finally:
            if process.poll() is None:
                process.kill()
                wine.kill()
    # NSIS ends with 2 when the installer's script stops it.
    check(code == 2, f"answered No, the installer stops (exit code {code})")
    wine.wait()
    check(not os.path.exists(wine.unix(instdir)) and not os.path.exists(wine.unix(link)) and
          wine.reg_values("HKCU\\" + UNINSTALL_KEY) is None, "stopped, it installed nothing")


def check_game_running(check, wine, installer, instdir, link):
    """While the game runs from its folder, neither installing over it nor uninstalling changes
    anything: a running program's file can be neither replaced nor removed."""
    exe = wine.unix(instdir + r"\vlmr.exe")
    with open(exe, "rb") as f:
        installed = f.read()
    # Wine's ping under the game's name stands in for it: a program that runs until it is ended.
    shutil.copy(wine.unix(r"C:\windows\system32\ping.exe"), exe)
    with open(exe, "rb") as f:
        running = f.read()
    with tempfile.TemporaryFile() as out:
        game = subprocess.Popen(["wine", instdir + r"\vlmr.exe", "-n", "3600", "127.0.0.1"], env=wine.env,
                                stdout=out, stderr=subprocess.STDOUT)
        try:
            # It holds its file once wine has mapped it into the process.
            deadline = time.monotonic() + WINE_TIMEOUT
            mapped = False
            while not mapped and game.poll() is None and time.monotonic() < deadline:
                with open(f"/proc/{game.pid}/maps") as maps:
                    mapped = os.path.realpath(exe) in maps.read()
                if not mapped:
                    time.sleep(0.05)
            check(mapped and game.poll() is None, "the game runs from the folder")
            code, _ = wine.run(installer, "/S", chinese=True)
            log = read_log(wine.unix(instdir + r"\install.log")) or []
            with open(exe, "rb") as f:
                kept = f.read() == running
            check(code == 2 and kept and log[1:] == ["Vellmora 正在运行，未作更改"],
                  f"installing over the running game stops (exit code {code}), leaves it, and logs {log[1:]}")
            # Run in place (_?=), the uninstaller is waited for by itself, not with the game.
            code, _ = wine.run(instdir + r"\uninstall.exe", "/S", "_?=" + instdir)
            left = os.path.isfile(exe) and os.path.isfile(wine.unix(instdir + r"\uninstall.exe")) and \
                os.path.isfile(wine.unix(link)) and wine.reg_values("HKCU\\" + UNINSTALL_KEY) is not None
            check(code == 2 and left, f"uninstalling while the game runs stops (exit code {code}), removing nothing")
        finally:
            game.kill()
            game.wait()
    wine.wait()
    with open(exe, "wb") as f:
        f.write(installed)


def check_installer_file(check, installer, version, objdump):
    """The installer itself: 64-bit, never asking for administrator rights, and of the build's version."""
    header = subprocess.run([objdump, "-p", installer], capture_output=True, text=True).stdout
    check("Magic\t\t\t020b" in header, "a 64-bit installer (PE32+)")
    manifest = ET.fromstring(resource(installer, RT_MANIFEST, 1) or b"<none/>")
    levels = [e.get("level") for e in manifest.iter(f"{{{ASM_V3}}}requestedExecutionLevel")]
    check(levels == ["asInvoker"], f"the installer runs as the invoker, with no elevation (found {levels})")
    strings = {}
    for _, _, blocks in next(iter(version_nodes(resource(installer, RT_VERSION, 1))), (None, None, []))[2]:
        for _, _, values in blocks:
            strings.update((k, v) for k, v, _ in values if isinstance(v, str))
    check(strings.get("ProductVersion") == version and strings.get("ProductName") == "Vellmora",
          f"the installer's version information: Vellmora {strings.get('ProductVersion')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("installer")
    parser.add_argument("--program", required=True, help="the vlmr.exe the installer packs")
    parser.add_argument("--version", required=True)
    parser.add_argument("--work", required=True, help="folder for the test's prefix, kept between runs")
    parser.add_argument("--objdump", required=True)
    args = parser.parse_args()
    check = Checks()
    check_installer_file(check, args.installer, args.version, args.objdump)
    # Ended from outside (ctest's time limit), the test still puts its prefix back and ends its programs.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    wine = Wine(os.path.abspath(args.work))
    instdir = link = None
    try:
        wine.boot()
        users = [u for u in os.listdir(wine.unix("C:\\users")) if u != "Public"]
        assert len(users) == 1, users
        profile = "C:\\users\\" + users[0]
        instdir = profile + r"\AppData\Local\Programs\Vellmora"
        link = profile + r"\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Vellmora.lnk"

        # Whatever a run that was ended left installed goes first.
        forget_install(wine, instdir, link)

        # Asked, the player stops the install when the runtime is missing: nothing is installed.
        set_runtime(wine, {}, [])
        check_stop(check, wine, args.installer, instdir, link)

        for case, registered, engines, line in RUNTIME_CASES:
            set_runtime(wine, registered, engines)
            code, _ = wine.run(args.installer, "/S", chinese=True)
            log = read_log(wine.unix(instdir + r"\install.log")) or []
            check(code == 0 and len(log) == 2 and log[1] == line,
                  f"runtime {case}: silent install goes on (exit code {code}), its log says {log[1:]}")
            if case == RUNTIME_CASES[0][0]:
                check(log[:1] == [f"Vellmora {args.version}: {instdir}"], f"the log names version and folder: {log[:1]}")
                check_installed(check, wine, args.program, args.version, instdir, link)
                check_game_running(check, wine, args.installer, instdir, link)
        # Windows in English gets the installer in English.
        code, _ = wine.run(args.installer, "/S")
        log = read_log(wine.unix(instdir + r"\install.log")) or []
        check(code == 0 and log[1:] == ["Microsoft Edge WebView2 Runtime 85.0.564.40 is older than 86.0.616.0 "
                                        f"({PAGE}); installing anyway"], f"in English: {log[1:]}")

        # The player's own file in the folder is kept, and so is the folder for it.
        notes = wine.unix(instdir + r"\notes.txt")
        with open(notes, "w") as f:
            f.write("mine\n")
        uninstall(check, wine, instdir)
        check_removed(check, wine, instdir, link, kept=["notes.txt"])
        if os.path.exists(notes):
            os.remove(notes)

        code, _ = wine.run(args.installer, "/S")
        check(code == 0, f"installed again (exit code {code})")
        uninstall(check, wine, instdir)
        check_removed(check, wine, instdir, link)
    finally:
        if instdir:
            forget_install(wine, instdir, link)
            set_runtime(wine, {}, [])
        wine.kill()
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
