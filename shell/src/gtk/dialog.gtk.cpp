// Native dialogs on GTK: message dialogs and file choosers. UI thread only.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>

#include "core/app_state.hpp"
#include "families/dialog.hpp"
#include "glib/gobject.hpp"
#include "gtk/backend.hpp"
#include "gtk/icons.hpp"
#include "platform/services.hpp"

namespace shell::detail {

namespace {

// Looks the text up in GTK's own "gtk30" catalogue, so stock labels come translated with GTK.
// Without a translation msgid itself comes back; the result is never freed.
const char* gtk_text(const char* msgid) {
  return g_dgettext("gtk30", msgid);
}

// There is no default case: info breaks out to the last return, and a value outside the
// enumeration would end there too.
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

// The kind's icon as sharp as the theme can draw it at the dialog's scale (`name` is a literal of
// icon_name), picked again should the dialog move to a screen of another scale.
void show_kind_icon(GtkWidget* image, const char* name) {
  int width = 48, height = 48;
  gtk_icon_size_lookup(GTK_ICON_SIZE_DIALOG, &width, &height);
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gtk_widget_get_screen(image));
  const std::string shown = sharp_icon_name(theme, name, width, gtk_widget_get_scale_factor(image));
  gtk_image_set_from_icon_name(GTK_IMAGE(image), shown.c_str(), GTK_ICON_SIZE_DIALOG);
}

GtkWidget* kind_icon(message_kind kind) {
  const char* name = icon_name(kind);
  GtkWidget* image = gtk_image_new();
  show_kind_icon(image, name);
  g_signal_connect(image, "notify::scale-factor", G_CALLBACK(+[](GtkWidget* w, GParamSpec*, gpointer data) {
                     show_kind_icon(w, static_cast<const char*>(data));
                   }),
                   const_cast<char*>(name));
  return image;
}

// Labels are shown as given: no mnemonic underscores, no markup.
void add_literal_button(GtkDialog* dialog, const std::string& label, int response) {
  GtkWidget* button = gtk_dialog_add_button(dialog, label.c_str(), response);
  // gtk_dialog_add_button makes a mnemonic button, on which "Save_as" would read "Saveas" with the
  // second a underlined. With the flag off, the underscore is shown.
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
  GtkWidget* image = kind_icon(d.kind);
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

// "png" -> "*.[pP][nN][gG]": GTK 3 patterns are case-sensitive, file extensions mostly are not.
// Glob characters in the extension are bracketed so they match themselves.
std::string extension_pattern(const std::string& ext) {
  // A lone "*" must match files without a dot too, so it gets neither the "*." prefix nor the
  // brackets.
  if (ext == "*") return "*";
  std::string p = "*.";
  // The bytes are read as unsigned because isalpha is undefined for negative values. The c < 0x80
  // test keeps parts of a UTF-8 character from being taken for letters in some locales. "tar.gz"
  // becomes "*.[tT][aA][rR].[gG][zZ]", and "7z" becomes "*.7[zZ]".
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

// An existing absolute directory is simply opened. Otherwise "/home/u/a.txt" is split: saving
// starts in /home/u with the name a.txt, opening selects the file if it exists. A relative path
// serves only as the suggested name when saving and is ignored when opening.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (g_path_is_absolute(path.c_str())) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
      return;
    }
    char* dir = g_path_get_dirname(path.c_str());
    char* base = g_path_get_basename(path.c_str());
    // If the parent folder is missing, the chooser keeps its own starting folder, but a save still
    // offers the name.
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

class gtk_dialogs final : public dialog_toolkit {
 public:
  explicit gtk_dialogs(const app& a) : app_(a) {}
  // The destroy callbacks capture this and erase from open_, so the dialogs have to go while the
  // members still exist.
  ~gtk_dialogs() override { close_all(); }

  // A modal dialog and a loop of our own until the player responds; the application's exit ends that
  // loop like a dismissal.
  bool run_message(const message_dialog& d) override {
    auto& native = detail::app_state_of(app_)->native;
    if (!native || native->exiting) return false;
    GtkWidget* w = build_message_dialog(d, nullptr);
    auto held = ref_object(w);  // close_all may destroy it while the loop runs
    gtk_window_set_modal(GTK_WINDOW(w), TRUE);
    track(w);
    struct wait_state {
      GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
      int response = GTK_RESPONSE_NONE;
    } wait;
    auto on_response = g_signal_connect(w, "response", G_CALLBACK(+[](GtkDialog*, int id, gpointer data) {
                                          auto* st = static_cast<wait_state*>(data);
                                          st->response = id;
                                          g_main_loop_quit(st->loop);
                                        }),
                                        &wait);
    auto on_gone = g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                      g_main_loop_quit(static_cast<wait_state*>(data)->loop);
                                    }),
                                    &wait);
    gtk_window_present(GTK_WINDOW(w));
    native->nested_loops.push_back(wait.loop);
    g_main_loop_run(wait.loop);
    std::erase(native->nested_loops, wait.loop);
    // A destroyed widget has dropped its handlers already.
    for (auto id : {on_response, on_gone})
      if (g_signal_handler_is_connected(w, id)) g_signal_handler_disconnect(w, id);
    open_.erase(w);
    gtk_widget_destroy(w);
    held.reset();
    g_main_loop_unref(wait.loop);
    return wait.response == GTK_RESPONSE_OK;
  }

  handle open_message(const message_dialog& d, std::string_view parent,
                      std::function<void(bool)> done) override {
    return open_message(d, window_of(parent), std::move(done));
  }

  handle open_file_chooser(const file_options& o, bool save, std::string_view parent,
                           std::function<void(result<nlohmann::json>)> done) override {
    return open_file_chooser(o, save, window_of(parent), std::move(done));
  }

  void close(handle h) override {
    // The map is keyed by widget, so a handle is found by a linear search. An unknown handle, or
    // one whose dialog is already gone, is ignored.
    auto it = std::ranges::find_if(open_, [h](const auto& entry) { return entry.second == h; });
    if (it == open_.end()) return;
    // The pointer is copied out because the response can erase the entry and invalidate the
    // iterator.
    GtkWidget* w = it->first;
    gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_DELETE_EVENT);
    // A dialog whose response handler left it standing (a nested one) goes all the same.
    if (open_.contains(w)) gtk_widget_destroy(w);
  }

  // Every open dialog counts as dismissed: nested loops return, waiting callers get false, pages
  // get their answer; whatever is left is destroyed before the service goes.
  void close_all() override {
    // Responding and destroying both erase from open_, so each loop walks a copy. The second copy
    // is taken afresh so that dialogs finished by the first loop are not touched again.
    auto open = open_;
    for (auto& [w, h] : open) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_DELETE_EVENT);
    open = open_;
    for (auto& [w, h] : open) gtk_widget_destroy(w);
  }

 private:
  // Runs `fn` when a dialog's widget is destroyed, however that happened.
  template <class Fn>
  static void on_destroy(GtkWidget* w, Fn fn) {
    // A signal handler carries one pointer, so the callable moves to the heap; the closure's
    // notify deletes it when the handler goes away.
    auto* heap = new Fn(std::move(fn));
    g_signal_connect_data(
        w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) { (*static_cast<Fn*>(data))(); }), heap,
        [](gpointer data, GClosure*) { delete static_cast<Fn*>(data); }, GConnectFlags(0));
  }

  // Shows a message dialog without waiting; `done` gets the player's choice on the UI thread.
  handle open_message(const message_dialog& d, GtkWindow* parent, std::function<void(bool)> done) {
    GtkWidget* w = build_message_dialog(d, parent);
    handle h = track(w);
    auto response = std::make_shared<int>(GTK_RESPONSE_NONE);
    // The handler gets a bare pointer to the response; the shared_ptr captured by the destroy
    // callback below keeps the integer alive.
    g_signal_connect_data(w, "response", G_CALLBACK(+[](GtkDialog* dialog, int id, gpointer data) {
                            *static_cast<int*>(data) = id;
                            // This runs the destroy callback before it returns, so the id must be
                            // stored first.
                            gtk_widget_destroy(GTK_WIDGET(dialog));
                          }),
                          response.get(), nullptr, GConnectFlags(0));
    // GTK may emit "destroy" more than once for a widget, and the flag keeps done to a single
    // call. Destruction without a response leaves GTK_RESPONSE_NONE, so done gets false.
    on_destroy(w, [this, w, response, done = std::move(done), called = false]() mutable {
      if (called) return;
      called = true;
      // The entry goes before done runs, so a callback that opens or closes dialogs does not meet
      // this one in the map.
      open_.erase(w);
      if (done) done(*response == GTK_RESPONSE_OK);
    });
    gtk_widget_show(w);
    gtk_window_present(GTK_WINDOW(w));
    return h;
  }

  // Handles count up from 1 and are not reused when a dialog closes, so an old handle cannot close
  // a newer dialog.
  handle track(GtkWidget* w) {
    handle h = next_handle_++;
    open_.emplace(w, h);
    return h;
  }

  GtkWindow* window_of(std::string_view label) const {
    if (label.empty()) return nullptr;
    auto& state = *detail::app_state_of(app_);
    if (!state.native) return nullptr;
    auto* native = state.native->find(label);
    return native ? native->window : nullptr;
  }

  handle open_file_chooser(const file_options& o, bool save, GtkWindow* parent,
                           std::function<void(result<nlohmann::json>)> done) {
    // Saving wins over o.directory: with both set, the chooser saves a file.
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
    // The answer is built from local file names, so places that have only a URI are kept out.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // GTK does not allow multiple selection in save mode, so o.multiple counts only when opening.
    gtk_file_chooser_set_select_multiple(chooser, !save && o.multiple);
    gtk_file_chooser_set_create_folders(chooser, o.can_create_directories);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : o.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions)
        gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
      // The chooser takes over the new filter's floating reference, so there is nothing to unref
      // here.
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (o.default_path) apply_default_path(chooser, *o.default_path, save);

    // The player's choice is read at the response, while the chooser still exists, and delivered once the
    // widget is gone; a chooser destroyed without a response (its window closed) gives null.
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
    handle h = track(w);
    // The response data and this callback share the answer, so it lives until both are released.
    // Unlike in open_message, done must hold a function.
    on_destroy(w, [this, w, answer, done = std::move(done), called = false]() mutable {
      if (called) return;
      called = true;
      open_.erase(w);
      done(std::move(*answer));
    });
    gtk_widget_show(w);
    gtk_window_present(GTK_WINDOW(w));
    return h;
  }

  // With multiple set the result is an array even for one file, as in ["/a.png"]; otherwise it is
  // the plain string "/a.png". An empty selection gives null.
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
    // Frees the list and its strings before any return, so a failure leaks nothing.
    g_slist_free_full(names, g_free);
    // One unconvertible name fails the whole answer with the first error found, so the page never
    // takes a partial selection for a complete one.
    if (failure) return std::unexpected(*failure);
    if (paths.empty()) return nullptr;
    if (multiple) return paths;
    return paths.front();
  }

  app app_;
  // These are bare pointers without a reference, so an entry must not outlive its widget.
  std::map<GtkWidget*, handle> open_;
  handle next_handle_ = 1;
};

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::unique_ptr<dialog_toolkit> make_dialog_toolkit(const app& a) {
  return std::make_unique<gtk_dialogs>(a);
}

}  // namespace shell::platform
