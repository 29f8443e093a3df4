// Downloads a page starts: never silent. The player picks where the file goes in a file chooser
// that offers the Downloads folder; nothing is written until then, and nothing at all when the
// player cancels. One chooser at a time: a download started while one is open is cancelled, so a
// page cannot stack up dialogs; and only a few may ask in a minute, so a page cannot put one up
// again each time the player closes it. The chooser is not modal: the game window can still be
// closed, and the chooser (its download cancelled) goes with it.

#include <glib/gstdio.h>

#include <chrono>
#include <deque>

#include "backend.hpp"

namespace shell::detail {

namespace {

struct download_choice {
  app_state* app = nullptr;
  WebKitDownload* download = nullptr;
  GtkWidget* chooser = nullptr;
  bool answered = false;

  ~download_choice() {
    g_signal_handlers_disconnect_by_data(download, this);
    g_object_unref(download);
  }
};

// A person saves a few files a minute at most; a page asking more often is looping.
constexpr std::size_t choosers_per_minute = 3;

// Counts a chooser about to open; false when the last minute had its share. UI thread only.
bool may_ask(backend& b) {
  using clock = std::chrono::steady_clock;
  auto& asked = b.download_asks;
  const auto now = clock::now();
  while (!asked.empty() && now - asked.front() >= std::chrono::minutes(1)) asked.pop_front();
  if (asked.size() >= choosers_per_minute) return false;
  asked.push_back(now);
  return true;
}

GtkWindow* window_of(app_state& s, WebKitWebView* view) {
  if (!s.native || !view) return nullptr;
  for (auto& w : s.native->windows)
    if (w->webview == view) return w->window;
  return nullptr;
}

// The suggested name is the server's; only its last component is offered.
std::string offered_name(const char* suggested) {
  std::string name = "download";
  if (suggested && *suggested) {
    gchar* base = g_path_get_basename(suggested);
    if (base && std::string_view(base) != "." && std::string_view(base) != ".." &&
        std::string_view(base) != G_DIR_SEPARATOR_S)
      name = base;
    g_free(base);
  }
  return name;
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* choice = static_cast<download_choice*>(data);
  choice->answered = true;
  gchar* path =
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (path) {
    // The chooser asked before a file there is replaced; without this WebKit fails the download and
    // the player is left with neither file.
    webkit_download_set_allow_overwrite(choice->download, TRUE);
    webkit_download_set_destination(choice->download, path);
    g_free(path);
  } else {
    webkit_download_cancel(choice->download);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_chooser_gone(GtkWidget*, gpointer data) {
  auto* choice = static_cast<download_choice*>(data);
  if (choice->app->native && choice->app->native->download_chooser == choice->chooser)
    choice->app->native->download_chooser = nullptr;
  choice->chooser = nullptr;
  // Closed without an answer (its window went): the download must not go on unasked.
  if (!choice->answered) webkit_download_cancel(choice->download);
  delete choice;
}

void on_failed_before_choice(WebKitDownload*, GError*, gpointer data) {
  auto* choice = static_cast<download_choice*>(data);
  if (choice->answered) return;
  choice->answered = true;
  if (choice->chooser) gtk_widget_destroy(choice->chooser);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& s = *static_cast<app_state*>(data);
  SHELL_ASSERT_UI(s);  // may_ask's count
  GtkWindow* parent = window_of(s, webkit_download_get_web_view(download));
  if (!s.native || !parent || s.native->download_chooser || !may_ask(*s.native)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const auto& texts = s.ctx.config.texts;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      texts.save_download_title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, g_dgettext("gtk30", "_Cancel"),
      GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Modal, it would hold every event of the game window, its close request included.
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const char* folder = downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, offered_name(suggested).c_str());

  auto* choice = new download_choice{&s, WEBKIT_DOWNLOAD(g_object_ref(download)), dialog};
  s.native->download_chooser = dialog;
  g_signal_connect(download, "failed", G_CALLBACK(on_failed_before_choice), choice);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), choice);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_chooser_gone), choice);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;  // answered when the player has chosen
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

}  // namespace

void attach_downloads(app_state& s, WebKitWebContext* context) {
  SHELL_ASSERT_UI(s);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &s);
}

}  // namespace shell::detail
