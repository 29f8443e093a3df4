// The `app` page module: facts about the application.
const invoke = __SHELL__.core.invoke;

__SHELL__.core.attach('app', Object.freeze({
  getName: () => invoke('plugin:app|name'),
  getVersion: () => invoke('plugin:app|version'),
  getShellVersion: () => invoke('plugin:app|shell_version'),
  show: () => invoke('plugin:app|show'),
  hide: () => invoke('plugin:app|hide'),
  defaultWindowIcon: () => invoke('plugin:app|default_window_icon'),
}));
