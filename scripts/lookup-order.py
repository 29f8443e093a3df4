#!/usr/bin/python3
"""Prints the shared libraries that WebKit's processes resolve the most symbols in while they load,
most first, in an order that, loaded ahead of the rest, changes no symbol binding.

With BIND_NOW, the dynamic linker resolves every symbol of every library at start-up, walking the
process's library list from its front each time; a library deep in that list that is looked up a
lot (Flite's voice data binds tens of thousands of its own symbols) costs tens of milliseconds per
process. Loading those libraries first (cmake/lookup_order.cmake: the client links them first and
preloads them into the processes WebKit starts) cuts the walk short. Rerun this when WebKit's
libraries change and copy its output there.

    scripts/lookup-order.py [--min-bindings N] [PROGRAM ...]

The order must keep the bindings of every program given; they default to WebKit's web and network
processes and the benchmarks' floor (build/bench/startup_memory/vlmr_bench_floor), which is linked
as the client is but without this order.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

BINDING = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `([^']+)'")


def bindings(program, preload):
    # Without a display or a bus, the programs stop right after loading.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(LD_DEBUG="bindings", LD_PRELOAD=":".join(preload))
    out = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, errors="replace").stderr
    found = {}
    # A program and its own symbols go by one name, however it was linked.
    for m in BINDING.finditer(out):
        source, target = (os.path.realpath(program) if os.path.realpath(f) == os.path.realpath(program) else f
                          for f in (m.group(1), m.group(2)))
        found[(source, m.group(3))] = target
    if not found:
        sys.exit(f"no bindings seen from {program}: is this glibc's dynamic linker?")
    return found


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p.add_argument("programs", nargs="*", default=[
        "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess",
        "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitNetworkProcess",
        os.path.join(root, "build", "bench", "startup_memory", "vlmr_bench_floor")])
    p.add_argument("--min-bindings", type=int, default=800)
    a = p.parse_args()

    base = {program: bindings(program, []) for program in a.programs}
    counts = collections.Counter(base[a.programs[0]].values())
    order = [lib for lib, n in counts.most_common() if n >= a.min_bindings and lib not in a.programs]
    # A library moved forward must not take over a symbol that another one used to provide: put the
    # old provider ahead of the new one, or leave both out where two programs want opposite orders.
    ahead = set()
    for _ in range(100):
        changed = [(base[prog][k], lib) for prog in a.programs
                   for k, lib in bindings(prog, order).items() if base[prog].get(k) != lib]
        if not changed:
            break
        old, new = changed[0]
        if (new, old) in ahead:
            order = [lib for lib in order if lib not in (old, new)]
            continue
        ahead.add((old, new))
        if old in order:
            order.remove(old)
        order.insert(order.index(new), old)
    else:
        sys.exit("no order found that keeps every binding")
    for lib in order:
        print(os.path.basename(lib), counts[lib])


if __name__ == "__main__":
    main()
