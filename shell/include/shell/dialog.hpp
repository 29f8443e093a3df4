#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace shell {

enum class message_kind { info, warning, error };

struct message_dialog {
  std::string title;
  std::string message;
  message_kind kind = message_kind::info;
  std::optional<std::string> ok_label;      // none: the toolkit's own confirming button
  std::optional<std::string> cancel_label;  // none: a single button
};

// Native message dialogs, with no owner window; texts and labels are shown literally. Also answers
// the "dialog" command family: pages' dialogs are shown one at a time, above the calling window.
class dialog_service : public service {
 public:
  static std::unique_ptr<dialog_service> create();

  std::string_view name() const override { return "dialog"; }

  // Shows the dialog and waits until it is closed. True only for the OK button; false for the
  // other button and for any other dismissal. Any thread: on the UI thread it runs a nested loop
  // (the page keeps running and painting); from a worker it is shown by the UI thread while the
  // worker waits.
  virtual bool blocking_show(const message_dialog& d) = 0;
  // Shows the dialog without waiting; `done` runs on the UI thread with the player's choice. Any thread.
  virtual void show(const message_dialog& d, std::function<void(bool)> done) = 0;
};

}  // namespace shell
