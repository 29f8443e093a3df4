// The `window` page module: the window that shows this page, its monitors and the cursor. Also the
// drag-region behaviour every page gets.
const core = __SHELL__.core;
const invoke = core.invoke;

const { PhysicalSize, PhysicalPosition } = __SHELL__.dpi;

const toSize = (s) => new PhysicalSize(s.width, s.height);
const toPosition = (p) => new PhysicalPosition(p.x, p.y);
const toMonitor = (m) =>
  m && { name: m.name, position: toPosition(m.position), size: toSize(m.size), scaleFactor: m.scaleFactor };

class Window {
  constructor(label) {
    this.label = label;
  }
  #call(command, args = {}) {
    return invoke('plugin:window|' + command, { label: this.label, ...args });
  }

  // Queries.
  scaleFactor() { return this.#call('scale_factor'); }
  innerPosition() { return this.#call('inner_position').then(toPosition); }
  outerPosition() { return this.#call('outer_position').then(toPosition); }
  innerSize() { return this.#call('inner_size').then(toSize); }
  outerSize() { return this.#call('outer_size').then(toSize); }
  isFullscreen() { return this.#call('is_fullscreen'); }
  isMinimized() { return this.#call('is_minimized'); }
  isMaximized() { return this.#call('is_maximized'); }
  isFocused() { return this.#call('is_focused'); }
  isDecorated() { return this.#call('is_decorated'); }
  isResizable() { return this.#call('is_resizable'); }
  isMaximizable() { return this.#call('is_maximizable'); }
  isMinimizable() { return this.#call('is_minimizable'); }
  isClosable() { return this.#call('is_closable'); }
  isVisible() { return this.#call('is_visible'); }
  title() { return this.#call('title'); }
  theme() { return this.#call('theme'); }

  // Changes. The permission table decides which of these a page may use.
  setTitle(title) { return this.#call('set_title', { value: title }); }
  internalToggleMaximize() { return this.#call('internal_toggle_maximize'); }
  toggleMaximize() { return this.#call('toggle_maximize'); }
  center() { return this.#call('center'); }
  requestUserAttention(type) { return this.#call('request_user_attention', { value: type ?? null }); }
  setResizable(value) { return this.#call('set_resizable', { value }); }
  setMaximizable(value) { return this.#call('set_maximizable', { value }); }
  setMinimizable(value) { return this.#call('set_minimizable', { value }); }
  setClosable(value) { return this.#call('set_closable', { value }); }
  maximize() { return this.#call('maximize'); }
  unmaximize() { return this.#call('unmaximize'); }
  minimize() { return this.#call('minimize'); }
  unminimize() { return this.#call('unminimize'); }
  show() { return this.#call('show'); }
  hide() { return this.#call('hide'); }
  close() { return this.#call('close'); }
  destroy() { return this.#call('destroy'); }
  setDecorations(value) { return this.#call('set_decorations', { value }); }
  setShadow(value) { return this.#call('set_shadow', { value }); }
  setAlwaysOnTop(value) { return this.#call('set_always_on_top', { value }); }
  setAlwaysOnBottom(value) { return this.#call('set_always_on_bottom', { value }); }
  setContentProtected(value) { return this.#call('set_content_protected', { value }); }
  setSize(value) { return this.#call('set_size', { value }); }
  setMinSize(value) { return this.#call('set_min_size', { value: value ?? null }); }
  setMaxSize(value) { return this.#call('set_max_size', { value: value ?? null }); }
  setPosition(value) { return this.#call('set_position', { value }); }
  setFullscreen(value) { return this.#call('set_fullscreen', { value }); }
  setFocus() { return this.#call('set_focus'); }
  setIcon(value) { return this.#call('set_icon', { value }); }
  setSkipTaskbar(value) { return this.#call('set_skip_taskbar', { value }); }
  setCursorGrab(value) { return this.#call('set_cursor_grab', { value }); }
  setCursorVisible(value) { return this.#call('set_cursor_visible', { value }); }
  setCursorIcon(value) { return this.#call('set_cursor_icon', { value }); }
  setCursorPosition(value) { return this.#call('set_cursor_position', { value }); }
  setIgnoreCursorEvents(value) { return this.#call('set_ignore_cursor_events', { value }); }
  setProgressBar(value) { return this.#call('set_progress_bar', { value }); }
  startDragging() { return this.#call('start_dragging'); }
}

const current = new Window(core.label);

core.attach('window', Object.freeze({
  Window,
  PhysicalSize,
  PhysicalPosition,
  getCurrentWindow: () => current,
  getAllWindows: () => [current],
  availableMonitors: () => invoke('plugin:window|available_monitors').then((list) => list.map(toMonitor)),
  currentMonitor: () => invoke('plugin:window|current_monitor').then(toMonitor),
  primaryMonitor: () => invoke('plugin:window|primary_monitor').then(toMonitor),
  monitorFromPoint: (x, y) => invoke('plugin:window|monitor_from_point', { x, y }).then(toMonitor),
  cursorPosition: () => invoke('plugin:window|cursor_position').then(toPosition),
}));

// Drag regions: a primary-button press on an element carrying the attribute asks the host to move
// the window (first click) or to toggle maximize (second click of a double click).
document.addEventListener('mousedown', (event) => {
  const target = event.target;
  if (!(target instanceof Element) || !target.hasAttribute('data-__NAME__-drag-region')) return;
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  invoke('plugin:window|' + command, { label: current.label }).catch(() => {});
});
