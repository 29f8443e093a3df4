// Native dialogs on GTK: message dialogs for the application and pages, file choosers for pages.
//
// Thread contract: GTK is touched only on the UI thread. blocking_show and show may be called from
// any thread; page commands arriving elsewhere are moved to the UI thread.

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <deque>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/dialog.hpp"

#include "../app_state.hpp"
#include "../service_scripts.hpp"
#include "backend.hpp"

namespace shell {

namespace {

// A page can ask for dialogs in a loop (alert() is not awaited): show them one at a time and refuse
// beyond a bound instead of filling the screen.
constexpr std::size_t max_waiting_page_dialogs = 16;
constexpr std::size_t max_filters = 64;
constexpr std::size_t max_extensions = 64;

constexpr std::array dialog_commands = {std::string_view("ask"), std::string_view("confirm"),
                                        std::string_view("message"), std::string_view("open"),
                                        std::string_view("save")};

const char* gtk_text(const char* msgid) {
  return g_dgettext("gtk30", msgid);
}

GtkMessageType message_type(message_kind kind) {
  switch (kind) {
    case message_kind::warning:
      return GTK_MESSAGE_WARNING;
    case message_kind::error:
      return GTK_MESSAGE_ERROR;
    case message_kind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

const char* icon_name(message_kind kind) {
  switch (kind) {
    case message_kind::warning:
      return "dialog-warning";
    case message_kind::error:
      return "dialog-error";
    case message_kind::info:
      break;
  }
  return "dialog-information";
}

// Labels are shown as given: no mnemonic underscores, no markup.
void add_literal_button(GtkDialog* dialog, const std::string& label, int response) {
  GtkWidget* button = gtk_dialog_add_button(dialog, label.c_str(), response);
  gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  gtk_button_set_label(GTK_BUTTON(button), label.c_str());
}

GtkWidget* build_message_dialog(const message_dialog& d, GtkWindow* parent) {
  // "%s": the message is plain text, never a format or markup.
  GtkWidget* w = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(d.kind),
                                        GTK_BUTTONS_NONE, "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(w), d.title.c_str());
  gtk_window_set_icon_name(GTK_WINDOW(w), icon_name(d.kind));
  // GTK 3 no longer puts the kind's icon into a message dialog by itself; the setter still works.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* image = gtk_image_new_from_icon_name(icon_name(d.kind), GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(w), image);
  gtk_widget_show(image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  GtkDialog* dialog = GTK_DIALOG(w);
  if (d.cancel_label) add_literal_button(dialog, *d.cancel_label, GTK_RESPONSE_CANCEL);
  if (d.ok_label)
    add_literal_button(dialog, *d.ok_label, GTK_RESPONSE_OK);
  else
    gtk_dialog_add_button(dialog, gtk_text("_OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  gtk_window_set_position(GTK_WINDOW(w), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  return w;
}

// Sets a promise exactly once; false when dropped unanswered (the loop ended before the dialog ran).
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

// Checks shared by every text a page hands to GTK: C strings end at NUL, and GTK wants UTF-8.
result<std::string> usable_text(const invocation& inv, std::string_view name, std::string text) {
  if (text.find('\0') != std::string::npos)
    return fail(invalid_argument(inv.key(), name, "contains a NUL character"));
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return fail(invalid_argument(inv.key(), name, "is not valid UTF-8"));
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

// Fields of the `options` object of open and save.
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

result<file_options> read_file_options(const invocation& inv) {
  const auto& args = inv.args();
  file_options out;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_object()) return fail(invalid_argument(inv.key(), "options", "expected an object"));
  const auto& o = *it;
  auto bad = [&](std::string why) { return fail(invalid_argument(inv.key(), "options", why)); };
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

// "png" -> "*.[pP][nN][gG]": GTK 3 patterns are case-sensitive, file extensions mostly are not.
// Glob characters in the extension are bracketed so they match themselves.
std::string extension_pattern(const std::string& ext) {
  if (ext == "*") return "*";
  std::string p = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c) && c < 0x80) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (g_path_is_absolute(path.c_str())) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
      return;
    }
    char* dir = g_path_get_dirname(path.c_str());
    char* base = g_path_get_basename(path.c_str());
    if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
    if (save)
      gtk_file_chooser_set_current_name(chooser, base);
    else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
      gtk_file_chooser_set_filename(chooser, path.c_str());
    g_free(dir);
    g_free(base);
  } else if (save) {
    gtk_file_chooser_set_current_name(chooser, path.c_str());
  }
}

// Local file names are bytes; the page gets UTF-8 text or an error, never a mangled name.
result<std::string> path_text(const char* filename) {
  gchar* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
  if (!utf8) return fail("the chosen path is not valid UTF-8");
  std::string out(utf8);
  g_free(utf8);
  return out;
}

class gtk_dialog_service final : public dialog_service {
 public:
  ~gtk_dialog_service() override { close_all(); }

  result<void> start(app& a) override {
    app_.emplace(a);
    return {};
  }

  std::string_view page_script() const override { return detail::service_script("/dialog.js"); }

  void stop() override {
    stopped_ = true;
    page_queue_.clear();
    close_all();
  }

  bool blocking_show(const message_dialog& d) override {
    if (!app_ || stopped_) return false;
    if (app_->on_ui_thread()) {
      GtkWidget* w = build_message_dialog(d, nullptr);
      g_object_ref(w);  // close_all may destroy it while the nested loop runs
      open_.insert(w);
      int response = gtk_dialog_run(GTK_DIALOG(w));
      open_.erase(w);
      gtk_widget_destroy(w);
      g_object_unref(w);
      return response == GTK_RESPONSE_OK;
    }
    auto answer = std::make_shared<answer_once>();
    auto future = answer->future();
    show(d, [answer](bool ok) { answer->set(ok); });
    answer.reset();
    return future.get();
  }

  void show(const message_dialog& d, std::function<void(bool)> done) override {
    if (!app_ || stopped_) return;
    if (app_->on_ui_thread()) return open_message(d, nullptr, std::move(done));
    app_->post([this, d, done = std::move(done)]() mutable {
      if (!stopped_) open_message(d, nullptr, std::move(done));
    });
  }

  bool handle(invocation& inv) override {
    if (std::ranges::find(dialog_commands, std::string_view(inv.command())) == dialog_commands.end())
      return false;
    if (!app_ || stopped_) {
      inv.reject("the dialog service is not running");
      return true;
    }
    if (app_->on_ui_thread()) {
      run_page_command(std::move(inv));
      return true;
    }
    auto call = std::make_shared<invocation>(std::move(inv));
    if (!app_->post([this, call] { run_page_command(std::move(*call)); }))
      call->reject("the event loop has ended");
    return true;
  }

 private:
  // Runs `fn` when a dialog's widget is destroyed, however that happened.
  template <class Fn>
  static void on_destroy(GtkWidget* w, Fn fn) {
    auto* heap = new Fn(std::move(fn));
    g_signal_connect_data(
        w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) { (*static_cast<Fn*>(data))(); }), heap,
        [](gpointer data, GClosure*) { delete static_cast<Fn*>(data); }, GConnectFlags(0));
  }

  // Shows a message dialog without waiting; `done` gets the answer on the UI thread.
  void open_message(const message_dialog& d, GtkWindow* parent, std::function<void(bool)> done) {
    GtkWidget* w = build_message_dialog(d, parent);
    track(w);
    auto response = std::make_shared<int>(GTK_RESPONSE_NONE);
    g_signal_connect_data(w, "response", G_CALLBACK(+[](GtkDialog* dialog, int id, gpointer data) {
                            *static_cast<int*>(data) = id;
                            gtk_widget_destroy(GTK_WIDGET(dialog));
                          }),
                          response.get(), nullptr, GConnectFlags(0));
    on_destroy(w, [this, w, response, done = std::move(done), called = false]() mutable {
      if (called) return;
      called = true;
      open_.erase(w);
      if (done) done(*response == GTK_RESPONSE_OK);
    });
    gtk_widget_show(w);
    gtk_window_present(GTK_WINDOW(w));
  }

  void track(GtkWidget* w) { open_.insert(w); }

  // Every open dialog counts as dismissed: nested loops return, waiting callers get false, pages
  // get their answer; whatever is left is destroyed before the service goes.
  void close_all() {
    auto open = open_;
    for (GtkWidget* w : open) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_DELETE_EVENT);
    open = open_;
    for (GtkWidget* w : open) gtk_widget_destroy(w);
  }

  GtkWindow* window_of(const invocation& inv) const {
    auto& state = *app_->state();
    if (!state.native) return nullptr;
    auto* native = state.native->find(inv.from().window_label);
    return native ? native->window : nullptr;
  }

  // --- page commands -------------------------------------------------------------------------

  // Page dialogs queue behind each other; `show_fn` opens one and calls its argument when done.
  void enqueue(invocation inv, std::function<void(invocation, std::function<void()>)> show_fn) {
    if (page_dialog_open_) {
      if (page_queue_.size() >= max_waiting_page_dialogs)
        return inv.reject("too many dialogs are waiting to be shown");
      auto call = std::make_shared<invocation>(std::move(inv));
      page_queue_.push_back([call, show_fn = std::move(show_fn)](std::function<void()> finished) {
        show_fn(std::move(*call), std::move(finished));
      });
      return;
    }
    page_dialog_open_ = true;
    show_fn(std::move(inv), [this] { next_page_dialog(); });
  }

  void next_page_dialog() {
    page_dialog_open_ = false;
    if (stopped_ || page_queue_.empty()) return;
    auto next = std::move(page_queue_.front());
    page_queue_.pop_front();
    page_dialog_open_ = true;
    next([this] { next_page_dialog(); });
  }

  void run_page_command(invocation inv) {
    if (stopped_) return inv.reject("the dialog service is not running");
    const auto& cmd = inv.command();
    if (cmd == "open" || cmd == "save") return page_file_chooser(std::move(inv), cmd == "save");
    page_message(std::move(inv));
  }

  void page_message(invocation inv) {
    const auto& cmd = inv.command();
    auto message = inv.string_arg("message");
    if (!message) return inv.reject(message.error().message);
    auto text = usable_text(inv, "message", std::move(*message));
    if (!text) return inv.reject(text.error().message);
    auto title = optional_text(inv, "title");
    if (!title) return inv.reject(title.error().message);
    auto kind_text = optional_text(inv, "kind");
    if (!kind_text) return inv.reject(kind_text.error().message);
    auto ok = optional_text(inv, "okButtonLabel");
    if (!ok) return inv.reject(ok.error().message);
    auto cancel = optional_text(inv, "cancelButtonLabel");
    if (!cancel) return inv.reject(cancel.error().message);

    message_dialog d;
    d.message = std::move(*text);
    d.title = title->value_or(app_->config().product_name);
    if (*kind_text) {
      if (**kind_text == "warning")
        d.kind = message_kind::warning;
      else if (**kind_text == "error")
        d.kind = message_kind::error;
      else if (**kind_text != "info")
        return inv.reject(invalid_argument(inv.key(), "kind", "expected \"info\", \"warning\" or \"error\""));
    }
    if (cmd == "message") {
      d.ok_label = std::move(*ok);
    } else {
      bool is_ask = cmd == "ask";
      d.ok_label = ok->value_or(is_ask ? "Yes" : "Ok");
      d.cancel_label = cancel->value_or(is_ask ? "No" : "Cancel");
    }
    bool answers_bool = cmd != "message";
    enqueue(std::move(inv),
            [this, d = std::move(d), answers_bool](invocation call, std::function<void()> finished) {
              auto holder = std::make_shared<invocation>(std::move(call));
              GtkWindow* parent = window_of(*holder);
              open_message(d, parent, [holder, answers_bool, finished](bool ok) {
                if (answers_bool)
                  holder->resolve(ok);
                else
                  holder->resolve(nullptr);
                finished();
              });
            });
  }

  void page_file_chooser(invocation inv, bool save) {
    auto options = read_file_options(inv);
    if (!options) return inv.reject(options.error().message);
    enqueue(std::move(inv), [this, o = std::move(*options), save](invocation call,
                                                                  std::function<void()> finished) {
      auto holder = std::make_shared<invocation>(std::move(call));
      open_file_chooser(o, save, window_of(*holder), [holder, finished](result<nlohmann::json> answer) {
        if (answer)
          holder->resolve(std::move(*answer));
        else
          holder->reject(std::move(answer.error().message));
        finished();
      });
    });
  }

  void open_file_chooser(const file_options& o, bool save, GtkWindow* parent,
                         std::function<void(result<nlohmann::json>)> done) {
    GtkFileChooserAction action = save          ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = o.title ? o.title->c_str() : gtk_text(save ? "Save File" : "Open File");
    GtkWidget* w =
        gtk_file_chooser_dialog_new(title, parent, action, gtk_text("_Cancel"), GTK_RESPONSE_CANCEL,
                                    gtk_text(save ? "_Save" : "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(w);
    gtk_dialog_set_default_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, !save && o.multiple);
    gtk_file_chooser_set_create_folders(chooser, o.can_create_directories);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : o.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions)
        gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (o.default_path) apply_default_path(chooser, *o.default_path, save);

    // The answer is read at the response, while the chooser still exists, and delivered once the
    // widget is gone; a chooser destroyed without a response (its window closed) answers null.
    auto answer = std::make_shared<result<nlohmann::json>>(nullptr);
    auto multiple = !save && o.multiple;
    struct response_data {
      std::shared_ptr<result<nlohmann::json>> answer;
      bool multiple;
    };
    g_signal_connect_data(
        w, "response", G_CALLBACK(+[](GtkDialog* dialog, int id, gpointer data) {
          auto* rd = static_cast<response_data*>(data);
          if (id == GTK_RESPONSE_ACCEPT) *rd->answer = chosen_paths(GTK_FILE_CHOOSER(dialog), rd->multiple);
          gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        new response_data{answer, multiple},
        [](gpointer data, GClosure*) { delete static_cast<response_data*>(data); }, GConnectFlags(0));
    track(w);
    on_destroy(w, [this, w, answer, done = std::move(done), called = false]() mutable {
      if (called) return;
      called = true;
      open_.erase(w);
      done(std::move(*answer));
    });
    gtk_widget_show(w);
    gtk_window_present(GTK_WINDOW(w));
  }

  static result<nlohmann::json> chosen_paths(GtkFileChooser* chooser, bool multiple) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    nlohmann::json paths = nlohmann::json::array();
    std::optional<error> failure;
    for (GSList* n = names; n; n = n->next) {
      auto text = path_text(static_cast<const char*>(n->data));
      if (text)
        paths.push_back(std::move(*text));
      else if (!failure)
        failure = text.error();
    }
    g_slist_free_full(names, g_free);
    if (failure) return std::unexpected(*failure);
    if (paths.empty()) return nullptr;
    if (multiple) return paths;
    return paths.front();
  }

  std::optional<app> app_;
  std::atomic<bool> stopped_{false};
  std::set<GtkWidget*> open_;
  bool page_dialog_open_ = false;
  std::deque<std::function<void(std::function<void()>)>> page_queue_;
};

}  // namespace

std::unique_ptr<dialog_service> dialog_service::create() {
  return std::make_unique<gtk_dialog_service>();
}

}  // namespace shell
