// The `webview` and `webviewWindow` page modules: the page's own webview, which fills its window.
const core = __SHELL__.core;
const invoke = core.invoke;

class Webview {
  constructor(label) {
    this.label = label;
  }

  position() {
    return invoke('plugin:webview|webview_position', { label: this.label });
  }

  size() {
    return invoke('plugin:webview|webview_size', { label: this.label });
  }

  toggleDevtools() {
    return invoke('plugin:webview|internal_toggle_devtools', { label: this.label });
  }
}

const current = new Webview(core.label);

core.attach('webview', Object.freeze({
  Webview,
  getCurrentWebview: () => current,
  getAllWebviews: () => [current],
}));

// The window and its webview as one object: the window's methods with the webview's added.
function WebviewWindow(label) {
  const win = new __SHELL__.window.Window(label);
  const view = new Webview(label);
  win.position = () => view.position();
  win.size = () => view.size();
  win.toggleDevtools = () => view.toggleDevtools();
  return win;
}

const currentBoth = WebviewWindow(core.label);

core.attach('webviewWindow', Object.freeze({
  WebviewWindow,
  getCurrentWebviewWindow: () => currentBoth,
  getAllWebviewWindows: () => [currentBoth],
}));
