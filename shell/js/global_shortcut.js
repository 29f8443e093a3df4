// The `globalShortcut` page module: system-wide hot keys whose presses reach a page callback as
// {shortcut, id, state: "Pressed" | "Released"}. Runs with the global script object as `__SHELL__`.
const core = __SHELL__.core;
const invoke = core.invoke;
const listOf = (shortcuts) => (Array.isArray(shortcuts) ? shortcuts : [shortcuts]);

core.attach('globalShortcut', Object.freeze({
  isRegistered: (shortcut) => invoke('plugin:global-shortcut|is_registered', { shortcut }),
  register: (shortcuts, handler) =>
    invoke('plugin:global-shortcut|register', { shortcuts: listOf(shortcuts), handler: new core.Channel(handler) }),
  unregister: (shortcuts) => invoke('plugin:global-shortcut|unregister', { shortcuts: listOf(shortcuts) }),
  unregisterAll: () => invoke('plugin:global-shortcut|unregister_all'),
}));
