#pragma once

// The toolkit's dialogs as the dialog family shows them. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/dialog.hpp"

namespace shell::detail {

// What a page asks of a file chooser: the `options` object of open and save.
struct file_options {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  struct filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<filter> filters;
  bool multiple = false;
  bool directory = false;
  bool can_create_directories = true;
};

class dialog_toolkit {
 public:
  virtual ~dialog_toolkit() = default;

  // Shows a message dialog in a nested loop (pages keep running and painting). True only for OK.
  virtual bool run_message(const message_dialog& d) = 0;
  // Names an open dialog for `close`; numbers are never reused.
  using handle = std::uint64_t;

  // Shows a message dialog above the window labelled `parent` (none when empty) without waiting.
  virtual handle open_message(const message_dialog& d, std::string_view parent,
                              std::function<void(bool)> done) = 0;
  // Opens a file chooser; `done` gets a path, a list of paths or null when cancelled.
  virtual handle open_file_chooser(const file_options& o, bool save, std::string_view parent,
                                   std::function<void(result<nlohmann::json>)> done) = 0;
  // Dismisses one dialog as its close box would; its callback gets that result. Nothing when it
  // has closed already.
  virtual void close(handle h) = 0;
  // Every open dialog counts as dismissed: nested loops return and callbacks get their result;
  // whatever is left is destroyed.
  virtual void close_all() = 0;
};

// The service of dialog_service::create on toolkits `make` gives: the platform's
// (platform/services.hpp) in the program.
using dialog_toolkit_maker = std::function<std::unique_ptr<dialog_toolkit>(const app&)>;
std::unique_ptr<dialog_service> make_dialog_service(dialog_toolkit_maker make);

}  // namespace shell::detail
