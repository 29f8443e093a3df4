#!/usr/bin/python3
"""Idle CPU: what the client's whole process tree spends while nothing happens on the client page,
against the floor of its stack.

Each contender shows a quiet client page of the stand-in site (an is_client=1 address whose page
sends one load beacon and then runs no script, no timer, no network), reached from the login page as
the game reaches its client page: the client (whose client-page handling then runs: maximize, hot
keys, title) and the floor (bench/startup_memory/floor.cpp, started on the login page, painting in
software with WebKit's sandbox on, as the client runs here) alike, both as the rig's ordinary user.
After the beacon and a settle time, the CPU time of every process of the tree (the UI process,
WebKitWebProcess, WebKitNetworkProcess, the sandbox's bwrap and bus proxy) is read before and after
10 s from each process's CPU clock (clock_getcpuclockid: the whole process, threads that ended in
between included, in ns). A process that starts in the window counts whole; one that ends in it
cannot be counted, and the run fails saying so, as it does on any negative figure. Runs are
interleaved, each on a fresh profile; the table gives medians and the client's ratio to the floor
(target: at most the floor's).

With --hold MINUTES the client then stays on that page for that long, untouched, and the RSS summed
over its tree is read every minute: an idle client must not grow.

    bench/idle/run.py [--build DIR] [--runs N] [--seconds S] [--settle S] [--hold MINUTES] [--json FILE]
"""

import argparse
import contextlib
import ctypes
import json
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import rig  # noqa: E402

PAGE_PATH = "/vlmr/client/idle.php"
QUERY = "?is_client=1&domain=s12"
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>idle</title></head>
<body><p>Nothing happens here.</p><script>
addEventListener("load", () => fetch("/report", {method: "POST", body: JSON.stringify({event: "idle-page"})}));
</script></body></html>
"""


_libc = ctypes.CDLL(None, use_errno=True)


def start_time(pid):
    """The process's start time in clock ticks since boot (with the pid, it names one process)."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


def process_cpu_ns(pid):
    """CPU time in ns of the whole process: all its threads, those that ended included."""
    clock = ctypes.c_int()
    err = _libc.clock_getcpuclockid(pid, ctypes.byref(clock))
    if err:
        raise OSError(err, os.strerror(err))
    return time.clock_gettime_ns(clock.value)


def tree_cpu(pid):
    """{(pid, start time): CPU ns} for every live process of the tree; processes that end while
    being read are left out (the caller sees them missing)."""
    found = {}
    for p in rig.process_tree(pid):
        try:
            key = (p, start_time(p))
            found[key] = process_cpu_ns(p)
        except (OSError, ValueError, IndexError):
            continue
    return found


def cpu_over(name, pid, seconds):
    """CPU ns the tree spent over `seconds`; raises when the figure cannot be whole or is negative."""
    before = tree_cpu(pid)
    time.sleep(seconds)
    after = tree_cpu(pid)
    ended = [f"{p} ({rig.process_name(p) or 'gone'})" for p, _ in before.keys() - after.keys()]
    if ended:
        raise RuntimeError(f"{name}: process {', '.join(ended)} ended during the window: its CPU time cannot be "
                           "counted, so the figure would be short")
    spent = {key: ns - before.get(key, 0) for key, ns in after.items()}
    total = sum(spent.values())
    if total < 0 or any(ns < 0 for ns in spent.values()):
        raise RuntimeError(f"{name}: negative CPU time {total / 1e6:.1f} ms ({spent}): the count is wrong, not the "
                           "program fast")
    return total, len(after)


@contextlib.contextmanager
def on_idle_page(r, name, argv, settle):
    """A contender with a profile of its own, idle on the client page `settle` s after its load."""
    profile = os.path.join(r.tmp, "profiles", name)
    os.makedirs(profile)
    env = {"HOME": profile, "XDG_DATA_HOME": os.path.join(profile, "data"),
           "XDG_CACHE_HOME": os.path.join(profile, "cache"), "XDG_CONFIG_HOME": os.path.join(profile, "config")}
    r.site.mark()
    proc = r.start_client(argv, env=env, name=name)
    try:
        r.site.wait_load(rig.LOGIN_PATH, timeout=60)
        r.navigate(rig.SITE_URL + PAGE_PATH + QUERY, match=rig.LOGIN_PATH)
        r.site.wait_report({"event": "idle-page"}, timeout=60)
        time.sleep(settle)
        yield proc
    finally:
        proc.stop()
        r.clients.remove(proc)
        shutil.rmtree(profile, ignore_errors=True)


def hold(r, client, minutes, settle):
    """The client's tree RSS (MiB) on the idle client page, once a minute for `minutes`."""
    series = []
    with on_idle_page(r, "hold", [client], settle) as proc:
        start = time.monotonic()
        for minute in range(int(minutes) + 1):
            time.sleep(max(0.0, start + 60 * minute - time.monotonic()))
            if not proc.alive():
                raise RuntimeError(f"the client exited: {proc.stderr()[-500:]!r}")
            rss = rig.memory_of_tree(proc.pid)["rss"] / 1024
            series.append(rss)
            print(f"hold {minute:3d} min  tree RSS {rss:7.1f} MiB", flush=True)
    return series


def measure(r, name, argv, seconds, settle, run_index):
    with on_idle_page(r, f"{name}-{run_index}", argv, settle) as proc:
        if not proc.alive():
            raise RuntimeError(f"{name} exited early: {proc.stderr()[-500:]!r}")
        spent, processes = cpu_over(name, proc.pid, seconds)
    return {"cpu_ms": spent / 1e6, "processes": processes}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.environ.get("VLMR_BUILD_DIR") or os.path.join(ROOT, "build"))
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--seconds", type=float, default=10.0)
    p.add_argument("--settle", type=float, default=3.0, help="seconds after the page's load before measuring")
    p.add_argument("--hold", type=float, default=0, help="minutes to keep the client idle, reading its RSS")
    p.add_argument("--json", help="write every run's figures here")
    a = p.parse_args()

    client = os.path.join(a.build, "host", "vlmr")
    floor = os.path.join(a.build, "bench", "startup_memory", "vlmr_bench_floor")
    r = rig.Rig(screen=(1365, 768), binary=client).start()
    results = {"client": [], "floor": []}
    try:
        r.site.add_page(PAGE_PATH, PAGE)
        for i in range(a.runs):
            for name in results:
                argv = [client] if name == "client" else [floor, "--software", "--sandbox", rig.LOGIN_URL]
                res = measure(r, name, argv, a.seconds, a.settle, i)
                results[name].append(res)
                print(f"run {i + 1} {name:7} {res['cpu_ms']:8.1f} ms CPU in {a.seconds:g} s"
                      f"  ({res['processes']} processes)", flush=True)
        held = hold(r, client, a.hold, a.settle) if a.hold > 0 else []
    finally:
        r.close()

    med = {name: statistics.median(x["cpu_ms"] for x in runs) for name, runs in results.items() if runs}
    print()
    for name, m in med.items():
        print(f"{name:8}{m:10.1f} ms CPU over {a.seconds:g} s idle")
    if med.get("floor"):
        print(f"client / floor: {med['client'] / med['floor']:.2f}x (target <= 1.00x)")
    if a.runs:
        print(f"(medians of {a.runs} interleaved runs, {a.settle:g} s after the load)")
    if held:
        print(f"client idle for {a.hold:g} min: tree RSS {held[0]:.1f} -> {held[-1]:.1f} MiB"
              f" ({held[-1] - held[0]:+.1f} MiB; peak {max(held):.1f})")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"runs": results, "medians": med, "hold_rss_mib": held}, f, indent=2)


if __name__ == "__main__":
    main()
