// The "dialog" family: message dialogs and file choosers for pages, shown one at a time above the
// calling window, and message dialogs for the application.
//
// Thread contract: the toolkit is touched only on the UI thread. blocking_show and show may be
// called from any thread; page commands arriving elsewhere are moved to the UI thread.

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bridge/encoding.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "families/dialog.hpp"
#include "platform/services.hpp"
#include "shell/dialog.hpp"
#include "web/service_scripts.hpp"

namespace shell {

namespace {

using detail::deferred;
using detail::dialog_toolkit;
using detail::file_options;
using detail::reply;

// A page can ask for dialogs in a loop (alert() is not awaited): show them one at a time and refuse
// beyond a bound instead of filling the screen.
constexpr std::size_t max_waiting_page_dialogs = 16;
// Each text a page hands a dialog: far beyond a title, a label or a long message.
constexpr std::size_t max_text_bytes = 64 * 1024;
constexpr std::size_t max_filters = 64;
constexpr std::size_t max_extensions = 64;

// Sets a promise exactly once; false when dropped unset (the loop ended before the dialog ran).
class answer_once {
 public:
  answer_once() = default;
  answer_once(const answer_once&) = delete;
  answer_once& operator=(const answer_once&) = delete;
  ~answer_once() { set(false); }
  std::future<bool> future() { return promise_.get_future(); }
  void set(bool value) {
    if (set_) return;
    set_ = true;
    promise_.set_value(value);
  }

 private:
  std::promise<bool> promise_;
  bool set_ = false;
};

std::unexpected<error> bad_arg(const invocation& inv, std::string_view name, std::string_view why) {
  return fail(error_kind::invalid_argument, invalid_argument(inv.key(), name, why));
}

// Checks shared by every text a page hands to the toolkit: C strings end at NUL, and it wants UTF-8.
result<std::string> usable_text(const invocation& inv, std::string_view name, std::string text) {
  if (text.size() > max_text_bytes)
    return bad_arg(inv, name, "is longer than " + std::to_string(max_text_bytes) + " bytes (64 KiB)");
  if (text.find('\0') != std::string::npos) return bad_arg(inv, name, "contains a NUL character");
  if (!detail::valid_utf8(text)) return bad_arg(inv, name, "is not valid UTF-8");
  return text;
}

result<std::optional<std::string>> optional_text(const invocation& inv, std::string_view name) {
  auto v = inv.optional_string_arg(name);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::string>{};
  auto t = usable_text(inv, name, std::move(**v));
  if (!t) return std::unexpected(t.error());
  return std::optional<std::string>(std::move(*t));
}

result<file_options> read_file_options(const invocation& inv) {
  const auto& args = inv.args();
  file_options out;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_object()) return bad_arg(inv, "options", "expected an object");
  const auto& o = *it;
  auto bad = [&](const std::string& why) { return bad_arg(inv, "options", why); };
  auto text_field = [&](const char* name, std::optional<std::string>& dest) -> result<void> {
    auto f = o.find(name);
    if (f == o.end() || f->is_null()) return {};
    if (!f->is_string()) return bad(std::string("\"") + name + "\" must be a text");
    auto t = usable_text(inv, std::string("options.") + name, f->get<std::string>());
    if (!t) return std::unexpected(t.error());
    dest = std::move(*t);
    return {};
  };
  auto bool_field = [&](const char* name, bool& dest) -> result<void> {
    auto f = o.find(name);
    if (f == o.end() || f->is_null()) return {};
    if (!f->is_boolean()) return bad(std::string("\"") + name + "\" must be true or false");
    dest = f->get<bool>();
    return {};
  };
  if (auto r = text_field("title", out.title); !r) return std::unexpected(r.error());
  if (auto r = text_field("defaultPath", out.default_path); !r) return std::unexpected(r.error());
  if (auto r = bool_field("multiple", out.multiple); !r) return std::unexpected(r.error());
  if (auto r = bool_field("directory", out.directory); !r) return std::unexpected(r.error());
  if (auto r = bool_field("canCreateDirectories", out.can_create_directories); !r)
    return std::unexpected(r.error());

  auto f = o.find("filters");
  if (f == o.end() || f->is_null()) return out;
  if (!f->is_array()) return bad("\"filters\" must be a list");
  if (f->size() > max_filters) return bad("more than " + std::to_string(max_filters) + " filters");
  for (const auto& entry : *f) {
    if (!entry.is_object()) return bad("each filter must be an object with \"name\" and \"extensions\"");
    auto name = entry.find("name");
    auto exts = entry.find("extensions");
    if (name == entry.end() || !name->is_string()) return bad("a filter's \"name\" must be a text");
    if (exts == entry.end() || !exts->is_array()) return bad("a filter's \"extensions\" must be a list");
    if (exts->size() > max_extensions)
      return bad("more than " + std::to_string(max_extensions) + " extensions");
    file_options::filter filter;
    auto n = usable_text(inv, "options.filters.name", name->get<std::string>());
    if (!n) return std::unexpected(n.error());
    filter.name = std::move(*n);
    for (const auto& e : *exts) {
      if (!e.is_string()) return bad("a filter's extensions must be texts");
      auto ext = usable_text(inv, "options.filters.extensions", e.get<std::string>());
      if (!ext) return std::unexpected(ext.error());
      if (ext->empty() || ext->find('/') != std::string::npos)
        return bad("a filter extension must be a non-empty text without \"/\"");
      filter.extensions.push_back(std::move(*ext));
    }
    out.filters.push_back(std::move(filter));
  }
  return out;
}

class dialog_family final : public dialog_service {
 public:
  explicit dialog_family(detail::dialog_toolkit_maker make) : make_toolkit_(std::move(make)) {}
  ~dialog_family() override {
    if (toolkit_) toolkit_->close_all();
  }

  result<void> start(app& a) override {
    app_.emplace(a);
    toolkit_ = make_toolkit_(a);
    return {};
  }

  std::string_view page_script() const override { return detail::service_script("/dialog.js"); }

  void stop() override {
    stopped_ = true;
    page_queue_.clear();
    if (toolkit_) toolkit_->close_all();
  }

  bool blocking_show(const message_dialog& d) override {
    if (!app_ || stopped_) return false;
    if (app_->on_ui_thread()) return toolkit_->run_message(d);
    auto answer = std::make_shared<answer_once>();
    auto future = answer->future();
    show(d, [answer](bool ok) { answer->set(ok); });
    answer.reset();
    return future.get();
  }

  void show(const message_dialog& d, std::function<void(bool)> done) override {
    if (!app_ || stopped_) return;
    if (app_->on_ui_thread()) {
      toolkit_->open_message(d, {}, std::move(done));
      return;
    }
    app_->post([this, d, done = std::move(done)]() mutable {
      if (!stopped_) toolkit_->open_message(d, {}, std::move(done));
    });
  }

  bool handle(invocation& inv) override;

  // --- page commands, for the table below ----------------------------------------------------

  using page_command = reply (dialog_family::*)(invocation&);

  // Runs a page command on the UI thread, where the toolkit is: at once there, else posted.
  reply on_ui(invocation& inv, page_command run) {
    if (!app_ || stopped_) return fail(error_kind::unavailable, "the dialog service is not running");
    if (app_->on_ui_thread()) return (this->*run)(inv);
    auto call = std::make_shared<invocation>(std::move(inv));
    if (!app_->post([this, call, run] {
          if (stopped_) return call->reject("the dialog service is not running");
          (this->*run)(*call).deliver(*call);
        }))
      call->reject("the event loop has ended");
    return deferred;
  }

  // ask, confirm and message.
  reply page_message(invocation& inv);
  reply show_page_message(invocation& inv, message_dialog d, bool answers_bool);
  reply page_open(invocation& inv) { return page_file_chooser(inv, false); }
  reply page_save(invocation& inv) { return page_file_chooser(inv, true); }

 private:
  // --- the page dialogs, one shown at a time -------------------------------------------------

  // Page dialogs queue behind each other, each in the document table of the page that asked: when
  // the page goes, its waiting dialogs are dropped with their arguments and a shown one closes.
  // `show` opens the dialog and calls its argument once it is done.
  using show_fn = std::function<dialog_toolkit::handle(invocation, std::function<void()>)>;

  struct page_dialog {
    std::uint64_t id = 0;
    detail::document_table::token token = 0;
    std::function<dialog_toolkit::handle(std::function<void()>)> open;
  };

  // Queues the dialog, or refuses it and leaves `inv` unanswered.
  reply enqueue(invocation& inv, show_fn show) {
    if (shown_ && page_queue_.size() >= max_waiting_page_dialogs)
      return fail(error_kind::refused, "too many dialogs are waiting to be shown");
    auto owner = detail::owner_of(inv);
    auto id = next_dialog_++;
    std::weak_ptr<bool> alive = alive_;
    auto token =
        detail::app_state_of(*app_)->documents.add(owner, detail::page_thing::dialog, [this, alive, id] {
          if (alive.lock()) drop_page_dialog(id);
        });
    if (!token) return std::unexpected(token.error());
    auto call = std::make_shared<invocation>(std::move(inv));
    page_dialog d{id, *token, [call, show = std::move(show)](std::function<void()> finished) {
                    return show(std::move(*call), std::move(finished));
                  }};
    if (shown_) {
      page_queue_.push_back(std::move(d));
    } else {
      open_page_dialog(std::move(d));
    }
    return deferred;
  }

  void open_page_dialog(page_dialog d) {
    shown_ = shown_dialog{d.id, d.token, 0};
    std::weak_ptr<bool> alive = alive_;
    auto h = d.open([this, alive, id = d.id] {
      if (alive.lock()) page_dialog_done(id);
    });
    if (shown_ && shown_->id == d.id) shown_->handle = h;
  }

  void page_dialog_done(std::uint64_t id) {
    if (!shown_ || shown_->id != id) return;
    detail::app_state_of(*app_)->documents.forget(shown_->token);
    shown_.reset();
    next_page_dialog();
  }

  void next_page_dialog() {
    while (!stopped_ && !shown_ && !page_queue_.empty()) {
      auto next = std::move(page_queue_.front());
      page_queue_.pop_front();
      open_page_dialog(std::move(next));
    }
  }

  // The asking page has gone: its dialog is no one's to answer.
  void drop_page_dialog(std::uint64_t id) {
    if (shown_ && shown_->id == id) {
      // Closing answers the dropped call and moves on to the next page's dialog.
      toolkit_->close(shown_->handle);
      return;
    }
    std::erase_if(page_queue_, [id](const page_dialog& d) { return d.id == id; });
  }

  reply page_file_chooser(invocation& inv, bool save) {
    auto options = read_file_options(inv);
    if (!options) return std::move(options).error();
    return enqueue(inv, [this, o = std::move(*options), save](invocation call,
                                                              std::function<void()> finished) {
      auto holder = std::make_shared<invocation>(std::move(call));
      auto parent = holder->from().window_label;
      return toolkit_->open_file_chooser(o, save, parent, [holder, finished](result<nlohmann::json> answer) {
        reply(std::move(answer)).deliver(*holder);
        finished();
      });
    });
  }

  detail::dialog_toolkit_maker make_toolkit_;
  std::optional<app> app_;
  std::unique_ptr<dialog_toolkit> toolkit_;
  std::atomic<bool> stopped_{false};
  struct shown_dialog {
    std::uint64_t id;
    detail::document_table::token token;
    dialog_toolkit::handle handle;
  };
  std::optional<shown_dialog> shown_;
  std::deque<page_dialog> page_queue_;
  std::uint64_t next_dialog_ = 1;
  // Releases from the document table may outlive the family.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

reply dialog_family::page_message(invocation& inv) {
  const auto& cmd = inv.command();
  auto message = inv.string_arg("message");
  if (!message) return std::move(message).error();
  auto text = usable_text(inv, "message", std::move(*message));
  if (!text) return std::move(text).error();
  auto title = optional_text(inv, "title");
  if (!title) return std::move(title).error();
  auto kind_text = optional_text(inv, "kind");
  if (!kind_text) return std::move(kind_text).error();
  auto ok = optional_text(inv, "okButtonLabel");
  if (!ok) return std::move(ok).error();
  auto cancel = optional_text(inv, "cancelButtonLabel");
  if (!cancel) return std::move(cancel).error();

  // The page's own alert and confirm boxes (dialog.js) say who asks, in the shell's words, and
  // count against the page's dialogs; past its budget they answer at once, showing nothing.
  const auto box = inv.args().find("box");
  const bool page_box = box != inv.args().end() && box->is_boolean() && box->get<bool>();
  if (page_box) {
    const bool is_alert = cmd == "message";
    if (!detail::app_state_of(*app_)->page_dialogs.take(detail::owner_of(inv),
                                                        std::chrono::steady_clock::now()))
      return is_alert ? reply(nullptr) : reply(false);
    const auto& texts = app_->config().texts;
    auto name = detail::asker_name("", inv.from().url);
    message_dialog d;
    d.title = name.empty() ? texts.dialog_unnamed_says : detail::with_name(texts.dialog_says, name);
    d.message = std::move(*text);
    d.ok_label = texts.dialog_ok;
    if (!is_alert) d.cancel_label = texts.dialog_cancel;
    return show_page_message(inv, std::move(d), !is_alert);
  }

  message_dialog d;
  d.message = std::move(*text);
  d.title = title->value_or(app_->config().product_name);
  if (*kind_text) {
    if (**kind_text == "warning")
      d.kind = message_kind::warning;
    else if (**kind_text == "error")
      d.kind = message_kind::error;
    else if (**kind_text != "info")
      return bad_arg(inv, "kind", "expected \"info\", \"warning\" or \"error\"");
  }
  if (cmd == "message") {
    d.ok_label = std::move(*ok);
  } else {
    bool is_ask = cmd == "ask";
    d.ok_label = ok->value_or(is_ask ? "Yes" : "Ok");
    d.cancel_label = cancel->value_or(is_ask ? "No" : "Cancel");
  }
  return show_page_message(inv, std::move(d), cmd != "message");
}

reply dialog_family::show_page_message(invocation& inv, message_dialog d, bool answers_bool) {
  return enqueue(inv,
                 [this, d = std::move(d), answers_bool](invocation call, std::function<void()> finished) {
                   auto holder = std::make_shared<invocation>(std::move(call));
                   auto parent = holder->from().window_label;
                   return toolkit_->open_message(d, parent, [holder, answers_bool, finished](bool ok) {
                     if (answers_bool)
                       holder->resolve(ok);
                     else
                       holder->resolve(nullptr);
                     finished();
                   });
                 });
}

template <dialog_family::page_command run>
reply on_ui(dialog_family& f, invocation& inv) {
  return f.on_ui(inv, run);
}

const detail::command<dialog_family> page_commands[] = {
    {"ask", on_ui<&dialog_family::page_message>},     {"confirm", on_ui<&dialog_family::page_message>},
    {"message", on_ui<&dialog_family::page_message>}, {"open", on_ui<&dialog_family::page_open>},
    {"save", on_ui<&dialog_family::page_save>},
};

bool dialog_family::handle(invocation& inv) {
  return detail::dispatch<dialog_family>(*this, page_commands, inv);
}

}  // namespace

std::unique_ptr<dialog_service> detail::make_dialog_service(dialog_toolkit_maker make) {
  return std::make_unique<dialog_family>(std::move(make));
}

std::unique_ptr<dialog_service> dialog_service::create() {
  return detail::make_dialog_service(platform::make_dialog_toolkit);
}

}  // namespace shell
