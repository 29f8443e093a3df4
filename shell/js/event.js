// The `event` page module: events between pages and the host. A listener's handler gets
// {event, id, payload}.
const core = __SHELL__.core;
const invoke = core.invoke;

async function listen(event, handler, options) {
  const channel = new core.Channel(handler);
  const eventId = await invoke('plugin:event|listen', { event, target: options?.target, handler: channel });
  return () => {
    core.unregisterCallback(channel.id);
    return invoke('plugin:event|unlisten', { event, eventId });
  };
}

async function once(event, handler, options) {
  let unlisten = null;
  let done = false;
  unlisten = await listen(event, (message) => {
    if (done) return;
    done = true;
    if (unlisten) unlisten().catch(() => {});
    handler(message);
  }, options);
  if (done) unlisten().catch(() => {});
  return unlisten;
}

core.attach('event', Object.freeze({
  listen,
  once,
  emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
  emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload }),
  unlisten: (event, eventId) => invoke('plugin:event|unlisten', { event, eventId }),
}));
