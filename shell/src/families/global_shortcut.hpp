#pragma once

// The ways hot keys reach the program, behind the global-shortcut service: X11 key grabs, the
// desktop's GlobalShortcuts portal, and keys of the program's own focused windows. The service
// keeps the registrations, the one-press-per-hold rule and the page commands; a backend only takes
// keys and says when one goes down or up. Everything here runs on the UI thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/global_shortcut.hpp"

namespace shell::detail {

struct key_binding {
  std::string name;  // canonical accelerator text: the registration's key
  shortcut keys;
  std::string text;         // as the registrant wrote it, for messages
  std::string description;  // what it does, for desktops that show it
};

struct key_failure {
  std::string name;
  std::string message;  // one line; a backend may give several keys the same message
  // Another program holds it (X11): the key then reaches this one nowhere, the focused window
  // included, until that program lets it go.
  bool taken = false;
};

// Where a backend delivers. Repeated downs while a key is held are the service's to drop.
class key_sink {
 public:
  virtual void key_down(const std::string& name) = 0;
  virtual void key_up(const std::string& name) = 0;

 protected:
  ~key_sink() = default;
};

using bind_done = std::function<void(std::vector<key_failure>)>;

class key_backend {
 public:
  virtual ~key_backend() = default;
  // Takes these keys. `done` runs exactly once with the keys not taken: before bind returns when
  // the backend knows at once (X11), later when the desktop replies (the portal). The others
  // deliver through the sink from then on.
  virtual void bind(std::vector<key_binding> keys, bind_done done) = 0;
  // Lets a key go; one not bound (or refused) is ignored.
  virtual void unbind(const std::string& name) = 0;
  // Whether keys are bound for the whole session at once (the portal): each change binds the set
  // again, which some desktops show the player, so keys that switch on and off stay out of it.
  virtual bool session_bound() const { return false; }
};

// Where the service gets its two backends: the platform's (platform/services.hpp) in the program.
struct key_backend_makers {
  std::function<result<std::unique_ptr<key_backend>>(app&, key_sink&)> global;
  std::function<std::unique_ptr<key_backend>(app&, key_sink&)> window;
};

// The service of global_shortcut_service::create on the given backends.
std::unique_ptr<global_shortcut_service> make_global_shortcut_service(global_shortcut_options options,
                                                                      key_backend_makers backends);

}  // namespace shell::detail
