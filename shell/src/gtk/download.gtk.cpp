// Downloads a page starts: never silent. The player picks where the file goes in a file chooser
// that offers the Downloads folder; nothing is written until then, and nothing at all when the
// player cancels. One chooser at a time: a download started while one is open is cancelled, so a
// page cannot stack up dialogs; and only a few may ask in a minute, so a page cannot put one up
// again each time the player closes it. The chooser is not modal: the game window can still be
// closed, and the chooser (its download cancelled) goes with it.
//
// Whose file it is. Only a download from the window's own site, or one the player's click in the
// top document started, may ask at all: a frame or a page on a timer cannot put up a chooser for
// another site's file. The chooser names the site the file comes from, and a name the desktop would
// run (navigation.hpp) is never the one saved.

#include <glib/gstdio.h>

#include <chrono>
#include <deque>

#include "glib/gobject.hpp"
#include "gtk/backend.hpp"
#include "web/navigation.hpp"

namespace shell::detail {

namespace {

struct download_choice {
  app_state* app = nullptr;
  gobject_ptr<WebKitDownload> download;
  GtkWidget* chooser = nullptr;
  bool answered = false;

  ~download_choice() { g_signal_handlers_disconnect_by_data(download.get(), this); }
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

// Where a download comes from: its own address as it now stands (after redirects), else the first.
std::string download_address(WebKitDownload* download) {
  if (auto* response = webkit_download_get_response(download))
    if (const char* uri = webkit_uri_response_get_uri(response); uri && *uri) return uri;
  auto* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// From the window's own site, or at the player's click or key in the page: a frame or a foreign
// page cannot put a chooser up by itself.
bool may_download(app_state& s, WebKitDownload* download, const std::string& address) {
  auto* view = webkit_download_get_web_view(download);
  const auto* scope = navigation_scope_of(s, view);
  if (!scope) return false;
  if (of_site(*scope, address)) return true;
  auto* request = webkit_download_get_request(download);
  const char* first = request ? webkit_uri_request_get_uri(request) : nullptr;
  return navigation_had_top_gesture(s, view, address) ||
         (first && navigation_had_top_gesture(s, view, first));
}

// The chooser's title names the site the file comes from, as a browser's does.
std::string chooser_title(const app_state& s, WebKitDownload* download, const std::string& address) {
  auto* view = webkit_download_get_web_view(download);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  auto site = download_site(address, page ? page : "");
  const auto& title = s.ctx.config.texts.save_download_title;
  return site.empty() ? title : title + " - " + site;
}

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* choice = static_cast<download_choice*>(data);
  choice->answered = true;
  gchar* path =
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (path) {
    // A name typed in the chooser follows the same rule as the one offered: the desktop must not
    // run what a page sent.
    gchar* base = g_path_get_basename(path);
    auto safe = safe_download_name(base);
    std::string destination = path;
    if (safe != base) {
      gchar* dir = g_path_get_dirname(path);
      gchar* renamed = g_build_filename(dir, safe.c_str(), nullptr);
      destination = renamed;
      g_free(renamed);
      g_free(dir);
    }
    g_free(base);
    // The chooser asked before a file there is replaced (without this WebKit fails the download
    // and the player is left with neither file); a renamed file replaces nothing unasked.
    webkit_download_set_allow_overwrite(choice->download.get(), destination == path);
    webkit_download_set_destination(choice->download.get(), destination.c_str());
    g_free(path);
  } else {
    webkit_download_cancel(choice->download.get());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_chooser_gone(GtkWidget*, gpointer data) {
  auto* choice = static_cast<download_choice*>(data);
  if (choice->app->native && choice->app->native->download_chooser == choice->chooser)
    choice->app->native->download_chooser = nullptr;
  choice->chooser = nullptr;
  // Closed without the player's choice (its window went): the download must not go on unasked.
  if (!choice->answered) webkit_download_cancel(choice->download.get());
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
  const auto address = download_address(download);
  if (!s.native || !parent || !may_download(s, download, address) || s.native->download_chooser ||
      !may_ask(*s.native)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(chooser_title(s, download, address).c_str(), parent,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
                                                  g_dgettext("gtk30", "_Save"), GTK_RESPONSE_ACCEPT, nullptr);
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
  gtk_file_chooser_set_current_name(chooser, safe_download_name(suggested ? suggested : "").c_str());

  auto* choice = new download_choice{&s, ref_object(download), dialog};
  s.native->download_chooser = dialog;
  g_signal_connect(download, "failed", G_CALLBACK(on_failed_before_choice), choice);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), choice);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_chooser_gone), choice);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;  // decided when the player has chosen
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
