// The stand-in's controller: a plain child window of the client's where the page would be, showing
// the document's title and address, taking focus and keys as the runtime's own window does.

#include <algorithm>

#include "engine.hpp"

namespace standin {

namespace {

// Puts a plain child window where the page would be, reports each change made through the
// controller to the test, and raises the client's handlers for zoom, focus and accelerator keys.
// The window finds its controller through its user data, a bare pointer that holds no reference,
// so Close clears it before destroying the window. The controller owns the view, and the view is
// told of the controller by attach until Close takes that back. After Close the setters and
// get_CoreWebView2 answer invalid_state, while Close itself may be called again.
constexpr wchar_t view_class[] = L"VlmrStandinView";
const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

HMODULE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

json rect_json(const RECT& r) {
  return {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}

// JSON has no pointer type, so window handles travel as plain numbers.
std::uint64_t handle_number(HWND window) {
  return reinterpret_cast<std::uintptr_t>(window);
}

bool key_down(int key) {
  // The high bit means held down. GetKeyState goes by the messages this thread has taken from its
  // queue, so the answer fits the key message being handled, not the keyboard at this instant.
  return (GetKeyState(key) & 0x8000) != 0;
}

LRESULT CALLBACK view_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null while CreateWindowExW is still sending its first messages, and again once Close has
  // cleared it, so each use below checks it.
  auto* owner = reinterpret_cast<controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      HBRUSH background = CreateSolidBrush(RGB(236, 240, 228));
      FillRect(dc, &area, background);
      DeleteObject(background);
      if (owner) {
        ICoreWebView2* view = nullptr;
        // Hands out a reference of its own, which is released after drawing. It fails once the
        // controller is closed, and then only the background is painted.
        if (SUCCEEDED(owner->get_CoreWebView2(&view)) && view) {
          auto* ours = static_cast<webview*>(view);
          const std::wstring text = ours->title() + L"\n" + ours->source() + L"\n(WebView2 stand-in)";
          SetBkMode(dc, TRANSPARENT);
          InflateRect(&area, -12, -12);
          DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_TOP | DT_NOPREFIX);
          view->Release();
        }
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Causes WM_SETFOCUS to be sent to this window if it did not have the focus, which is how a
      // click reaches focus_changed.
      SetFocus(window);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (owner) owner->focus_changed(message == WM_SETFOCUS);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // True means the key has been dealt with. Otherwise it goes on to DefWindowProcW, which
      // turns Alt+F4 into a close request.
      if (owner && owner->key(message, wparam, lparam)) return 0;
      break;
    case WM_DESTROY:
      // Reached with an owner when the window is destroyed from outside, for instance along with
      // its parent. On the way through Close the user data is already zero, so window_gone is not
      // called.
      if (owner) owner->window_gone();
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

controller::controller(com_ptr<webview> view, HWND parent) : view_(std::move(view)), parent_(parent) {
  // A static local, so the class is registered by the first controller and only once.
  static const ATOM registered = [] {
    WNDCLASSW klass{};
    klass.lpfnWndProc = view_procedure;
    klass.hInstance = this_module();
    klass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    klass.lpszClassName = view_class;
    return RegisterClassW(&klass);
  }();
  (void)registered;
  view_->attach(this);
  // Starts with no size: it is visible by style, but covers nothing until bounds are put.
  window_ = CreateWindowExW(0, view_class, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, 0, 0, 0, 0, parent,
                            nullptr, this_module(), nullptr);
  // Only from here on do window messages reach the controller; those sent during creation got the
  // default handling.
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  report({{"event", "controller"},
          {"webview", view_->id()},
          {"parent", handle_number(parent_)},
          {"window", handle_number(window_)}});
}

controller::~controller() {
  // A controller let go of without Close closes all the same.
  Close();
  report({{"event", "gone"}, {"object", "controller"}, {"webview", view_->id()}});
}

HRESULT controller::put_IsVisible(BOOL value) {
  if (closed_) return invalid_state;
  visible_ = value != FALSE;
  if (window_) ShowWindow(window_, visible_ ? SW_SHOWNA : SW_HIDE);
  report({{"event", "visible"}, {"webview", view_->id()}, {"value", visible_}});
  return S_OK;
}

// Turns edges into a position and a size: left 10, top 20, right 110, bottom 220 becomes 100 by
// 200 at (10, 20). The flags keep the stacking order and don't activate the window.
void controller::place() {
  if (window_)
    SetWindowPos(window_, nullptr, bounds_.left, bounds_.top, bounds_.right - bounds_.left,
                 bounds_.bottom - bounds_.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT controller::put_Bounds(RECT bounds) {
  if (closed_) return invalid_state;
  bounds_ = bounds;
  place();
  report({{"event", "bounds"}, {"webview", view_->id()}, {"bounds", rect_json(bounds_)}});
  return S_OK;
}

void controller::set_zoom(double zoom) {
  // The runtime's range.
  zoom = std::clamp(zoom, 0.25, 5.0);
  // Compared after clamping: asking for 8 when the zoom is already 5 changes nothing, so no
  // handler is called, though the report still goes out.
  const bool changed = zoom != zoom_;
  zoom_ = zoom;
  report({{"event", "zoom"}, {"webview", view_->id()}, {"value", zoom_}});
  if (changed)
    post(view_->ui(), [self = com_ptr<controller>(this)] {
      if (!self->closed_)
        self->zoom_changed_.raise([&](auto* handler) { handler->Invoke(self.get(), nullptr); });
    });
}

HRESULT controller::put_ZoomFactor(double zoom) {
  if (closed_) return invalid_state;
  // Written as a negation so that NaN is refused too: every ordered comparison with NaN is false,
  // and `zoom <= 0` would let it through to the clamp.
  if (!(zoom > 0)) return E_INVALIDARG;
  set_zoom(zoom);
  return S_OK;
}

HRESULT controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
  if (closed_) return invalid_state;
  // Checked before anything is stored, so a bad zoom leaves the bounds as they were.
  if (!(zoom > 0)) return E_INVALIDARG;
  bounds_ = bounds;
  place();
  report({{"event", "bounds"}, {"webview", view_->id()}, {"bounds", rect_json(bounds_)}});
  set_zoom(zoom);
  return S_OK;
}

HRESULT controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (closed_) return invalid_state;
  if (reason < COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ||
      reason > COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS)
    return E_INVALIDARG;
  report({{"event", "move_focus"}, {"webview", view_->id()}, {"reason", static_cast<int>(reason)}});
  // Comes after the report, so the test sees "move_focus" before the "focus" event that the focus
  // change brings about.
  if (window_) SetFocus(window_);
  return S_OK;
}

HRESULT controller::put_ParentWindow(HWND parent) {
  if (closed_) return invalid_state;
  // Refuses null as well, which SetParent would otherwise take as the desktop, moving the view out
  // of the client's window.
  if (!IsWindow(parent)) return E_INVALIDARG;
  parent_ = parent;
  if (window_) SetParent(window_, parent);
  report({{"event", "parent"}, {"webview", view_->id()}, {"parent", handle_number(parent_)}});
  return S_OK;
}

HRESULT controller::NotifyParentWindowPositionChanged() {
  if (closed_) return invalid_state;
  report({{"event", "parent_moved"}, {"webview", view_->id()}});
  return S_OK;
}

HRESULT controller::Close() {
  if (closed_) return S_OK;
  // Set before the teardown, so a call that comes back in while it is under way returns at once.
  closed_ = true;
  if (window_) {
    // Has to precede DestroyWindow, which sends WM_DESTROY, and WM_KILLFOCUS if the view had the
    // focus, before it returns. With the pointer gone, neither reaches this controller.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    window_ = nullptr;
  }
  zoom_changed_.clear();
  move_focus_requested_.clear();
  got_focus_.clear();
  lost_focus_.clear();
  accelerator_key_.clear();
  // The view forgets its controller first, and is then closed itself.
  view_->attach(nullptr);
  view_->close();
  return S_OK;
}

HRESULT controller::get_CoreWebView2(ICoreWebView2** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The out-parameter is null by now, so a caller that ignores the error doesn't pick up a stale
  // pointer. On success the caller owns the added reference.
  if (closed_) return invalid_state;
  *out = static_cast<ICoreWebView2*>(view_.get());
  (*out)->AddRef();
  return S_OK;
}

json controller::snapshot() const {
  // GetFocus knows only the calling thread's focus, so "focused" is meaningful only when asked on
  // the window's own thread.
  return {{"bounds", rect_json(bounds_)},
          {"visible", visible_},
          {"zoom", zoom_},
          {"parent", handle_number(parent_)},
          {"window", handle_number(window_)},
          {"focused", window_ != nullptr && GetFocus() == window_},
          {"closed", closed_}};
}

void controller::focus_changed(bool got) {
  report({{"event", "focus"}, {"webview", view_->id()}, {"got", got}});
  auto& list = got ? got_focus_ : lost_focus_;
  // Runs inside the window message, not posted as the zoom event is. Handlers get null for their
  // arguments.
  list.raise([&](auto* handler) { handler->Invoke(this, nullptr); });
}

// Returns whether the key stops here. A plain A maps to a character and is left alone at once; F5
// maps to none, and Ctrl+A has Ctrl held, so both go to the handlers. A key no handler takes goes
// to the view's own browser_key, but only for an ordinary key down.
bool controller::key(UINT message, WPARAM key, LPARAM lparam) {
  const bool control = key_down(VK_CONTROL), alt = key_down(VK_MENU), shift = key_down(VK_SHIFT);
  const auto vk = static_cast<UINT>(key);
  // The runtime's accelerators: a key with Ctrl or Alt held, or one that types no character.
  if (!control && !alt && MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) != 0) return false;
  // Pressing Ctrl alone would pass the test above, since Ctrl then counts as held; the modifiers
  // themselves are not accelerators.
  if (vk == VK_CONTROL || vk == VK_MENU || vk == VK_SHIFT) return false;
  const auto kind = message == WM_KEYDOWN      ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN
                    : message == WM_KEYUP      ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP
                    : message == WM_SYSKEYDOWN ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN
                                               : COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  auto args = com_ptr<accelerator_key_args>::adopt(
      new accelerator_key_args(kind, vk, static_cast<INT>(static_cast<std::uint32_t>(lparam))));
  // A handler may release the client's last reference or close the controller, and the members are
  // still used after the handlers have run.
  com_ptr<controller> keep(this);
  accelerator_key_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
  report({{"event", "accelerator_key"},
          {"webview", view_->id()},
          {"key", vk},
          {"kind", static_cast<int>(kind)},
          {"control", control},
          {"alt", alt},
          {"shift", shift},
          {"handled", args->handled()}});
  if (args->handled()) return true;
  // A handler closed the controller, so its window is gone and there is nothing left to pass the
  // key to.
  if (closed_) return true;
  if (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) view_->browser_key(vk, control, shift);
  // System keys the page leaves (Alt+F4) go on to the window's default handling.
  return kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
}

// Unpacks the lParam of the key message, which packs all six values into 32 bits. For 0xC03F0001
// the repeat count is 1, the scan code 0x3F, and the top two bits say that the key was down and is
// now released; the extended and menu bits are 0.
HRESULT STDMETHODCALLTYPE
accelerator_key_args::get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) {
  if (!status) return E_POINTER;
  const auto bits = static_cast<std::uint32_t>(lparam_);
  status->RepeatCount = bits & 0xFFFF;
  status->ScanCode = (bits >> 16) & 0xFF;
  status->IsExtendedKey = (bits >> 24) & 1;
  status->IsMenuKeyDown = (bits >> 29) & 1;
  status->WasKeyDown = (bits >> 30) & 1;
  status->IsKeyReleased = (bits >> 31) & 1;
  return S_OK;
}

}  // namespace standin
