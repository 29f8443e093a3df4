// The `menu` page module: menus the page builds, shown in its tray icons or popped up in the window.
// The host makes entries from descriptions ({text, id, enabled, accelerator, action}, with `kind`
// "check", "icon", "submenu" or "predefined" for the others) given to Menu.new, append, prepend and
// insert; the page then holds every menu and entry by number (rid) through the objects below.
const core = __SHELL__.core;
const invoke = core.invoke;

// Actions of entries by their id; picks reach the page through the menu's channel.
const actions = new Map();
let nextId = 1;

// `owned` collects the ids whose actions go when the menu is closed.
function describe(item, owned) {
  if (item instanceof MenuItemBase) return item.rid;
  if (item === null || typeof item !== 'object') return item;
  const out = { ...item };
  if (typeof out.action === 'function') {
    if (out.id === undefined) out.id = '__NAME__-' + nextId++;
    actions.set(String(out.id), out.action);
    if (owned) owned.push(String(out.id));
  }
  delete out.action;
  if (out.icon !== undefined && out.icon !== null && typeof out.icon === 'object') out.icon = out.icon.rid;
  if (Array.isArray(out.items)) out.items = out.items.map((entry) => describe(entry, owned));
  return out;
}

const onPick = (message) => {
  const action = message && actions.get(String(message.id));
  if (action) action(String(message.id));
};

const call = (command, args) => invoke('plugin:menu|' + command, args);

class MenuItemBase {
  constructor(rid, id, kind) {
    this.rid = rid;
    this.id = id;
    this.kind = kind;
  }

  close() {
    return invoke('plugin:resources|close', { rid: this.rid });
  }

  toJSON() {
    return this.rid;
  }
}

class MenuItem extends MenuItemBase {
  text() { return call('text', { rid: this.rid, kind: this.kind }); }
  setText(text) { return call('set_text', { rid: this.rid, kind: this.kind, text }); }
  isEnabled() { return call('is_enabled', { rid: this.rid, kind: this.kind }); }
  setEnabled(enabled) { return call('set_enabled', { rid: this.rid, kind: this.kind, enabled }); }
  setAccelerator(accelerator) { return call('set_accelerator', { rid: this.rid, kind: this.kind, accelerator }); }
}

class CheckMenuItem extends MenuItem {
  isChecked() { return call('is_checked', { rid: this.rid, kind: this.kind }); }
  setChecked(checked) { return call('set_checked', { rid: this.rid, kind: this.kind, checked }); }
}

class IconMenuItem extends MenuItem {
  setIcon(icon) { return call('set_icon', { rid: this.rid, kind: this.kind, icon: icon?.rid ?? icon ?? null }); }
}

class PredefinedMenuItem extends MenuItemBase {}

const wrap = (entry) => {
  if (!entry) return null;
  const make = { check: CheckMenuItem, icon: IconMenuItem, submenu: Submenu, predefined: PredefinedMenuItem,
                 menu: Menu }[entry.kind] ?? MenuItem;
  return new make(entry.rid, entry.id, entry.kind);
};

// What menus and submenus share: their entries.
const Entries = (Base) => class extends Base {
  append(items) { return call('append', { rid: this.rid, kind: this.kind, items: [items].flat().map(describe) }); }
  prepend(items) { return call('prepend', { rid: this.rid, kind: this.kind, items: [items].flat().map(describe) }); }
  insert(items, position) {
    return call('insert', { rid: this.rid, kind: this.kind, items: [items].flat().map(describe), position });
  }
  remove(item) { return call('remove', { rid: this.rid, kind: this.kind, item: item?.rid ?? item }); }
  removeAt(position) { return call('remove_at', { rid: this.rid, kind: this.kind, position }).then(wrap); }
  items() { return call('items', { rid: this.rid, kind: this.kind }).then((list) => list.map(wrap)); }
  get(id) { return call('get', { rid: this.rid, kind: this.kind, id }).then(wrap); }
};

class Submenu extends Entries(MenuItem) {
  setAsWindowsMenuForNSApp() { return call('set_as_windows_menu_for_nsapp', { rid: this.rid }); }
  setAsHelpMenuForNSApp() { return call('set_as_help_menu_for_nsapp', { rid: this.rid }); }
}

class Menu extends Entries(MenuItemBase) {
  #owned = [];

  static async new(options = {}) {
    const args = { handler: new core.Channel(onPick) };
    const owned = [];
    if (options.id !== undefined) args.id = options.id;
    if (options.items !== undefined) args.items = options.items.map((entry) => describe(entry, owned));
    const made = await call('new', args);
    const menu = new Menu(made.rid, made.id, 'menu');
    menu.#owned = owned;
    return menu;
  }

  append(items) { return super.append([items].flat().map((entry) => describe(entry, this.#owned))); }
  prepend(items) { return super.prepend([items].flat().map((entry) => describe(entry, this.#owned))); }
  insert(items, position) {
    return super.insert([items].flat().map((entry) => describe(entry, this.#owned)), position);
  }

  close() {
    for (const id of this.#owned) actions.delete(id);
    this.#owned = [];
    return super.close();
  }

  static async default() {
    const made = await call('create_default', { handler: new core.Channel(onPick) });
    return new Menu(made.rid, made.id, 'menu');
  }

  // at: {x, y} in the window's logical pixels; the pointer's place when left out.
  popup(at) { return call('popup', { rid: this.rid, kind: this.kind, at: at ?? null }); }
  setAsAppMenu() { return call('set_as_app_menu', { rid: this.rid }); }
  setAsWindowMenu() { return call('set_as_window_menu', { rid: this.rid }); }
}

core.attach('menu', Object.freeze({ Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem }));
