// What a window's webview shows on WebView2 beyond the site's pages, and where it may go: the
// built-in and status pages served from memory, the window kept on its site, the player's clicks
// that let a page go elsewhere, and the status page in place of a page that failed or whose
// process ended, with the same retries as on every platform (recovery.hpp, navigation.hpp).
//
// The engine asks about each top-level navigation before it starts (NavigationStarting, again at
// each redirect) and lets it be cancelled there, so a navigation is judged once per address it
// reaches, before anything of it loads. The status page lives at the status scheme's https host
// (webview_rules.hpp) and is served from here: the engine's own error page is off.

#include <shlwapi.h>

#include <chrono>
#include <deque>

#include "assets/asset_server.hpp"
#include "shell/app.hpp"
#include "shell/opener.hpp"
#include "web/navigation.hpp"
#include "web/recovery.hpp"
#include "win32/webview_view.hpp"

namespace shell::detail {

using namespace shell::win32;

namespace {

using clock = std::chrono::steady_clock;

// A click reaches the host just before the navigation it starts; one older than this started
// something else.
constexpr auto gesture_lifetime = std::chrono::seconds(2);
constexpr std::size_t remembered_shell_loads = 8;

enum class shown { page, status_loading, status };

status_kind classify(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return status_kind::certificate;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return status_kind::unreachable;
    default:
      return status_kind::failed;
  }
}

std::string canonical(std::string_view address) {
  auto u = url::parse(address);
  return u ? u->text : std::string(address);
}

}  // namespace

struct view_pages {
  webview2_view* view = nullptr;
  app_state* app = nullptr;
  navigation_scope scope;
  std::unique_ptr<asset_server> assets;

  // Navigation.
  std::string committed;                // the top document shown, in the shell's form
  std::deque<std::string> shell_loads;  // addresses the shell itself is loading
  std::string chain_target;             // the top-level navigation under way, where it has got to
  bool chain_by_shell = false;          // ... asked for by the shell
  bool chain_gesture = false;
  clock::time_point gesture_at{};
  std::uint64_t gesture_document = 0;
  bool gesture = false;
  bool downloading = false;  // the navigation under way turned into a download

  // Recovery.
  shown state = shown::page;
  status_kind kind = status_kind::failed;
  std::string status_html;  // the status page being shown
  std::string status_path;  // its address, in the shell's form
  std::string page_uri;     // the last page committed, loaded again after its process ended
  std::string failed_uri;   // what the status page stands for, tried again on retry
  retry_schedule retries;
  crash_backoff crashes;
  timer wait;

  bool take_shell_load(const std::string& target) {
    for (auto it = shell_loads.begin(); it != shell_loads.end(); ++it) {
      if (*it == target) {
        shell_loads.erase(it);
        return true;
      }
    }
    return false;
  }

  bool take_gesture() {
    if (!gesture || clock::now() - gesture_at > gesture_lifetime) return false;
    gesture = false;
    return true;
  }

  void show_status(status_kind k, const std::string& uri, std::string_view detail) {
    wait.cancel();
    kind = k;
    failed_uri = uri;
    state = shown::status_loading;
    // Only an unreachable page is tried again unasked, and its page says when.
    auto again = k == status_kind::unreachable ? std::optional(retries.next()) : std::nullopt;
    status_html = status_page_html(app->status_scheme(), app->ctx.config.texts, k, uri, detail, again);
    // Its retry button goes to the retry address as the engine names it, which this file answers.
    const auto shell_retry = escape_markup(retry_address(app->status_scheme()));
    const auto engine_retry = escape_markup(engine_address(*view, retry_address(app->status_scheme())));
    for (auto at = status_html.find(shell_retry); at != std::string::npos;
         at = status_html.find(shell_retry, at + engine_retry.size()))
      status_html.replace(at, shell_retry.size(), engine_retry);
    status_path = status_address(app->status_scheme(), k);
    load_address(*view, status_path);
    if (again) schedule(*again, [this] { retry(); });
  }

  void schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
    wait.cancel();
    std::weak_ptr<webview2_view> weak = view->weak_from_this();
    wait = detail::app_of(app->shared_from_this()).after(delay, [weak, fn = std::move(fn)] {
      if (auto v = weak.lock(); v && v->ready()) fn();
    });
  }

  // Loads what the status page stands for again; from the retry button or a timer.
  void retry() {
    if (state != shown::status || failed_uri.empty()) return;
    wait.cancel();
    load_address(*view, failed_uri);
  }

  void reload_page() {
    if (page_uri.empty()) return;
    load_address(*view, page_uri);
  }

  void open_elsewhere(const std::string& target) {
    auto address = check_openable(target);
    if (!address) return;
    auto opened = open_page_address(detail::app_of(app->shared_from_this()), *address);
    // A page sending the window away in a loop meets the opener's budget: nothing to report.
    if (!opened && opened.error().kind != error_kind::refused) log_line(opened.error().message);
  }

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
};

namespace {

std::shared_ptr<view_pages> pages_of(const webview2_view& v) {
  return v.pages;
}

using body_ptr = std::shared_ptr<const std::vector<std::uint8_t>>;

void respond(webview2_view& v, ICoreWebView2WebResourceRequestedEventArgs* args, int status,
             std::string_view reason, std::string_view mime, const body_ptr& body) {
  if (!v.environment) return;
  // The engine reads the stream when it pleases: it holds a copy of the bytes of its own.
  com_ptr<IStream> stream = com_ptr<IStream>::adopt(
      SHCreateMemStream(body->empty() ? nullptr : body->data(), static_cast<UINT>(body->size())));
  const std::string headers = "Content-Type: " + std::string(mime) + "\r\nX-Content-Type-Options: nosniff";
  com_ptr<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = v.environment->CreateWebResourceResponse(stream.get(), status, to_utf16(reason).c_str(),
                                                        to_utf16(headers).c_str(), response.put());
  if (hr < 0 || !response) {
    log_line("a built-in page could not be answered (" + hresult_text(hr) + ")");
    return;
  }
  args->put_Response(response.get());
}

}  // namespace

void view_pages::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  com_ptr<ICoreWebView2WebResourceRequest> request;
  if (args->get_Request(request.put()) < 0 || !request) return;
  engine_string uri_text, method_text;
  if (request->get_Uri(uri_text.put()) < 0) return;
  request->get_Method(method_text.put());
  const std::string uri = shell_address(*view, uri_text.utf8());
  const std::string method = method_text.utf8();
  static const auto empty = std::make_shared<const std::vector<std::uint8_t>>();
  static const auto not_found = std::make_shared<const std::vector<std::uint8_t>>(
      std::initializer_list<std::uint8_t>{'N', 'o', 't', ' ', 'F', 'o', 'u', 'n', 'd'});
  // Built-in files are read-only: anything but GET and HEAD is refused before a lookup.
  if (!method.empty() && method != "GET" && method != "HEAD")
    return respond(*view, args, 405, "Method Not Allowed", "text/plain", empty);
  if (is_status_address(app->status_scheme(), uri)) {
    // Only the status page being shown is there; nothing else is ever served from its origin.
    const auto path = uri.substr(0, uri.find_first_of("?#"));
    if (state == shown::page || path != status_path)
      return respond(*view, args, 404, "Not Found", "text/plain", not_found);
    auto body = std::make_shared<const std::vector<std::uint8_t>>(status_html.begin(), status_html.end());
    return respond(*view, args, 200, "OK", "text/html", body);
  }
  asset_response r = assets->get(uri);
  respond(*view, args, r.status, r.reason, r.mime, r.body);
}

void attach_view_pages(webview2_view& v) {
  auto& s = *v.app;
  auto p = std::make_shared<view_pages>();
  p->view = &v;
  p->app = &s;
  p->scope = {v.config.site_origins, std::string(s.asset_scheme()), std::string(s.status_scheme())};
  p->assets = std::make_unique<asset_server>(std::string(s.asset_scheme()), s.ctx.assets);
  v.pages = p;

  for (auto scheme : {s.asset_scheme(), s.status_scheme()}) {
    HRESULT hr = v.web->AddWebResourceRequestedFilter(to_utf16(engine_filter(scheme)).c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (hr < 0) fatal("the WebView2 engine refused to serve the built-in pages (" + hresult_text(hr) + ")");
  }
  std::weak_ptr<view_pages> weak = p;
  auto on_request = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        if (auto self = weak.lock(); self && args && self->view->ready()) self->serve(args);
        return 0;
      });
  EventRegistrationToken token{};
  if (HRESULT hr = v.web->add_WebResourceRequested(on_request.get(), &token); hr < 0)
    fatal("the WebView2 engine refused to serve the built-in pages (" + hresult_text(hr) + ")");
}

bool pages_navigation_starting(webview2_view& v, const std::string& address, bool user_initiated,
                               bool redirected) {
  auto p = pages_of(v);
  if (!p) return false;
  const std::string target = canonical(address);
  const bool by_shell = p->take_shell_load(target);
  p->chain_target = target;
  if (!redirected) {
    p->chain_by_shell = by_shell;
    p->chain_gesture = user_initiated && p->take_gesture();
    p->downloading = false;
  } else {
    p->chain_by_shell = p->chain_by_shell || by_shell;
  }
  auto& s = *v.app;
  if (is_status_address(s.status_scheme(), target)) {
    // Nothing navigates to the status scheme but the shell; its retry address counts only from
    // the status page.
    if (is_retry_address(s.status_scheme(), target)) {
      p->retry();
      return false;
    }
    return p->chain_by_shell && target == p->status_path;
  }
  if (!may_load_builtin(p->scope, target, p->committed, p->chain_by_shell)) return false;
  auto verdict = decide_top_navigation(p->scope, {.target = target,
                                                  .current = p->committed,
                                                  .by_shell = p->chain_by_shell,
                                                  .history = false,
                                                  .top_gesture = p->chain_gesture});
  if (verdict == navigation_verdict::open_in_browser) p->open_elsewhere(target);
  if (verdict != navigation_verdict::proceed) return false;
  auto u = url::parse(target);
  if (u && u->scheme != "http" && u->scheme != "https" && u->scheme != "blob" &&
      u->scheme != s.asset_scheme()) {
    // The engine would hand these to another program, asking the player first. Mail and phone
    // addresses go to the desktop's handler at the player's hand, as in Chromium; the rest are
    // dropped, never replacing the page.
    if ((u->scheme == "mailto" || u->scheme == "tel") && p->chain_gesture) p->open_elsewhere(target);
    return false;
  }
  if (p->state == shown::status) {
    // A new load from the status page: the page again, as the player and the host see it.
    p->state = shown::page;
    p->wait.cancel();
  }
  return true;
}

bool pages_frame_may_load(webview2_view& v, const std::string& address) {
  auto p = pages_of(v);
  // A built-in page is never framed by a remote page; status pages never at all.
  if (!p) return false;
  if (is_status_address(v.app->status_scheme(), address)) return false;
  return may_load_builtin(p->scope, canonical(address), p->committed, false);
}

void pages_content_loading(webview2_view& v) {
  auto p = pages_of(v);
  if (!p) return;
  const std::string address = shell_address(v, engine_source(v));
  p->committed = canonical(address);
  p->gesture = false;
  if (is_status_address(v.app->status_scheme(), address)) {
    p->state = shown::status;
  } else {
    p->state = shown::page;
    p->page_uri = address;
    p->retries.reset();
    p->wait.cancel();
  }
}

void pages_navigation_completed(webview2_view& v, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  auto p = pages_of(v);
  if (!p || success) return;
  // Cancelled navigations (a new one, one the window refused) and downloads are no failure the
  // player needs to see; nor is the status page's own, which would only loop.
  if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED || std::exchange(p->downloading, false))
    return;
  if (p->state == shown::status_loading) return;
  // What failed is where the navigation had got to (the engine's Source may still be the page
  // before it).
  std::string failed = p->chain_target;
  if (failed.empty() || is_status_address(v.app->status_scheme(), failed)) failed = p->page_uri;
  p->show_status(classify(status), failed, "");
}

void pages_process_failed(webview2_view& v, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto p = pages_of(v);
  if (!p) return;
  p->wait.cancel();
  if (p->state != shown::page) {
    // The status page's own process: show it again as it was, nothing to count.
    p->show_status(p->kind, p->failed_uri, "");
    return;
  }
  (void)kind;
  auto delay = p->crashes.on_end(crash_backoff::clock::now());
  if (!delay) {
    p->show_status(status_kind::crashed, p->page_uri, "");
  } else if (delay->count() == 0) {
    p->reload_page();
  } else {
    p->schedule(*delay, [raw = p.get()] { raw->reload_page(); });
  }
}

void pages_new_window(webview2_view& v, const std::string& address, bool user_initiated) {
  auto p = pages_of(v);
  if (!p) return;
  // No window of the engine's own ever opens. A page's window.open at the player's click in the
  // top document hands the address to the desktop (the opener's rules and pace); one on a timer,
  // or from a frame the player never touched, opens nothing.
  if (user_initiated && p->take_gesture()) p->open_elsewhere(address);
}

void pages_gesture(webview2_view& v, std::uint64_t document) {
  auto p = pages_of(v);
  if (!p) return;
  p->gesture = true;
  p->gesture_at = clock::now();
  p->gesture_document = document;
}

bool pages_take_gesture(webview2_view& v, std::uint64_t document) {
  auto p = pages_of(v);
  return p && p->gesture_document == document && p->take_gesture();
}

bool pages_showing_status(const webview2_view& v) {
  auto p = pages_of(v);
  return p && p->state != shown::page;
}

void pages_reload(webview2_view& v, bool bypass_cache) {
  auto p = pages_of(v);
  if (!p || !v.ready()) return;
  if (p->state == shown::status) return p->retry();
  // The engine's Reload revalidates the page; a reload past the cache loads its address anew.
  if (bypass_cache && !p->page_uri.empty()) return load_address(v, p->page_uri);
  note_shell_load(v, p->committed);
  v.web->Reload();
}

void pages_download_started(webview2_view& v) {
  if (auto p = pages_of(v)) p->downloading = true;
}

void note_shell_load(webview2_view& v, std::string_view address) {
  auto p = pages_of(v);
  if (!p) return;
  p->shell_loads.push_back(canonical(address));
  if (p->shell_loads.size() > remembered_shell_loads) p->shell_loads.pop_front();
}

}  // namespace shell::detail
