// In the page's own world of every frame, before the page's scripts: each alert, confirm and
// prompt is announced to this frame's watcher (frame_watch.js) just before the engine is asked, so
// the host knows which frame asks; a print is only announced, and the host prints. The engine's functions are reached only through these; a
// request that arrives unannounced came some other way and is refused.
(() => {
  'use strict';
  const win = window;
  const doc = document;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventCtor = CustomEvent;
  const StringCtor = String;
  const slice = String.prototype.slice;
  const charCodeAt = String.prototype.charCodeAt;
  const defineProperty = Object.defineProperty;
  const LIMIT = __REPORTED_CHARS__;

  // The start of the message, never ending in half a character.
  const head = (text) => {
    if (text.length <= LIMIT) return text;
    let cut = LIMIT;
    const last = apply(charCodeAt, text, [cut - 1]);
    if (last >= 0xd800 && last <= 0xdbff) --cut;
    return apply(slice, text, [0, cut]);
  };
  const announce = (kind, text) =>
    apply(dispatch, doc, [new CustomEventCtor('__NAME__:ask', { detail: kind + '\n' + head(text) })]);

  // Texts are made before the announcement, so that nothing the page hands over runs between it
  // and the engine's request.
  const asText = (value, fallback) => (value === undefined ? fallback : StringCtor(value));
  const wrappers = {
    alert(message) {
      const text = arguments.length === 0 ? '' : StringCtor(message);
      announce('alert', text);
      return apply(native.alert, win, [text]);
    },
    confirm(message) {
      const text = asText(message, '');
      announce('confirm', text);
      return apply(native.confirm, win, [text]);
    },
    prompt(message, value) {
      const text = asText(message, '');
      const initial = asText(value, '');
      announce('prompt', text);
      return apply(native.prompt, win, [text, initial]);
    },
    // The host prints the page for a frame it lets print, without the engine's print.
    print() {
      announce('print', '');
    },
  };
  const native = {};
  for (const name of ['alert', 'confirm', 'prompt', 'print']) {
    native[name] = win[name];
    if (typeof native[name] !== 'function') continue;
    // Writable, so that the page's own replacements (the shell's alert and confirm boxes) still
    // work; never configurable, so that nothing brings the engine's function back.
    defineProperty(win, name, { value: wrappers[name], writable: true, enumerable: true, configurable: false });
  }
})();
