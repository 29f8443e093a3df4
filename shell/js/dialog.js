// The `dialog` page module, and the page's alert and confirm boxes shown as native dialogs.
// Runs with the global script object as `__SHELL__`.
const invoke = __SHELL__.core.invoke;
const freeze = Object.freeze;

// The options argument may be a text, which then is the title.
const optionsOf = (options) => (typeof options === 'string' ? { title: options } : options || {});
const text = (value) => (value === undefined || value === null ? undefined : String(value));

function question(command, okDefault, cancelDefault) {
  return (message, options) => {
    const o = optionsOf(options);
    return invoke('plugin:dialog|' + command, {
      message: String(message),
      title: text(o.title),
      kind: o.kind,
      okButtonLabel: text(o.okLabel) ?? okDefault,
      cancelButtonLabel: text(o.cancelLabel) ?? cancelDefault,
    });
  };
}

async function message(message, options) {
  const o = optionsOf(options);
  await invoke('plugin:dialog|message', {
    message: String(message),
    title: text(o.title),
    kind: o.kind,
    okButtonLabel: text(o.okLabel),
  });
}

function chooser(command) {
  return (options = {}) => {
    if (options !== null && typeof options === 'object') freeze(options);
    return invoke('plugin:dialog|' + command, { options });
  };
}

__SHELL__.core.attach('dialog', freeze({
  ask: question('ask', 'Yes', 'No'),
  confirm: question('confirm', 'Ok', 'Cancel'),
  message,
  open: chooser('open'),
  save: chooser('save'),
}));

// alert() returns at once, before the dialog closes; confirm() answers a promise, not the answer.
const boxText = (args) => (args.length === 0 || args[0] === undefined ? '' : String(args[0]));
// Both are the page's boxes to the host: they name the page and count against its dialogs.
window.alert = function alert(...args) {
  invoke('plugin:dialog|message', { message: boxText(args), box: true }).catch(() => {});
};
window.confirm = function confirm(...args) {
  return invoke('plugin:dialog|confirm', { message: boxText(args), box: true });
};
