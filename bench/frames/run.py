#!/usr/bin/python3
"""Frames of an animated page: the client against the floor of its stack, with and without bridge
calls beside the animation.

A page of the stand-in site fills the window with a canvas and redraws all of it on every
requestAnimationFrame; after a second of warm-up it counts the frames it was given in 10 s and
reports them. With --load (the "+calls" rows) the page also makes 100 `greet` calls a second while
it animates:

  client  the client binary, unchanged: calls through __VLMR__.core.invoke
  floor   bench/bridge/vlmr_bench_bridge_floor: one WebKitWebView, calls answered by a bare
          script-message reply

Both windows are 600 x 430 (the client's login window; the page is not a client page, so it stays
that size). Runs are interleaved (client, floor, client+calls, floor+calls, ...) on one private
desktop from the e2e rig; the table gives medians and the client's ratio to the floor (target: at
least 0.98x the floor's frames, with and without calls).

    bench/frames/run.py [--build DIR] [--runs N] [--seconds S] [--json FILE]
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

PAGE_PATH = "/bench/frames.html"

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>frames bench</title><script src="/site.js"></script>
<style>html, body { margin: 0; height: 100%%; overflow: hidden; } canvas { display: block; }</style></head>
<body><canvas id="c"></canvas><script>
const SECONDS = %(seconds)f, CALLS_PER_S = Number(new URLSearchParams(location.search).get("calls") || 0);
const call = window.__VLMR__
  ? (name) => window.__VLMR__.core.invoke("greet", {name})
  : (name) => window.webkit.messageHandlers.floor.postMessage({cmd: "greet", args: {name}});
const canvas = document.getElementById("c"), g = canvas.getContext("2d");
let frames = 0;
function draw(t) {
  if (canvas.width !== innerWidth || canvas.height !== innerHeight) {
    canvas.width = innerWidth;
    canvas.height = innerHeight;
  }
  const w = canvas.width, h = canvas.height;
  g.fillStyle = `hsl(${(t / 20) %% 360}, 60%%, 50%%)`;
  g.fillRect(0, 0, w, h);
  for (let i = 0; i < 40; i++) {
    const a = t / 500 + i;
    g.fillStyle = `hsl(${(i * 37 + t / 10) %% 360}, 80%%, 60%%)`;
    g.beginPath();
    g.arc(w / 2 + Math.cos(a) * w / 3, h / 2 + Math.sin(a * 1.3) * h / 3, 20 + i, 0, 2 * Math.PI);
    g.fill();
  }
  frames++;
  requestAnimationFrame(draw);
}
requestAnimationFrame(draw);

async function run() {
  let answered = 0, failed = 0, timer = null;
  if (CALLS_PER_S > 0) {
    // Timers run late under load: each tick makes the calls that are due, so the rate holds.
    let n = 0;
    const t0 = performance.now();
    timer = setInterval(() => {
      const due = Math.floor((performance.now() - t0) * CALLS_PER_S / 1000);
      while (n < due) call("c" + n++).then(() => answered++, () => failed++);
    }, 1000 / CALLS_PER_S);
  }
  await new Promise((r) => setTimeout(r, 1000));
  const start = performance.now(), before = frames, calls_before = answered;
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const elapsed = (performance.now() - start) / 1000;
  const result = {frames: frames - before, fps: (frames - before) / elapsed,
                  calls: answered - calls_before, failed, width: canvas.width, height: canvas.height};
  if (timer) clearInterval(timer);
  return result;
}
addEventListener("load", () => run().then(
  (r) => vlmrSite.report("frames", r), (e) => vlmrSite.report("frames", {error: String(e)})));
</script></body></html>
"""


def one_run(r, kind, build, url, seconds):
    report = page_report(r, kind, build, url, "frames", 60 + seconds)
    return {k: report[k] for k in ("frames", "fps", "calls", "failed", "width", "height")}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.environ.get("VLMR_BUILD_DIR", os.path.join(ROOT, "build")))
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--seconds", type=float, default=10.0)
    p.add_argument("--json", help="write the raw figures here")
    a = p.parse_args()

    binary = os.path.join(a.build, "host", "vlmr")
    r = rig.Rig(binary=binary).start()
    kinds = [("client", 0), ("floor", 0), ("client", 100), ("floor", 100)]
    results = {f"{kind}{'+calls' if calls else ''}": [] for kind, calls in kinds}
    try:
        r.site.add_page(PAGE_PATH, PAGE % {"seconds": a.seconds})
        for i in range(a.runs):
            for kind, calls in kinds:
                name = f"{kind}{'+calls' if calls else ''}"
                figures = one_run(r, kind, a.build, f"{rig.SITE_URL}{PAGE_PATH}?calls={calls}", a.seconds)
                results[name].append(figures)
                print(f"run {i + 1} {name:12} {figures['frames']:5d} frames  {figures['fps']:5.1f} fps"
                      f"  {figures['calls']:5d} calls answered, {figures['failed']} failed"
                      f"  ({figures['width']}x{figures['height']})", flush=True)
    finally:
        r.close()

    med = {name: {k: statistics.median(run[k] for run in runs) for k in ("frames", "calls")}
           for name, runs in results.items()}
    print()
    print(f"{'':14}{'frames':>8}{'calls':>8}")
    for name, m in med.items():
        print(f"{name:14}{m['frames']:8.0f}{m['calls']:8.0f}")
    ratios = {suffix: med["client" + suffix]["frames"] / med["floor" + suffix]["frames"]
              for suffix in ("", "+calls")}
    print(f"client / floor frames: {ratios['']:.3f}x, with calls {ratios['+calls']:.3f}x (target >= 0.98x)")
    print(f"(medians of {a.runs} interleaved runs of {a.seconds:g} s)")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"runs": results, "medians": med, "ratios": ratios}, f, indent=2)


if __name__ == "__main__":
    main()
