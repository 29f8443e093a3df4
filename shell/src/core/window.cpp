// shell::window: each method finds its window by label on the UI thread, once, and runs the
// backend's operation on it (platform/window.hpp). Called elsewhere it is posted there; every
// method but with_webview waits for what it returns.

#include "shell/window.hpp"

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/app_state.hpp"
#include "platform/window.hpp"
#include "shell/app.hpp"

namespace shell {

namespace {

using platform::native_window;

std::unexpected<error> window_gone(const std::string& label) {
  return fail(error_kind::not_found, "window " + label + " not found");
}

// The window, or why there is none. UI thread.
result<native_window*> look_up(detail::app_state& s, const std::string& label) {
  SHELL_ASSERT_UI(s);
  // Tested before the search, so that a caller can tell an application that is not running
  // (unavailable) from a window that is gone (not_found).
  if (!s.native) return fail(error_kind::unavailable, "the application is not running");
  auto* w = platform::find_window(s, label);
  if (!w) return window_gone(label);
  return w;
}

// The task owns copies of app, label and fn, and the shared pointer keeps the state alive for as
// long as the task exists. The look-up is part of the task: a window that closes between the call
// and the task's turn gives not_found instead of a dangling pointer. std::function needs a
// copyable target, so fn must be copyable too.
template <class T, class F>
result<T> on_window(const std::shared_ptr<detail::app_state>& app, const std::string& label, F fn) {
  std::function<result<T>()> task = [app, label, fn = std::move(fn)]() -> result<T> {
    auto w = look_up(*app, label);
    if (!w) return std::unexpected(std::move(w).error());
    return fn(**w);
  };
  return detail::run_on_ui<T>(*app, std::move(task));
}

// What an operation returns: a result's value, or the plain value of one that cannot fail.
template <class A>
struct answer_of {
  using type = A;
};
// Unwraps one layer, so result<bool> and plain bool both give bool; without it on_window would
// return a result inside a result.
template <class T>
struct answer_of<result<T>> {
  using type = T;
};

// A query or change that takes the window alone.
template <auto op>
auto on_window(const std::shared_ptr<detail::app_state>& app, const std::string& label) {
  using T = typename answer_of<std::invoke_result_t<decltype(op), native_window&>>::type;
  // The lambda's declared return type wraps a plain value into a result<T> and passes a result on
  // as it is. Calls choose this overload by giving a function, as in on_window<platform::show>,
  // and the other by giving a type, as in on_window<void>.
  return on_window<T>(app, label, [](native_window& w) -> result<T> { return op(w); });
}

}  // namespace

// Stores the label without a check: whether such a window exists is found out anew by each call.
window::window(std::shared_ptr<detail::app_state> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

app window::app() const {
  return detail::app_of(app_);
}

result<void> window::show() const {
  return on_window<platform::show>(app_, label_);
}
result<void> window::hide() const {
  return on_window<platform::hide>(app_, label_);
}
result<void> window::set_focus() const {
  return on_window<platform::set_focus>(app_, label_);
}
// The flag is a second argument, which the one-function form cannot pass, so a lambda carries it
// by value.
result<void> window::set_fullscreen(bool on) const {
  return on_window<void>(app_, label_, [on](native_window& w) { return platform::set_fullscreen(w, on); });
}
result<void> window::maximize() const {
  return on_window<platform::maximize>(app_, label_);
}
result<void> window::unmaximize() const {
  return on_window<platform::unmaximize>(app_, label_);
}
result<void> window::minimize() const {
  return on_window<platform::minimize>(app_, label_);
}
result<void> window::unminimize() const {
  return on_window<platform::unminimize>(app_, label_);
}
result<void> window::set_maximizable(bool on) const {
  return on_window<void>(app_, label_, [on](native_window& w) { return platform::set_maximizable(w, on); });
}
result<void> window::set_resizable(bool on) const {
  return on_window<void>(app_, label_, [on](native_window& w) { return platform::set_resizable(w, on); });
}
// The title is capped and copied into the task before posting, so the task never refers to the
// caller's view.
result<void> window::set_title(std::string_view title) const {
  return on_window<void>(app_, label_, [t = std::string(capped_title(title))](native_window& w) {
    return platform::set_title(w, t);
  });
}

// The result tells whether the window could be asked, and the bool inside is its answer. Testing
// the result alone does not read the bool: a hidden window gives a successful result that holds
// false.
result<bool> window::is_visible() const {
  return on_window<platform::is_visible>(app_, label_);
}
result<bool> window::is_fullscreen() const {
  return on_window<platform::is_fullscreen>(app_, label_);
}
result<bool> window::is_maximizable() const {
  return on_window<platform::is_maximizable>(app_, label_);
}
result<bool> window::is_maximized() const {
  return on_window<platform::is_maximized>(app_, label_);
}
result<bool> window::is_minimized() const {
  return on_window<platform::is_minimized>(app_, label_);
}
result<bool> window::is_resizable() const {
  return on_window<platform::is_resizable>(app_, label_);
}
result<bool> window::is_focused() const {
  return on_window<platform::is_focused>(app_, label_);
}
result<bool> window::is_decorated() const {
  return on_window<platform::is_decorated>(app_, label_);
}
result<bool> window::is_closable() const {
  return on_window<platform::is_closable>(app_, label_);
}
result<bool> window::is_minimizable() const {
  return on_window<platform::is_minimizable>(app_, label_);
}
result<std::string> window::title() const {
  return on_window<platform::title>(app_, label_);
}

result<monitor> window::current_monitor() const {
  return on_window<platform::current_monitor>(app_, label_);
}
result<size> window::outer_size() const {
  return on_window<platform::outer_size>(app_, label_);
}
result<size> window::inner_size() const {
  return on_window<platform::inner_size>(app_, label_);
}
result<point> window::outer_position() const {
  return on_window<platform::outer_position>(app_, label_);
}
result<point> window::inner_position() const {
  return on_window<platform::inner_position>(app_, label_);
}
result<void> window::set_outer_position(point p) const {
  return on_window<void>(app_, label_, [p](native_window& w) { return platform::set_outer_position(w, p); });
}
result<double> window::scale_factor() const {
  return on_window<platform::scale_factor>(app_, label_);
}
result<bool> window::is_dark() const {
  return on_window<platform::is_dark>(app_, label_);
}

result<void> window::eval(std::string_view script) const {
  return on_window<void>(app_, label_,
                         [s = std::string(script)](native_window& w) { return platform::run_script(w, s); });
}

// The script tests for a held lock first, so it does nothing in a page that has not locked the
// pointer.
result<void> window::release_pointer() const {
  return on_window<void>(app_, label_, [](native_window& w) {
    return platform::run_script(w, "if (document.pointerLockElement) document.exitPointerLock();");
  });
}

// On the UI thread fn runs before this returns, and a missing window is reported as not_found.
// From another thread success means only that fn was queued, so whatever fn captures must stay
// valid until it runs.
result<void> window::with_webview(std::function<void(native_webview&)> fn) const {
  auto run = [app = app_, label = label_, fn = std::move(fn)]() -> result<void> {
    auto w = look_up(*app, label);
    if (!w) return std::unexpected(std::move(w).error());
    fn(platform::webview(**w));
    return {};
  };
  if (app_->on_ui_thread()) return run();
  // Posted without waiting: a gone window then fails where no one hears it, as it would later.
  if (!platform::post_to_ui(*app_, [run = std::move(run)] { (void)run(); }))
    return fail(error_kind::unavailable, "the event loop has ended");
  return {};
}

result<std::string> window::url() const {
  return on_window<platform::url>(app_, label_);
}

namespace detail {

// The lambda borrows s and the characters behind label, which relies on run_on_ui waiting for the
// task. Failing to get an answer counts as no window.
bool window_exists(app_state& s, std::string_view label) {
  auto found = run_on_ui<bool>(s, [&s, label]() -> result<bool> {
    SHELL_ASSERT_UI(s);
    return s.native && platform::find_window(s, label);
  });
  return found.value_or(false);
}

}  // namespace detail

}  // namespace shell
