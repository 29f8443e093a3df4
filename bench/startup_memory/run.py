#!/usr/bin/python3
"""Start-up time and memory of the client against the floor of its stack and against Chromium.

Each contender loads the stand-in site's login page (https://www.korvane.com/vlmr/client/login.php,
served inside a private network namespace by the e2e rig) on a private Xvfb + openbox desktop:

  client            the client binary, unchanged (its web process in WebKit's sandbox)
  client-unsandboxed the same with WebKit's sandbox turned off through WebKit's own switch
                    (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1), with --unsandboxed
  floor             bench/startup_memory/floor.cpp: one GTK window with one WebKitWebView, nothing else
  floor-sandboxed   the same painting in software and with WebKit's sandbox on, as the client runs
                    where there is no GPU: the floor the client's figures are held to
  floor-software    painting in software without the sandbox, with --unsandboxed
  chromium          chromium --app=URL (only when installed: scripts/install-bench-deps.sh)
  NAME              any other build of the client given with --also NAME=PATH

Start-up: from just before exec to the arrival at the site of the beacon the page sends on its load
event. Memory: 3 s after that, summed over the contender's whole process tree (web and network
processes included): PSS, RSS, and the distinct resident pages of the tree (pages shared between
processes of the tree counted once; steadier than PSS, which moves with whatever else shares the
libraries). Runs are interleaved (A B C A B C ...), each on a fresh profile; the table gives medians
and the client's ratios to the others.

    bench/startup_memory/run.py [--build DIR] [--runs N] [--unsandboxed] [--also NAME=PATH] [--json FILE]
"""

import argparse
import array
import json
import os
import re
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import rig  # noqa: E402
import certs  # noqa: E402  (on the path through rig)

PAGE = 4096

CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--no-default-browser-check", "--password-store=basic"]


def resident_pages(pids):
    """Distinct physical pages resident in any of the processes (needs root for page frame numbers)."""
    frames = set()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps") as f:
                smaps = f.read()
            fd = os.open(f"/proc/{pid}/pagemap", os.O_RDONLY)
        except OSError:
            continue
        try:
            for m in re.finditer(r"^([0-9a-f]+)-([0-9a-f]+) .*?^Rss:\s+(\d+) kB", smaps, re.M | re.S):
                if int(m.group(3)) == 0:
                    continue
                start, end = int(m.group(1), 16) // PAGE, int(m.group(2), 16) // PAGE
                entries = array.array("Q")
                try:
                    entries.frombytes(os.pread(fd, (end - start) * 8, start * 8))
                except OSError:
                    continue
                for e in entries:
                    if e >> 63:
                        frames.add(e & ((1 << 55) - 1))
        finally:
            os.close(fd)
    frames.discard(0)
    return len(frames)


class Contender:
    def __init__(self, name, argv, env=None):
        self.name = name
        self.argv = argv  # profile directory -> argv
        self.env = env or {}
        self.results = []


def measure(r, contender, run_index, settle):
    profile = os.path.join(r.tmp, "profiles", f"{contender.name}-{run_index}")
    os.makedirs(profile)
    env = {"HOME": profile, "XDG_DATA_HOME": os.path.join(profile, "data"),
           "XDG_CACHE_HOME": os.path.join(profile, "cache"), "XDG_CONFIG_HOME": os.path.join(profile, "config"),
           **contender.env}
    argv = contender.argv(profile)
    r.site.mark()
    started = time.time()
    proc = r.start_client(argv, env=env, name=contender.name)
    try:
        try:
            load = r.site.wait_load(rig.LOGIN_PATH, timeout=60)
        except TimeoutError:
            raise RuntimeError(f"{contender.name} never loaded the page (running: {proc.alive()}, "
                               f"stderr: {proc.stderr()[-800:]!r})") from None
        startup = load["t"] - started
        time.sleep(settle)
        if not proc.alive():
            raise RuntimeError(f"{contender.name} exited early: {proc.stderr()[-500:]!r}")
        tree = rig.process_tree(proc.pid)
        mem = rig.memory_of_tree(proc.pid)
        pages = resident_pages(tree)
    finally:
        proc.stop()
        r.clients.remove(proc)
        shutil.rmtree(profile, ignore_errors=True)
    result = {"startup_ms": startup * 1000, "pss_mib": mem["pss"] / 1024, "rss_mib": mem["rss"] / 1024,
              "pages_mib": pages * PAGE / (1 << 20), "processes": len(mem["processes"]),
              "names": sorted({row[1] for row in mem["processes"]})}
    contender.results.append(result)
    return result


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.environ.get("VLMR_BUILD_DIR") or os.path.join(ROOT, "build"))
    p.add_argument("--client", help="client binary (default: BUILD/host/vlmr)")
    p.add_argument("--floor", help="floor binary (default: BUILD/bench/startup_memory/vlmr_bench_floor)")
    p.add_argument("--chromium", default=shutil.which("chromium"), help="chromium binary ('' to skip)")
    p.add_argument("--unsandboxed", action="store_true",
                   help="also run the client and the software-painting floor without WebKit's sandbox")
    p.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                   help="also run this build of the client (repeatable)")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--settle", type=float, default=3.0, help="seconds after load before memory is read")
    p.add_argument("--json", help="write every run's figures here")
    a = p.parse_args()

    client = os.path.abspath(a.client or os.path.join(a.build, "host", "vlmr"))
    floor = os.path.abspath(a.floor or os.path.join(a.build, "bench", "startup_memory", "vlmr_bench_floor"))
    for path in (client, floor):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")

    r = rig.Rig(screen=(1365, 768), binary=client).start()
    try:
        url = rig.LOGIN_URL
        contenders = [Contender("client", lambda _: [client])]
        if a.unsandboxed:
            contenders.append(Contender("client-unsandboxed", lambda _: [client],
                                        {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}))
        for other in a.also:
            name, path = other.split("=", 1)
            contenders.append(Contender(name, lambda _, path=os.path.abspath(path): [path]))
        contenders += [Contender("floor", lambda _: [floor, url]),
                       Contender("floor-sandboxed", lambda _: [floor, "--software", "--sandbox", url])]
        if a.unsandboxed:
            contenders.append(Contender("floor-software", lambda _: [floor, "--software", url]))
        if a.chromium:
            spki = certs.spki_sha256_base64(r.certs["good"][0])
            contenders.append(Contender("chromium", lambda profile: [
                a.chromium, *CHROMIUM_FLAGS, f"--user-data-dir={os.path.join(profile, 'chromium')}",
                f"--ignore-certificate-errors-spki-list={spki}", f"--app={url}"]))
        print(f"{len(contenders)} contenders x {a.runs} runs, interleaved; page {url}", file=sys.stderr)
        # One unmeasured round first: disk caches warm for everyone alike.
        for c in contenders:
            measure(r, c, -1, 0.5)
            c.results.clear()
        for i in range(a.runs):
            for c in contenders:
                res = measure(r, c, i, a.settle)
                print(f"  run {i + 1} {c.name:18} start-up {res['startup_ms']:7.0f} ms  PSS {res['pss_mib']:6.1f} MiB"
                      f"  RSS {res['rss_mib']:6.1f} MiB  pages {res['pages_mib']:6.1f} MiB  ({res['processes']} processes)",
                      file=sys.stderr)
                time.sleep(1)
    finally:
        r.close()

    keys = [("startup_ms", "start-up ms", "{:.0f}"), ("pss_mib", "PSS MiB", "{:.1f}"),
            ("rss_mib", "RSS MiB", "{:.1f}"), ("pages_mib", "pages MiB", "{:.1f}")]
    med = {c.name: {k: statistics.median(x[k] for x in c.results) for k, _, _ in keys} for c in contenders}
    header = f"{'':26}" + "".join(f"{label:>13}" for _, label, _ in keys) + f"{'processes':>11}"
    print(header)
    for c in contenders:
        print(f"{c.name:26}" + "".join(f"{fmt.format(med[c.name][k]):>13}" for k, _, fmt in keys)
              + f"{c.results[0]['processes']:>11}")
    for other in [c.name for c in contenders if c.name != "client"]:
        print(f"{'client/' + other:26}" + "".join(f"{med['client'][k] / med[other][k]:>12.2f}x" for k, _, _ in keys))
    print(f"(medians of {a.runs} interleaved runs; memory {a.settle:g} s after the load event)")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({c.name: c.results for c in contenders}, f, indent=1)


if __name__ == "__main__":
    main()
