// The bridge's end inside the page, in a script world of its own that page scripts cannot reach.
// It runs in the top frame only, so frames inside the page have no bridge at all. Page code asks
// through DOM events on the document; this script adds the document's own address and origin,
// which page code cannot change here, and posts the call to the host. Answers and pushed messages
// go back as DOM events.
(() => {
  'use strict';
  // Pages the permission table grants nothing get no bridge: not even its events are heard.
  const ORIGINS = __ORIGINS__;
  if (ORIGINS !== null && !ORIGINS.includes(self.origin)) return;
  const handler = window.webkit.messageHandlers.__HANDLER__;
  // One string, "<kind>\n<href>\n<origin>\n<body>": an address or origin never holds a line feed.
  const post = (kind, body) => handler.postMessage(kind + '\n' + location.href + '\n' + self.origin + '\n' + body);
  const doc = document;
  const CustomEventCtor = CustomEvent;
  const dispatch = (type, detail) => doc.dispatchEvent(new CustomEventCtor(type, { detail }));
  const MAX_BYTES = __MAX_BYTES__;
  // Above this many characters a call is judged by its key before it is sent; the key is within
  // the first HEAD characters of any message the page core writes.
  const LARGE = 65536;
  const HEAD = 4096;

  // A call: detail is "<id>:<JSON envelope>", handed to the host as it is; the host reads the
  // number and the command key first, and decodes the rest only for a call it allows.
  doc.addEventListener('__NAME__:call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = detail.slice(0, colon);
    if (colon <= 0 || !/^[0-9]{1,16}$/.test(id)) return;
    const answer = (ok, text) => dispatch('__NAME__:answer', id + ':' + (ok ? '1' : '0') + text);
    // Counted in UTF-16 units; three bytes each at most, so this only refuses what the host would.
    if (detail.length - colon - 1 > MAX_BYTES) {
      answer(false, 'message too large: the limit is ' + MAX_BYTES + ' bytes');
      return;
    }
    const failed = (error) => answer(false, error && error.message !== undefined ? error.message : String(error));
    const send = () => post('call', detail).then((value) => answer(true, value), failed);
    // A large call asks first whether its key is allowed, with the start of its message alone, so
    // that a refused one never carries its bulk to the host.
    if (detail.length - colon - 1 > LARGE) {
      post('judge', detail.slice(colon + 1, colon + 1 + HEAD)).then(send, failed);
    } else {
      send();
    }
    // The host pushes only to channels and listeners a call registered: a page that never calls
    // costs the host nothing, not even a waiting fetch.
    if (!called) {
      called = true;
      fetchPushed();
    }
  });

  // Messages the host pushes (channel messages, events) wait on the host until this fetch takes
  // them; the answer goes to this document only. One fetch is outstanding at a time, from the
  // document's first call on.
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
        // The host ended this document's delivery (it navigated away or was judged stale).
        fetching = false;
      });
  };
  // The player's own clicks and keys in this document, which frames inside it never see and page
  // code cannot make: the host lets them, and only them, take the window to another site, start
  // a mail or phone program, or download from elsewhere.
  const gesture = (event) => {
    if (event.isTrusted) post('gesture', '').catch(() => {});
  };
  for (const type of ['mousedown', 'click', 'keydown', 'touchend']) {
    window.addEventListener(type, gesture, { capture: true, passive: true });
  }

  // A page restored from the back-forward cache is a new document to the host.
  window.addEventListener('pageshow', (event) => {
    if (event.persisted && called) fetchPushed();
  });
})();
