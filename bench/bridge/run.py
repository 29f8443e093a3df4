#!/usr/bin/python3
"""Bridge round trips from a page: the client against the floor of its stack.

A page of the stand-in site (served cross-origin isolated, so that performance.now() has fine
resolution) makes sequential `greet` calls and reports calls per second and the p50 and p99 latency
of one call:

  client  the client binary, unchanged: __VLMR__.core.invoke("greet", {name}) through the isolated
          script world, the document checks, strict decoding, routing and the host's handler
  floor   bench/bridge/floor.cpp: window.webkit.messageHandlers.floor.postMessage({cmd, args})
          answered at once by a bare script-message reply
  floor-world  (with --world) the same floor with its handler in an isolated script world, reached
          through DOM events by a relay script there, as the client's bridge is: what that
          isolation alone costs

Runs are interleaved (client, floor, client, floor, ...) on one private desktop from the e2e rig;
the table gives medians and the client's ratio to the floor (target: at least 0.95x its calls/s,
a p99 at most 1.2x the floor's).

    bench/bridge/run.py [--build DIR] [--runs N] [--calls N] [--world] [--json FILE]
"""

import argparse
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(HERE))
import rig  # noqa: E402
from page_bench import page_report  # noqa: E402

PAGE_PATH = "/bench/bridge.html"

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>bridge bench</title><script src="/site.js"></script></head>
<body><script>
const CALLS = %(calls)d, WARM_UP = 200;
let next = 1;
const waiting = new Map();
document.addEventListener("floor:answer", (event) => {
  const detail = event.detail, colon = detail.indexOf(":"), id = Number(detail.slice(0, colon));
  const resolve = waiting.get(id);
  waiting.delete(id);
  resolve(JSON.parse(detail.slice(colon + 1)));
});
const relayed = (name) => new Promise((resolve) => {
  const id = next++;
  waiting.set(id, resolve);
  document.dispatchEvent(new CustomEvent("floor:call", {detail: id + ":" + JSON.stringify({cmd: "greet", args: {name}})}));
});
const call = window.__VLMR__
  ? (name) => window.__VLMR__.core.invoke("greet", {name})
  : window.webkit?.messageHandlers?.floor
  ? (name) => window.webkit.messageHandlers.floor.postMessage({cmd: "greet", args: {name}})
  : relayed;
async function run() {
  for (let i = 0; i < WARM_UP; i++) await call("warm-up");
  const latency = new Float64Array(CALLS);
  const start = performance.now();
  for (let i = 0; i < CALLS; i++) {
    const before = performance.now();
    const answer = await call("name " + i);
    latency[i] = performance.now() - before;
    if (answer !== "name " + i) throw new Error("wrong answer " + answer);
  }
  const total = performance.now() - start;
  latency.sort();
  return {calls_per_s: CALLS / total * 1000, p50_ms: latency[Math.floor(CALLS * 0.5)],
          p99_ms: latency[Math.floor(CALLS * 0.99)], isolated: self.crossOriginIsolated};
}
addEventListener("load", () => setTimeout(() => run().then(
  (r) => vlmrSite.report("bench", r), (e) => vlmrSite.report("bench", {error: String(e)})), 500));
</script></body></html>
"""


def one_run(r, kind, build, url):
    report = page_report(r, kind, build, url, "bench", 300)
    return {k: report[k] for k in ("calls_per_s", "p50_ms", "p99_ms", "isolated")}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.environ.get("VLMR_BUILD_DIR", os.path.join(ROOT, "build")))
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--calls", type=int, default=3000)
    p.add_argument("--world", action="store_true", help="also run the floor with an isolated world")
    p.add_argument("--json", help="write the raw figures here")
    a = p.parse_args()

    binary = os.path.join(a.build, "host", "vlmr")
    r = rig.Rig(binary=binary).start()
    kinds = ("client", "floor", "floor-world") if a.world else ("client", "floor")
    results = {kind: [] for kind in kinds}
    try:
        r.site.add_page(PAGE_PATH, PAGE % {"calls": a.calls},
                        headers={"Cross-Origin-Opener-Policy": "same-origin",
                                 "Cross-Origin-Embedder-Policy": "require-corp"})
        url = rig.SITE_URL + PAGE_PATH
        for i in range(a.runs):
            for kind in kinds:
                figures = one_run(r, kind, a.build, url)
                results[kind].append(figures)
                print(f"run {i + 1} {kind:11}  {figures['calls_per_s']:8.0f} calls/s  p50 {figures['p50_ms']:.3f} ms"
                      f"  p99 {figures['p99_ms']:.3f} ms  isolated={figures['isolated']}", flush=True)
    finally:
        r.close()

    med = {kind: {k: statistics.median(run[k] for run in runs) for k in ("calls_per_s", "p50_ms", "p99_ms")}
           for kind, runs in results.items()}
    print()
    print(f"{'':12}{'calls/s':>10}{'p50 ms':>10}{'p99 ms':>10}")
    for kind in kinds:
        m = med[kind]
        print(f"{kind:12}{m['calls_per_s']:10.0f}{m['p50_ms']:10.3f}{m['p99_ms']:10.3f}")
    ratio = med["client"]["calls_per_s"] / med["floor"]["calls_per_s"]
    print(f"client / floor calls/s: {ratio:.2f}x (target >= 0.95x), p99 "
          f"{med['client']['p99_ms'] / med['floor']['p99_ms']:.2f}x (target <= 1.20x)")
    if a.world:
        print(f"client / floor-world calls/s: {med['client']['calls_per_s'] / med['floor-world']['calls_per_s']:.2f}x, "
              f"p99 {med['client']['p99_ms'] / med['floor-world']['p99_ms']:.2f}x")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"runs": results, "medians": med, "ratio": ratio}, f, indent=2)


if __name__ == "__main__":
    main()
