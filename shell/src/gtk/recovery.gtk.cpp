// Keeping the window useful when its page cannot be shown: a load that failed, a web process that
// ended, an address the webview cannot show.
//
// A failed load is replaced by the shell's status page, loaded as alternate content: the view keeps
// the failed address (so a reload tries it again) while the document lives at an address of the
// status scheme, an origin of its own that the permission table never grants and where no page
// script runs. Its retry button navigates to an address the shell answers here, so it needs no
// bridge. An unreachable page is tried again at growing intervals and whenever the network comes
// back; a refused certificate only when the player asks, and never with weaker checks.
//
// When the web process ends, the page it showed is loaded again with a back-off; a page that keeps
// ending its process gets the status page instead of a loop.

#include <chrono>

#include "glib/gobject.hpp"
#include "gtk/backend.hpp"
#include "shell/opener.hpp"
#include "shell/url.hpp"
#include "web/recovery.hpp"

namespace shell::detail {

namespace {

enum class shown { page, status_loading, status };

struct page_recovery {
  app_state* app = nullptr;
  gobject_ptr<WebKitWebView> view;
  gobject_ptr<GNetworkMonitor> monitor;

  shown state = shown::page;
  status_kind kind = status_kind::failed;
  std::string page_uri;    // the last page committed, loaded again after its process ended
  std::string failed_uri;  // what the status page stands for, tried again on retry
  std::string tls_failed;  // the address whose certificate was just refused
  retry_schedule retries;
  crash_backoff crashes;
  guint timer = 0;

  ~page_recovery() {
    cancel_timer();
    g_signal_handlers_disconnect_by_data(view.get(), this);
    if (monitor) g_signal_handlers_disconnect_by_data(monitor.get(), this);
  }

  void cancel_timer() {
    if (timer) g_source_remove(timer);
    timer = 0;
  }

  void show_status(status_kind k, const std::string& uri, std::string_view detail) {
    cancel_timer();
    kind = k;
    failed_uri = uri;
    state = shown::status_loading;
    // Only an unreachable page is tried again unasked, and its page says when.
    auto again = k == status_kind::unreachable ? std::optional(retries.next()) : std::nullopt;
    auto html = status_page_html(app->status_scheme(), app->ctx.config.texts, k, uri, detail, again);
    auto base = status_address(app->status_scheme(), k);
    note_shell_load(*app, view.get(), uri);
    webkit_web_view_load_alternate_html(view.get(), html.c_str(), uri.c_str(), base.c_str());
    if (again) schedule(*again, &page_recovery::retry);
  }

  void schedule(std::chrono::milliseconds delay, void (page_recovery::*what)()) {
    cancel_timer();
    struct call {
      page_recovery* self;
      void (page_recovery::*what)();
    };
    timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(delay.count()),
        [](gpointer data) -> gboolean {
          auto* c = static_cast<call*>(data);
          c->self->timer = 0;
          (c->self->*c->what)();
          return G_SOURCE_REMOVE;
        },
        new call{this, what}, [](gpointer data) { delete static_cast<call*>(data); });
  }

  // Loads what the status page stands for again; from the retry button, a timer or the network.
  void retry() {
    if (state != shown::status || failed_uri.empty()) return;
    cancel_timer();
    note_shell_load(*app, view.get(), failed_uri);
    webkit_web_view_load_uri(view.get(), failed_uri.c_str());
  }

  void reload_page() {
    note_shell_load(*app, view.get(), page_uri);
    webkit_web_view_load_uri(view.get(), page_uri.c_str());
  }
};

status_kind classify(GError* error) {
  if (error->domain == G_TLS_ERROR) return status_kind::certificate;
  if (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR ||
      error->domain == WEBKIT_NETWORK_ERROR)
    return status_kind::unreachable;
  return status_kind::failed;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& r = *static_cast<page_recovery*>(data);
  if (event == WEBKIT_LOAD_STARTED && r.state == shown::status) {
    r.state = shown::page;  // a new load from the status page
    r.cancel_timer();
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    auto* resource = webkit_web_view_get_main_resource(view);
    const char* uri = resource ? webkit_web_resource_get_uri(resource) : nullptr;
    if (uri && is_status_address(r.app->status_scheme(), uri)) {
      r.state = shown::status;
    } else {
      r.state = shown::page;
      const char* shown_uri = webkit_web_view_get_uri(view);
      r.page_uri = shown_uri ? shown_uri : "";
      r.retries.reset();
      r.cancel_timer();
    }
  }
}

gboolean on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
  // Never a way around it: the load fails, and load-failed shows the certificate page.
  static_cast<page_recovery*>(data)->tls_failed = uri ? uri : "";
  return FALSE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& r = *static_cast<page_recovery*>(data);
  const std::string address = uri ? uri : "";
  auto tls = std::exchange(r.tls_failed, std::string());
  // Cancelled loads (a new navigation, a download) are not failures the player needs to see.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
    // An address of a scheme the webview cannot show never replaces the page: mail and phone
    // addresses go to the desktop's handler, as new-window links do; anything else is dropped.
    // Only at the player's hand, as in Chromium: a page on a timer starts no program.
    auto u = url::parse(address);
    auto openable = check_openable(address);
    if (u && (u->scheme == "mailto" || u->scheme == "tel") && openable &&
        navigation_had_top_gesture(*r.app, r.view.get(), address)) {
      if (auto opened = open_page_address(detail::app_of(r.app->shared_from_this()), *openable); !opened)
        g_warning("%s", opened.error().message.c_str());
    }
    return TRUE;
  }
  if (r.state == shown::status_loading) return TRUE;                 // the status page itself; never loops
  if (top_load_refused(*r.app, r.view.get(), address)) return TRUE;  // never meant to be shown
  auto kind = !tls.empty() && tls == address ? status_kind::certificate : classify(error);
  r.show_status(kind, address, error ? error->message : "");
  return TRUE;
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& r = *static_cast<page_recovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  r.cancel_timer();
  if (r.state != shown::page) {
    // The status page's own process: show it again as it was, nothing to count.
    r.show_status(r.kind, r.failed_uri, "");
    return;
  }
  if (r.page_uri.empty()) {
    const char* uri = webkit_web_view_get_uri(r.view.get());
    r.page_uri = uri ? uri : "";
  }
  auto delay = r.crashes.on_end(crash_backoff::clock::now());
  if (!delay) {
    r.show_status(status_kind::crashed, r.page_uri, "");
  } else if (delay->count() == 0) {
    r.reload_page();
  } else {
    r.schedule(*delay, &page_recovery::reload_page);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& r = *static_cast<page_recovery*>(data);
  const char* uri = navigation_uri(decision, type);
  if (!uri || !is_status_address(r.app->status_scheme(), uri)) return FALSE;
  // Nothing loads from the status scheme; its retry address counts only from the status page.
  webkit_policy_decision_ignore(decision);
  if (is_retry_address(r.app->status_scheme(), uri)) r.retry();
  return TRUE;
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto& r = *static_cast<page_recovery*>(data);
  if (available && r.state == shown::status && r.kind == status_kind::unreachable) r.retry();
}

void refuse_status_request(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "nothing is served here");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void register_status_scheme(app_state& s, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, s.ctx.config.names.status_scheme.c_str(),
                                         refuse_status_request, nullptr, nullptr);
}

void attach_recovery(app_state& s, native_window& w) {
  auto r = std::make_shared<page_recovery>();
  r->app = &s;
  r->view = ref_object(w.webview);
  r->monitor = ref_object(g_network_monitor_get_default());
  g_signal_connect(w.webview, "load-changed", G_CALLBACK(on_load_changed), r.get());
  g_signal_connect(w.webview, "load-failed", G_CALLBACK(on_load_failed), r.get());
  g_signal_connect(w.webview, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), r.get());
  g_signal_connect(w.webview, "web-process-terminated", G_CALLBACK(on_process_ended), r.get());
  g_signal_connect(w.webview, "decide-policy", G_CALLBACK(on_decide_policy), r.get());
  if (r->monitor)
    g_signal_connect(r->monitor.get(), "network-changed", G_CALLBACK(on_network_changed), r.get());
  w.recovery = r;
}

void reload_view(native_window& w, bool bypass_cache) {
  auto r = std::static_pointer_cast<page_recovery>(w.recovery);
  if (r && r->state == shown::status) return r->retry();
  if (release_page_for_reload(w)) return;
  bypass_cache ? webkit_web_view_reload_bypass_cache(w.webview) : webkit_web_view_reload(w.webview);
}

bool showing_status_page(const native_window& w) {
  auto r = std::static_pointer_cast<page_recovery>(w.recovery);
  return r && r->state != shown::page;
}

const char* navigation_uri(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return nullptr;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

}  // namespace shell::detail
