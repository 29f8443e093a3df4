// The page side of the command bridge, run first in every top-level page in the page's own world.
// It is wrapped by the shell together with the page modules:
//
//   (function () { 'use strict'; const __SHELL_CONFIG__ = {global, label, path: {sep, delimiter}};
//     <this file>  <each module, as __SHELL__.core.load(name, function (__SHELL__) { ... })>  })();
//
// Module scripts (the shell's own and each service's page_script()) get the global script object as
// their `__SHELL__` parameter and add themselves with `__SHELL__.core.attach(name, module)`. They use:
//   __SHELL__.core.invoke(cmd, args = {}, options) -> Promise of the host's answer; a refusal rejects
//       it with the host's error text.
//   new __SHELL__.core.Channel(handler) -> a page channel; pass it as an argument and the host's
//       messages reach `handler` in the order they were sent.
//   __SHELL__.core.transformCallback(fn, once) / unregisterCallback(id) -> numbered page callbacks.

const __SHELL__ = {};
(() => {
  const doc = document;
  const CustomEventCtor = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;

  let nextCall = 1;
  const pending = new Map();
  let nextCallback = 1;
  const callbacks = new Map();

  function transformCallback(callback, once = false) {
    const id = nextCallback++;
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      if (typeof callback === 'function') return callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // A page channel. The host numbers its messages from 0; they are handed on in that order, early
  // arrivals held back until the gap before them is filled.
  class Channel {
    #onmessage = () => {};
    #next = 0;
    #held = new Map();

    constructor(onmessage) {
      defineProperty(this, 'id', {
        value: transformCallback((message) => this.#receive(message)),
        enumerable: true,
      });
      if (typeof onmessage === 'function') this.#onmessage = onmessage;
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    get onmessage() {
      return this.#onmessage;
    }

    #receive({ index, message }) {
      if (!Number.isInteger(index) || index < this.#next) return;  // a repeat
      if (index !== this.#next) {
        this.#held.set(index, message);
        return;
      }
      this.#deliver(message);
      while (this.#held.has(this.#next)) {
        const next = this.#held.get(this.#next);
        this.#held.delete(this.#next);
        this.#deliver(next);
      }
    }

    #deliver(message) {
      this.#next++;
      try {
        this.#onmessage(message);
      } catch (error) {
        console.error(error);
      }
    }

    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  // A page's own tests may answer its calls themselves (the `mocks` module).
  let mockHandler = null;
  function mock(handler) {
    mockHandler = typeof handler === 'function' ? handler : null;
  }

  function invoke(cmd, args = {}, options) {
    if (mockHandler) {
      const handler = mockHandler;
      return new Promise((resolve) => resolve(handler(cmd, args, options)));
    }
    return new Promise((resolve, reject) => {
      // The command key first: the host judges a call by it before it reads the arguments.
      // Options are the page module's own; the host takes none.
      let body;
      try {
        body = stringify({ cmd, args });
      } catch (error) {
        reject(String(error));
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      doc.dispatchEvent(new CustomEventCtor('__NAME__:call', { detail: id + ':' + body }));
    });
  }

  // "<id>:1<JSON value>" or "<id>:0<error text>".
  doc.addEventListener('__NAME__:answer', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const text = detail.slice(colon + 2);
    if (detail[colon + 1] !== '1') {
      call.reject(text);
      return;
    }
    let value;
    try {
      value = text === '' ? undefined : parse(text);
    } catch (error) {
      call.reject(String(error));
      return;
    }
    call.resolve(value);
  });

  // A batch of pushed channel messages: [{c: channel, i: index, p: payload}].
  doc.addEventListener('__NAME__:push', (event) => {
    let batch;
    try {
      batch = parse(event.detail);
    } catch {
      return;
    }
    if (!Array.isArray(batch)) return;
    for (const item of batch) {
      if (item && typeof item.c === 'number') {
        const callback = callbacks.get(item.c);
        if (callback) callback({ index: item.i, message: item.p });
      }
    }
  });

  // Runs a module script once per document, whether it came with the page or was added later.
  const loaded = new Set();
  function load(name, module) {
    if (loaded.has(name)) return;
    loaded.add(name);
    try {
      module(__SHELL__);
    } catch (error) {
      console.error(error);
    }
  }

  function attach(name, module) {
    defineProperty(__SHELL__, name, { value: module, enumerable: true, writable: false, configurable: false });
  }

  attach('core', freeze({ invoke, Channel, transformCallback, unregisterCallback, attach, load, mock,
                          label: __SHELL_CONFIG__.label }));
  if (__SHELL_CONFIG__.global) {
    defineProperty(window, '__GLOBAL__', { value: __SHELL__, enumerable: false, writable: false, configurable: false });
  }
})();
