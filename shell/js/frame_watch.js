// In an isolated world of every frame: reports what this frame asks of the player (announced by
// frame_guard.js), and the full screen or pointer this frame's own document took, with the frame's
// address and origin, which page code cannot change here. Reports only name this frame: page code
// can make one only for its own origin.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.__HANDLER__;
  const doc = document;
  const top = window === window.top ? '1' : '0';
  const report = (kind, detail) =>
    handler.postMessage(kind + '\n' + location.href + '\n' + self.origin + '\n' + detail);
  const KINDS = ['alert', 'confirm', 'prompt', 'print'];

  doc.addEventListener('__NAME__:ask', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const nl = detail.indexOf('\n');
    const kind = detail.slice(0, nl);
    if (nl < 0 || !KINDS.includes(kind)) return;
    report(kind, top + detail.slice(nl + 1, nl + 1 + __REPORTED_CHARS__));
  }, true);

  // The element is read here, never taken from the event: a page can send itself the event, not
  // the state.
  const isFrame = (element) => element instanceof HTMLIFrameElement || element instanceof HTMLFrameElement ||
    element instanceof HTMLObjectElement || element instanceof HTMLEmbedElement;
  const onFullscreen = () => {
    const element = doc.fullscreenElement || doc.webkitFullscreenElement;
    if (element) report('fullscreen', isFrame(element) ? 'frame' : 'own');
  };
  window.addEventListener('fullscreenchange', onFullscreen, true);
  window.addEventListener('webkitfullscreenchange', onFullscreen, true);
  doc.addEventListener('pointerlockchange', () => {
    if (doc.pointerLockElement) report('pointer', '');
  }, true);
})();
