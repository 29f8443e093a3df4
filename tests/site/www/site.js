// Stand-in site helper, included by every page: reports what the page sees to the server, runs the
// scripts a test queues for it, and offers small probes (context menu, tone).
(() => {
  if (window.vlmrSite) return;
  const instance = Math.random().toString(36).slice(2, 10);
  const frame = window === window.top ? "top" : "child";
  // As the page's first script sees it, before anything could change it.
  const darkAtStart = matchMedia("(prefers-color-scheme: dark)").matches;

  function safe(value) {
    try {
      JSON.stringify(value);
      return value === undefined ? null : value;
    } catch (e) {
      return String(value);
    }
  }

  // text/plain keeps the request "simple": no CORS preflight from other origins and sandboxed frames.
  function report(event, data) {
    const body = Object.assign({event, page: location.href, frame, instance, title: document.title}, data || {});
    try {
      return fetch("/report", {method: "POST", body: JSON.stringify(body), keepalive: true,
                               headers: {"Content-Type": "text/plain"}}).catch(() => {});
    } catch (e) {
      return Promise.resolve();
    }
  }

  // Scripts from the test: the body of an async function, `return` gives the reported value.
  async function run(command) {
    try {
      const body = new Function("site", "return (async () => {\n" + command.js + "\n})();");
      const value = await body(window.vlmrSite);
      report("result", {cmd: command.id, ok: true, value: safe(value)});
    } catch (e) {
      report("result", {cmd: command.id, ok: false, error: String((e && e.message) || e)});
    }
  }

  async function poll() {
    for (;;) {
      let commands;
      try {
        const r = await fetch("/poll?frame=" + frame + "&instance=" + instance + "&href=" +
                              encodeURIComponent(location.href), {cache: "no-store"});
        commands = await r.json();
      } catch (e) {
        await new Promise((resolve) => setTimeout(resolve, 1000));
        continue;
      }
      if (commands.length) fetch("/ack?ids=" + commands.map((c) => c.id).join(","), {cache: "no-store"}).catch(() => {});
      for (const c of commands) run(c);
    }
  }

  // Reported after the event has finished its way, so a listener added later than ours still counts.
  document.addEventListener("contextmenu", (e) => {
    setTimeout(() => report("contextmenu", {defaultPrevented: e.defaultPrevented}), 0);
  }, true);

  function tone(freq = 440, gain = 0.5) {
    const ctx = new AudioContext();
    const osc = ctx.createOscillator();
    const level = ctx.createGain();
    osc.frequency.value = freq;
    level.gain.value = gain;
    osc.connect(level).connect(ctx.destination);
    osc.start();
    ctx.onstatechange = () => report("audio", {state: ctx.state});
    // Autoplay rules hold the context until a user gesture: a real click or key press resumes it.
    const resume = () => ctx.resume();
    document.addEventListener("click", resume, true);
    document.addEventListener("keydown", resume, true);
    report("audio", {state: ctx.state});
    window.vlmrSite.audio = ctx;
    return ctx.state;
  }

  // A sandboxed frame (opaque origin) may not read its cookies at all.
  function cookies() {
    try {
      return document.cookie;
    } catch (e) {
      return null;
    }
  }

  window.vlmrSite = {report, tone, instance, frame};
  window.addEventListener("load", () => {
    report("load", {cookie: cookies(), origin: self.origin, referrer: document.referrer, userAgent: navigator.userAgent,
                    visibility: document.visibilityState, width: innerWidth, height: innerHeight, darkAtStart});
    poll();
  });
})();
