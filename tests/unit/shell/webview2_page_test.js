// The bridge's end in the page on WebView2 (shell/js/webview2.js), run under node with a stand-in
// of the engine's chrome.webview: the page core's calls posted with their numbers, answers and
// pushed messages handed back as the core's events, nothing at all in a frame or in a document of
// an origin the table grants nothing.
// Usage: node webview2_page_test.js <path of webview2.js>

'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const source = fs.readFileSync(process.argv[2], 'utf8')
  .replaceAll('__ORIGINS__', '["https://www.korvane.com"]')
  .replaceAll('__NAME__', 'vlmr')
  .replaceAll('__MAX_BYTES__', '100000');

// A page as the script sees it: its document, its window and the engine's channel.
function page({ origin = 'https://www.korvane.com', frame = false } = {}) {
  const posted = [];
  const engine = new EventTarget();
  const document = new EventTarget();
  const events = [];
  for (const type of ['vlmr:answer', 'vlmr:push']) {
    document.addEventListener(type, (event) => events.push([type, event.detail]));
  }
  const window = new EventTarget();
  window.chrome = {
    webview: {
      postMessage: (message) => posted.push(message),
      addEventListener: (type, listener) => engine.addEventListener(type, listener),
    },
  };
  window.top = frame ? {} : window;
  const context = vm.createContext({ window, self: { origin }, document, CustomEvent, Map, Promise, Math, Number, Error, String });
  vm.runInContext(source, context);
  const call = (detail) => document.dispatchEvent(new CustomEvent('vlmr:call', { detail }));
  // The host's answer to a posted message.
  const answer = (message, ok, text) => {
    const number = message.split('\n')[1];
    const event = new Event('message');
    event.data = number + '\n' + (ok ? '1' : '0') + text;
    engine.dispatchEvent(event);
  };
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return { posted, events, call, answer, settle, window };
}

const tests = {
  async 'a call is posted with a number and its answer handed to the core'() {
    const p = page();
    p.call('1:{"cmd":"plugin:app|version","args":{}}');
    assert.equal(p.posted.length, 2, 'the call, then the first fetch');
    const [kind, number, body] = p.posted[0].split('\n');
    assert.equal(kind, 'call');
    assert.match(number, /^[0-9]{1,16}$/);
    assert.equal(body, '1:{"cmd":"plugin:app|version","args":{}}');
    assert.match(p.posted[1], /^fetch\n[0-9]+\n$/);
    p.answer(p.posted[0], true, '"1.2.5"');
    await p.settle();
    assert.deepEqual(p.events, [['vlmr:answer', '1:1"1.2.5"']]);

    p.call('2:{"cmd":"plugin:app|name","args":{}}');
    p.answer(p.posted[2], false, 'Command plugin:app|name not allowed by ACL');
    await p.settle();
    assert.deepEqual(p.events[1], ['vlmr:answer', '2:0Command plugin:app|name not allowed by ACL']);
    assert.equal(p.posted.length, 3, 'one fetch outstanding at a time');
  },

  async 'answers to no message of this document and answers given twice change nothing'() {
    const p = page();
    p.call('1:{"cmd":"x","args":{}}');
    p.answer('call\n99\n', true, '"not ours"');
    await p.settle();
    assert.deepEqual(p.events, []);
    p.answer(p.posted[0], true, '1');
    p.answer(p.posted[0], true, '2');
    await p.settle();
    assert.deepEqual(p.events, [['vlmr:answer', '1:11']]);
  },

  async 'pushed messages come with the fetch, which is asked again'() {
    const p = page();
    p.call('1:{"cmd":"x","args":{}}');
    p.answer(p.posted[1], true, '[{"c":1,"i":0,"p":"hi"}]');
    await p.settle();
    assert.deepEqual(p.events, [['vlmr:push', '[{"c":1,"i":0,"p":"hi"}]']]);
    assert.match(p.posted[2], /^fetch\n/);
    assert.notEqual(p.posted[2].split('\n')[1], p.posted[1].split('\n')[1]);
  },

  async 'a call too large is refused in the page, a large one asks for its key first'() {
    const p = page();
    p.call('1:' + 'x'.repeat(100001));
    await p.settle();
    assert.deepEqual(p.events, [['vlmr:answer', '1:0message too large: the limit is 100000 bytes']]);
    assert.deepEqual(p.posted, [], 'nothing reaches the host');

    const envelope = '{"cmd":"plugin:image|new","args":{"data":"' + 'y'.repeat(70000) + '"}}';
    p.call('2:' + envelope);
    const [kind, , head] = p.posted[0].split('\n');
    assert.equal(kind, 'judge');
    assert.equal(head, envelope.slice(0, 4096));
    assert.equal(p.posted.filter((m) => m.startsWith('call\n')).length, 0, 'the bulk waits for the verdict');
    p.answer(p.posted[0], true, '');
    await p.settle();
    assert.equal(p.posted.filter((m) => m.startsWith('call\n')).length, 1);
    // Refused by its key, it is never sent.
    p.call('3:' + envelope);
    p.answer(p.posted[p.posted.length - 1], false, 'Command plugin:image|new not allowed by ACL');
    await p.settle();
    assert.deepEqual(p.events[1], ['vlmr:answer', '3:0Command plugin:image|new not allowed by ACL']);
    assert.equal(p.posted.filter((m) => m.startsWith('call\n')).length, 1);
  },

  async 'frames and documents the table grants nothing have no bridge'() {
    for (const options of [{ frame: true }, { origin: 'https://evil.example' }]) {
      const p = page(options);
      p.call('1:{"cmd":"x","args":{}}');
      await p.settle();
      assert.deepEqual(p.posted, [], JSON.stringify(options));
      assert.deepEqual(p.events, [], JSON.stringify(options));
    }
  },

  async 'only the players own clicks count, and each document numbers from its own start'() {
    const p = page();
    p.window.dispatchEvent(new Event('click'));  // made by script: not trusted
    assert.deepEqual(p.posted, []);
    const q = page();
    p.call('1:{"cmd":"x","args":{}}');
    q.call('1:{"cmd":"x","args":{}}');
    assert.notEqual(p.posted[0].split('\n')[1], q.posted[0].split('\n')[1]);
  },
};

(async () => {
  let failed = 0;
  for (const [name, run] of Object.entries(tests)) {
    try {
      await run();
      console.log('ok - ' + name);
    } catch (error) {
      failed++;
      console.log('not ok - ' + name + '\n' + error.stack);
    }
  }
  process.exit(failed ? 1 : 0);
})();
