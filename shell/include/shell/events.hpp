#pragma once

#include <string>
#include <vector>

#include "shell/url.hpp"

namespace shell {

enum class window_event_kind {
  close_requested,
  destroyed,
  focused,
  unfocused,
  moved,
  resized,
  minimized,
  restored,
  fullscreen_changed,  // in or out of full screen, as the window manager reports it
  scale_changed,
  theme_changed,
  drag_drop,
};

class window_event {
 public:
  explicit window_event(window_event_kind kind) : kind_(kind) {}

  window_event_kind kind() const { return kind_; }
  // For a close request: keep the window open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

  // For drag_drop: the dropped paths.
  std::vector<std::string> paths;

 private:
  window_event_kind kind_;
  bool close_prevented_ = false;
};

enum class page_load_kind { started, finished };

struct page_load {
  page_load_kind kind;
  shell::url url;
};

}  // namespace shell
