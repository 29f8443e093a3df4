// The start page's greeting: sends the typed name to the host's `greet` command and shows the reply.

// The shell's global script object may be missing (the page opened in a plain browser); look it up
// at each call so a late bridge is still found.
function findInvoke() {
  const core = window.__VLMR__?.core;
  return typeof core?.invoke === "function" ? core.invoke.bind(core) : null;
}

// The version line comes from the host, so a page that shows it has really reached the app family.
async function showVersion() {
  const line = document.getElementById("app-version");
  const app = window.__VLMR__?.app;
  if (!line || typeof app?.getVersion !== "function") return;
  try {
    line.textContent = `Version ${await app.getVersion()}`;
  } catch (error) {
    line.textContent = `Version unknown: ${error?.message ?? error}`;
  }
}

function start() {
  showVersion();
  const input = document.getElementById("greet-input");
  const message = document.getElementById("greet-msg");
  const form = document.getElementById("greet-form");
  if (!input || !message || !form) return;

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const invoke = findInvoke();
    if (!invoke) {
      message.textContent = "The host is not reachable from this page.";
      return;
    }
    try {
      message.textContent = String(await invoke("greet", { name: input.value }));
    } catch (error) {
      message.textContent = `Greeting failed: ${error?.message ?? error}`;
    }
  });
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start, { once: true });
} else {
  start();
}
