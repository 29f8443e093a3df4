// The `positioner` page module: moves the page's window to a named place on its screen.
const invoke = __SHELL__.core.invoke;

const Position = Object.freeze({
  TopLeft: 0, TopRight: 1, BottomLeft: 2, BottomRight: 3, TopCenter: 4, BottomCenter: 5,
  LeftCenter: 6, RightCenter: 7, Center: 8, TrayLeft: 9, TrayBottomLeft: 10, TrayRight: 11,
  TrayBottomRight: 12, TrayCenter: 13, TrayBottomCenter: 14,
});

__SHELL__.core.attach('positioner', Object.freeze({
  Position,
  moveWindow: (position) => invoke('plugin:positioner|move_window', { position }),
}));
