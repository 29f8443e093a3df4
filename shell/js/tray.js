// The `tray` page module: tray icons the page shows, held by number (rid) like images and menus.
const core = __SHELL__.core;
const invoke = core.invoke;
const ridOf = (thing) => (thing !== null && typeof thing === 'object' ? thing.rid : thing);

class TrayIcon {
  constructor(rid, id) {
    this.rid = rid;
    this.id = id;
  }

  // options: {id, icon (image), menu, tooltip, title, showMenuOnLeftClick, action(event)}.
  static async new(options = {}) {
    const args = {};
    for (const key of ['id', 'tooltip', 'title', 'showMenuOnLeftClick'])
      if (options[key] !== undefined) args[key] = options[key];
    if (options.icon !== undefined) args.icon = ridOf(options.icon);
    if (options.menu !== undefined) args.menu = ridOf(options.menu);
    if (typeof options.action === 'function') args.handler = new core.Channel(options.action);
    const made = await invoke('plugin:tray|new', args);
    return new TrayIcon(made.rid, made.id);
  }

  static async getById(id) {
    const rid = await invoke('plugin:tray|get_by_id', { id });
    return rid === null ? null : new TrayIcon(rid, id);
  }

  static removeById(id) {
    return invoke('plugin:tray|remove_by_id', { id });
  }

  #call(command, args) {
    return invoke('plugin:tray|' + command, { rid: this.rid, ...args });
  }

  setIcon(icon) { return this.#call('set_icon', { icon: ridOf(icon) ?? null }); }
  setMenu(menu) { return this.#call('set_menu', { menu: ridOf(menu) ?? null }); }
  setTooltip(tooltip) { return this.#call('set_tooltip', { tooltip: tooltip ?? null }); }
  setTitle(title) { return this.#call('set_title', { title: title ?? null }); }
  setVisible(visible) { return this.#call('set_visible', { visible }); }
  setTempDirPath(path) { return this.#call('set_temp_dir_path', { path: path ?? null }); }
  setIconAsTemplate(asTemplate) { return this.#call('set_icon_as_template', { asTemplate }); }
  setShowMenuOnLeftClick(onLeft) { return this.#call('set_show_menu_on_left_click', { onLeft }); }
  close() { return invoke('plugin:resources|close', { rid: this.rid }); }
}

core.attach('tray', Object.freeze({ TrayIcon }));
