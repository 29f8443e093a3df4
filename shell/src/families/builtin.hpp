#pragma once

// The shell's own families of one application, made with it and gone with it. Each keeps what the
// application's pages made through it (images, listeners, menus and tray icons), so two
// applications in one process share nothing; the router finds them by name.

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "bridge/documents.hpp"
#include "families/event.hpp"
#include "families/image.hpp"
#include "families/page_menus.hpp"
#include "families/resources.hpp"
#include "shell/app.hpp"

namespace shell::detail {

struct app_state;
class link_budget;

// Families that keep nothing of their own: their commands read the application and its windows.
class app_family final : public family {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(invocation& inv) override;
};

class window_family final : public family {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(invocation& inv) override;
};

class path_family final : public family {
 public:
  std::string_view name() const override { return "path"; }
  bool handle(invocation& inv) override;
};

class webview_family final : public family {
 public:
  std::string_view name() const override { return "webview"; }
  bool handle(invocation& inv) override;
};

class builtin_families {
 public:
  // `documents` is the application's table of what its pages made, which outlives the families.
  explicit builtin_families(document_table& documents);
  ~builtin_families();
  builtin_families(const builtin_families&) = delete;
  builtin_families& operator=(const builtin_families&) = delete;

  // The family named exactly `name`, or null. Any thread.
  family* find(std::string_view name) const;

  image_family& images() { return image_; }
  event_family& events() { return event_; }
  page_menus::page_state& page_menus() { return menu_.pages(); }
  // Not a family's: the links this application's pages open with the desktop's handlers (the
  // shell service's open, a mail link they navigate to), running and of late. The handlers' ends
  // share it, as they may come after the application has gone. UI thread.
  const std::shared_ptr<link_budget>& links() const { return links_; }

 private:
  resource_numbers numbers_;  // images, menus, menu items and tray icons share them
  app_family app_;
  window_family window_;
  path_family path_;
  event_family event_;
  image_family image_;
  menu_family menu_;
  tray_family tray_;
  resources_family resources_;
  webview_family webview_;
  std::shared_ptr<link_budget> links_;
  std::array<std::pair<std::string_view, family*>, 9> by_name_;  // sorted by name
};

// The families of the application `s`, made on its first use of them. Any thread.
builtin_families& families_of(app_state& s);

}  // namespace shell::detail
