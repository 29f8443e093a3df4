// Notifications on Win32 as balloons of the notification area. Each notification has an icon of
// its own there while its balloon shows, so what the shell reports of a balloon (by the icon's
// id) always names the notification it belongs to; a new one replaces the one showing.

#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>

#include "platform/services.hpp"
#include "win32/tray.hpp"

namespace shell::detail {

namespace {

using win32::notify_window;

class balloon_notifications final : public notification_bus {
 public:
  balloon_notifications(std::string app_name, events on)
      : app_name_(std::move(app_name)), on_(std::move(on)) {}
  ~balloon_notifications() override { stop(); }

  void send(const notification_text& n, std::function<void(result<std::uint32_t>)> done) override {
    if (stopped_) return done(fail(error_kind::unavailable, "the notification service has stopped"));
    if (!window_) {
      auto opened = notify_window::open();
      if (!opened) return done(fail(error_kind::unavailable, opened.error().message));
      window_ = std::move(*opened);
      picture_ = win32::notify_icon_of({});
    }
    if (showing_) end(showing_);
    const UINT id = window_->next_id();
    window_->add(
        {.on_event = [this, id](UINT event, point) { on_balloon(id, event); }, .on_taskbar_restart = {}});

    NOTIFYICONDATAW data = base(id);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_INFO;
    data.uCallbackMessage = win32::notify_callback;
    data.hIcon = picture_;
    win32::copy_field(data.szTip, app_name_);
    // A balloon without text is no balloon: a title alone is shown as its text.
    const std::string& text = !n.body.empty() ? n.body : !n.title.empty() ? n.title : blank;
    win32::copy_field(data.szInfo, text);
    win32::copy_field(data.szInfoTitle, n.body.empty() ? std::string() : n.title);
    data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
      window_->remove(id);
      return done(
          fail(error_kind::unavailable, "the notification was not shown: no taskbar took its balloon"));
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    showing_ = id;
    window_->later([done = std::move(done), id] { done(id); });
  }

  void close(std::uint32_t id) override {
    if (stopped_ || id == 0 || id != showing_) return;
    end(showing_);
  }

  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    if (showing_) remove_icon(std::exchange(showing_, 0));
    window_.reset();  // and with it whatever it had yet to report
    if (picture_) DestroyIcon(std::exchange(picture_, nullptr));
  }

 private:
  static inline const std::string blank = " ";

  NOTIFYICONDATAW base(UINT id) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_->hwnd();
    data.uID = id;
    return data;
  }

  void remove_icon(UINT id) {
    auto data = base(id);
    Shell_NotifyIconW(NIM_DELETE, &data);
    window_->remove(id);
  }

  // The balloon goes, and the service says so from the loop, as a server's signal would come.
  void end(UINT id) {
    showing_ = 0;
    remove_icon(id);
    window_->later([this, id] {
      if (on_.closed) on_.closed(id);
    });
  }

  void on_balloon(UINT id, UINT event) {
    if (id != showing_) return;
    switch (event) {
      case NIN_BALLOONUSERCLICK:
        // A click on the balloon is its default action; then it is gone.
        showing_ = 0;
        remove_icon(id);
        if (on_.action) on_.action(id, "default");
        if (on_.closed) on_.closed(id);
        break;
      case NIN_BALLOONTIMEOUT:  // its time ran out, or the player closed it
      case NIN_BALLOONHIDE:
        showing_ = 0;
        remove_icon(id);
        if (on_.closed) on_.closed(id);
        break;
      default:
        break;
    }
  }

  std::string app_name_;
  events on_;
  bool stopped_ = false;
  std::unique_ptr<notify_window> window_;  // opened with the first notification
  HICON picture_ = nullptr;
  UINT showing_ = 0;  // the notification whose balloon shows; 0 for none
};

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::unique_ptr<notification_bus> make_notification_bus(std::string app_name, std::string,
                                                        notification_bus::events on) {
  return std::make_unique<balloon_notifications>(std::move(app_name), std::move(on));
}

}  // namespace shell::platform
