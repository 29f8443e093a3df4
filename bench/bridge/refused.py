#!/usr/bin/python3
"""What one large call costs the client before it is answered: a page sends about 8 MiB of
`{"cmd": KEY, "args": {"j": [{}, {}, ...]}}` (2.79 million values) straight to the bridge, as any
page can, and the bench reads how much the UI process's peak memory rises (VmHWM, reset through
/proc/PID/clear_refs before each call) and how long the page waits for the answer.

  refused   KEY = plugin:window|close, which the permission table refuses: answered by its key
  allowed   KEY = greet, allowed for any page: refused by the message's size in values

    bench/bridge/refused.py [--build DIR] [--runs N]
"""

import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import rig  # noqa: E402

VALUES = 2_790_000

SEND = """
const text = '999999:{"cmd":' + JSON.stringify(%(key)s) + ',"args":{"j":[' + '{},'.repeat(%(values)d) + '{}]}}';
return await new Promise((resolve) => {
  const answered = (e) => {
    if (!e.detail.startsWith('999999:')) return;
    document.removeEventListener('vlmr:answer', answered);
    resolve({ms: performance.now() - start, bytes: text.length, answer: e.detail.slice(7, 120)});
  };
  document.addEventListener('vlmr:answer', answered);
  const start = performance.now();
  document.dispatchEvent(new CustomEvent('vlmr:call', {detail: text}));
});
"""


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.environ.get("VLMR_BUILD_DIR", os.path.join(ROOT, "build")))
    p.add_argument("--runs", type=int, default=5)
    a = p.parse_args()

    r = rig.Rig(binary=os.path.join(a.build, "host", "vlmr")).start()
    figures = {"refused": [], "allowed": []}
    try:
        client, _ = r.start_on_login()
        # The UI process: the client itself runs under nsenter.
        ui = next(pid for pid in rig.process_tree(client.pid) if rig.process_name(pid) == "vlmr")
        for i in range(a.runs):
            for kind, key in (("refused", "plugin:window|close"), ("allowed", "greet")):
                with open(f"/proc/{ui}/clear_refs", "w") as f:
                    f.write("5")  # the peak starts again from what is resident now
                before = status_kib(ui, "VmRSS")
                got = r.site.eval(SEND % {"key": repr(key), "values": VALUES}, match=rig.LOGIN_PATH, timeout=120)
                rise = (status_kib(ui, "VmHWM") - before) / 1024
                figures[kind].append((rise, got["ms"]))
                print(f"run {i + 1} {kind:8} {got['bytes'] / 2**20:.1f} MiB sent: peak +{rise:.1f} MiB, "
                      f"answered in {got['ms']:.1f} ms: {got['answer']}", flush=True)
    finally:
        r.close()
    print()
    for kind, runs in figures.items():
        print(f"{kind:8} median peak rise {statistics.median(x for x, _ in runs):.1f} MiB, "
              f"median answer {statistics.median(t for _, t in runs):.1f} ms")


if __name__ == "__main__":
    main()
