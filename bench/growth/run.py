#!/usr/bin/python3
"""Growth of the client over a long session: the stand-in client page (is_client=1) loaded over and
over, every load alternating a reload and a navigation, each load making page resources (menus with
items, event listeners with an event emitted to them, images) and dropping none of them itself.

The bench serves the site's client page with a workload script added, lets a few warm-up loads run
(caches fill on the first loads), reads the memory, lets the rest of the loads run, waits for the
client to settle and reads it again. It reports the UI process's own RSS (the client binary) and
RSS summed over its whole process tree (web and network processes included), before and after, and
what the page's calls answered (a page-made cap that fills up shows as refused calls).

    bench/growth/run.py [--build DIR] [--loads 1000] [--warmup 20] [--json FILE]

Each load on the client page holds the UI thread about two seconds (the page-load handling waits a
second at load start and at load finish), so 1000 loads take about 40 minutes.
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import rig  # noqa: E402

CLIENT_PAGE = "/vlmr/client/game.php"
WORKLOAD = r"""
<script>
(async () => {
  const total = __TOTAL__, pauseAt = __PAUSE__;
  const core = window.__VLMR__ && window.__VLMR__.core;
  const k = Number(sessionStorage.getItem('growth') || 0) + 1;
  sessionStorage.setItem('growth', String(k));
  const counts = {ok: 0, refused: 0, heard: 0, error: ''};
  const call = async (key, args) => {
    try { const v = await core.invoke(key, args); counts.ok++; return v; }
    catch (e) { counts.refused++; counts.error = String(e).slice(0, 120); return null; }
  };
  if (core) {
    const rgba = new Array(64 * 64 * 4).fill(0).map((_, i) => (i * 7 + k) & 255);
    for (let m = 0; m < 4; m++) {
      const items = [];
      for (let i = 0; i < 8; i++) items.push({id: `l${k}-m${m}-i${i}`, text: `Entry ${m}.${i} of load ${k}`});
      await call('plugin:menu|new', {items});
    }
    for (let i = 0; i < 4; i++) await call('plugin:image|new', {width: 64, height: 64, rgba});
    for (let i = 0; i < 3; i++)
      await call('plugin:event|listen', {event: 'growth', handler: new core.Channel(() => { counts.heard++; })});
    await call('plugin:event|emit', {event: 'growth', payload: {load: k, text: 'x'.repeat(1000)}});
    await new Promise(r => setTimeout(r, 50));
  }
  const report = {event: 'growth', load: k, ...counts, bridge: !!core};
  await fetch('/report', {method: 'POST', body: JSON.stringify(report)}).catch(() => {});
  if (k >= total || k === pauseAt) return;
  // Odd loads reload, even ones navigate to a new address of the same page.
  if (k % 2) location.reload();
  else location.href = location.pathname + '?is_client=1&domain=s12&n=' + k;
})();
</script>
"""


def ui_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def snapshot(pid):
    tree = rig.memory_of_tree(pid)
    return {"ui_rss_mib": ui_rss_kib(pid) / 1024, "tree_rss_mib": tree["rss"] / 1024,
            "tree_pss_mib": tree["pss"] / 1024, "processes": len(tree["processes"])}


def wait_for_load(r, load, timeout):
    return r.site.wait_report(lambda item: item.get("event") == "growth" and item.get("load") == load,
                              timeout=timeout)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.environ.get("VLMR_BUILD_DIR") or os.path.join(ROOT, "build"))
    p.add_argument("--client", help="client binary (default: BUILD/host/vlmr)")
    p.add_argument("--loads", type=int, default=1000)
    p.add_argument("--warmup", type=int, default=20)
    p.add_argument("--settle", type=float, default=5.0, help="seconds before each reading")
    p.add_argument("--json", help="also write the figures to this file")
    a = p.parse_args()
    binary = a.client or os.path.join(a.build, "host", "vlmr")

    with open(os.path.join(ROOT, "tests", "site", "www", "vlmr", "client", "game.php"), encoding="utf-8") as f:
        page = f.read()
    script = WORKLOAD.replace("__TOTAL__", str(a.loads)).replace("__PAUSE__", str(a.warmup))
    page = page.replace("</body>", script + "</body>")

    r = rig.Rig(binary=binary).start()
    try:
        r.site.add_page(CLIENT_PAGE, page)
        client = r.start_client()
        client.window()
        r.site.wait_load(rig.LOGIN_PATH, timeout=60)
        started = time.monotonic()
        r.login()
        first = wait_for_load(r, a.warmup, timeout=60 + 10 * a.warmup)
        time.sleep(a.settle)
        before = snapshot(client.pid)
        print(f"after {a.warmup} loads: {json.dumps(before)}  (page: {first})", flush=True)

        r.site.eval("setTimeout(() => location.reload(), 50); return true;", match="is_client=1")
        last = wait_for_load(r, a.loads, timeout=60 + 10 * a.loads)
        elapsed = time.monotonic() - started
        time.sleep(a.settle)
        if not client.alive():
            raise RuntimeError(f"the client ended: {client.stderr()[-800:]!r}")
        after = snapshot(client.pid)
        refused = sum(item.get("refused", 0) for item in r.site.reports() if item.get("event") == "growth")
        print(f"after {a.loads} loads: {json.dumps(after)}  (page: {last})", flush=True)
        result = {"loads": a.loads, "warmup": a.warmup, "seconds": round(elapsed), "before": before,
                  "after": after, "ui_growth_mib": round(after["ui_rss_mib"] - before["ui_rss_mib"], 1),
                  "tree_growth_mib": round(after["tree_rss_mib"] - before["tree_rss_mib"], 1),
                  "refused_calls": refused}
        print(json.dumps(result, indent=2))
        verdict = "within" if result["ui_growth_mib"] <= 5 else "OVER"
        print(f"UI process grew {result['ui_growth_mib']} MiB over {a.loads - a.warmup} loads: {verdict} "
              f"the 5 MiB target")
        if a.json:
            with open(a.json, "w") as f:
                json.dump(result, f, indent=2)
    finally:
        r.close()


if __name__ == "__main__":
    main()
