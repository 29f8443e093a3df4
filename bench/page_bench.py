"""What the page benchmarks share: one contender on a bench page, and the page's report."""

import os

import rig


def page_report(r, kind, build, url, event, timeout):
    """Runs the client (from its login page, as a player reaches a page), the bare floor or the floor
    with its handler in an isolated world ("floor-world") on `url` and returns what the page reports
    as `event`; a report with an error ends the bench."""
    r.site.mark()
    if kind == "client":
        c = r.start_client()
        try:
            r.site.wait_load(rig.LOGIN_PATH, timeout=60)
            r.navigate(url, match=rig.LOGIN_PATH)
            report = r.site.wait_report({"event": event}, timeout=timeout)
        finally:
            c.stop()
            r.clients.remove(c)
    else:
        floor = os.path.join(build, "bench", "bridge", "vlmr_bench_bridge_floor")
        argv = [floor, "--world", url] if kind == "floor-world" else [floor, url]
        p = r.spawn(argv, kind, env={}, in_namespace=True)
        try:
            report = r.site.wait_report({"event": event}, timeout=timeout)
        finally:
            p.stop()
            r.procs.remove(p)
    if "error" in report:
        raise RuntimeError(f"{kind}: {report['error']}")
    return report
