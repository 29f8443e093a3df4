// The bridge's end inside the page on WebView2, which has no isolated script world: it runs in the
// page's own world, in the top document only, put there before any script of the document. It
// takes the page core's DOM events, as world.js does elsewhere, and posts them to the host with
// chrome.webview.postMessage; the engine tells the host which document sent each (the message's
// Source), so nothing here vouches for it. Answers come back as the engine's message events.
(() => {
  'use strict';
  if (window.top !== window) return;
  // Pages the permission table grants nothing get no bridge: not even its events are heard.
  const ORIGINS = __ORIGINS__;
  if (ORIGINS !== null && !ORIGINS.includes(self.origin)) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const send = webview.postMessage.bind(webview);
  const doc = document;
  const CustomEventCtor = CustomEvent;
  const dispatch = (type, detail) => doc.dispatchEvent(new CustomEventCtor(type, { detail }));
  const MAX_BYTES = __MAX_BYTES__;
  const LARGE = 65536;
  const HEAD = 4096;

  // Each message is numbered, from a random start of this document's own: an answer the engine
  // hands to a later document of the window matches nothing there.
  let nextMessage = 1 + Math.floor(Math.random() * 2 ** 40);
  const waiting = new Map();
  // One string, "<kind>\n<number>\n<body>"; the answer "<number>\n<1|0><text>".
  const post = (kind, body) =>
    new Promise((resolve, reject) => {
      const number = nextMessage++;
      waiting.set(number, { resolve, reject });
      try {
        send(kind + '\n' + number + '\n' + body);
      } catch (error) {
        waiting.delete(number);
        reject(error);
      }
    });
  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (typeof data !== 'string') return;
    const newline = data.indexOf('\n');
    const number = Number(data.slice(0, newline));
    const entry = waiting.get(number);
    if (newline <= 0 || !entry) return;
    waiting.delete(number);
    const text = data.slice(newline + 2);
    if (data[newline + 1] === '1') {
      entry.resolve(text);
    } else {
      entry.reject(new Error(text));
    }
  });

  // A call: detail is "<id>:<JSON envelope>", handed to the host as it is.
  doc.addEventListener('__NAME__:call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = detail.slice(0, colon);
    if (colon <= 0 || !/^[0-9]{1,16}$/.test(id)) return;
    const answer = (ok, text) => dispatch('__NAME__:answer', id + ':' + (ok ? '1' : '0') + text);
    if (detail.length - colon - 1 > MAX_BYTES) {
      answer(false, 'message too large: the limit is ' + MAX_BYTES + ' bytes');
      return;
    }
    const failed = (error) => answer(false, error && error.message !== undefined ? error.message : String(error));
    const call = () => post('call', detail).then((value) => answer(true, value), failed);
    // A large call asks first whether its key is allowed, with the start of its message alone.
    if (detail.length - colon - 1 > LARGE) {
      post('judge', detail.slice(colon + 1, colon + 1 + HEAD)).then(call, failed);
    } else {
      call();
    }
    if (!called) {
      called = true;
      fetchPushed();
    }
  });

  // Messages the host pushes wait on the host until this fetch takes them, one outstanding at a
  // time, from the document's first call on.
  let called = false;
  let fetching = false;
  const fetchPushed = () => {
    if (fetching) return;
    fetching = true;
    post('fetch', '').then(
      (value) => {
        fetching = false;
        if (typeof value === 'string' && value.length > 2) dispatch('__NAME__:push', value);
        fetchPushed();
      },
      () => {
        fetching = false;
      });
  };
  // The player's own clicks and keys in this document, which page code cannot make.
  const gesture = (event) => {
    if (event.isTrusted) post('gesture', '').catch(() => {});
  };
  for (const type of ['mousedown', 'click', 'keydown', 'touchend']) {
    window.addEventListener(type, gesture, { capture: true, passive: true });
  }
  window.addEventListener('pageshow', (event) => {
    if (event.persisted && called) fetchPushed();
  });
})();
