// The `shell` page module, and the page's new-window links opened by the desktop's handler.
// Runs with the global script object as `__SHELL__`.
const core = __SHELL__.core;
const invoke = core.invoke;

// A small event emitter for commands and their output streams.
class EventEmitter {
  #listeners = new Map();

  on(event, listener) {
    if (!this.#listeners.has(event)) this.#listeners.set(event, []);
    this.#listeners.get(event).push({ listener, once: false });
    return this;
  }

  once(event, listener) {
    if (!this.#listeners.has(event)) this.#listeners.set(event, []);
    this.#listeners.get(event).push({ listener, once: true });
    return this;
  }

  off(event, listener) {
    const list = this.#listeners.get(event);
    if (list) this.#listeners.set(event, list.filter((l) => l.listener !== listener));
    return this;
  }

  removeAllListeners(event) {
    if (event === undefined) this.#listeners.clear();
    else this.#listeners.delete(event);
    return this;
  }

  emit(event, payload) {
    const list = this.#listeners.get(event);
    if (!list || list.length === 0) return false;
    this.#listeners.set(event, list.filter((l) => !l.once));
    for (const { listener } of list) listener(payload);
    return true;
  }
}

class Child {
  constructor(pid) {
    this.pid = pid;
  }

  write(data) {
    const buffer = typeof data === 'string' ? data : Array.from(data);
    return invoke('plugin:shell|stdin_write', { pid: this.pid, buffer });
  }

  kill() {
    return invoke('plugin:shell|kill', { cmd: 'killChild', pid: this.pid });
  }
}

class Command extends EventEmitter {
  constructor(program, args = [], options) {
    super();
    this.program = program;
    this.args = typeof args === 'string' ? [args] : args;
    this.options = options ?? {};
    this.stdout = new EventEmitter();
    this.stderr = new EventEmitter();
  }

  static create(program, args = [], options) {
    return new Command(program, args, options);
  }

  static sidecar(program, args = [], options) {
    const command = new Command(program, args, options);
    command.options.sidecar = true;
    return command;
  }

  async spawn() {
    const onEvent = new core.Channel((message) => {
      if (!message || typeof message !== 'object') return;
      switch (message.event) {
        case 'Error': this.emit('error', message.payload); break;
        case 'Terminated': this.emit('close', message.payload); break;
        case 'Stdout': this.stdout.emit('data', message.payload); break;
        case 'Stderr': this.stderr.emit('data', message.payload); break;
      }
    });
    const pid = await invoke('plugin:shell|spawn',
                             { program: this.program, args: this.args, options: this.options, onEvent });
    return new Child(pid);
  }

  execute() {
    return invoke('plugin:shell|execute', { program: this.program, args: this.args, options: this.options });
  }
}

core.attach('shell', Object.freeze({
  Command,
  Child,
  EventEmitter,
  open: (path, openWith) => invoke('plugin:shell|open', { path, with: openWith }),
}));

// Links meant for a new window go to the player's browser, mail or phone program instead.
const opened = /^(https?:\/\/|mailto:|tel:)/;
function onLinkClick(event) {
  const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
  const link = start ? start.closest('a') : null;
  if (!link) return;
  // An empty href resolves to the page itself; a click the page handled itself is left to it.
  const address = typeof link.href === 'string' && link.getAttribute('href') ? link.href : '';
  if (event.defaultPrevented || !address || !opened.test(address) || link.target !== '_blank') return;
  event.preventDefault();
  invoke('plugin:shell|open', { path: address }).catch(() => {});
}
function installLinks() {
  document.body.addEventListener('click', onLinkClick);
}
if (document.readyState === 'interactive' || document.readyState === 'complete') installLinks();
else document.addEventListener('DOMContentLoaded', installLinks);
