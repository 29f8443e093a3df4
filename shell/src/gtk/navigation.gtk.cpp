// Keeping a window on its site. WebKit asks about every navigation of every frame without saying
// which frame it is for, but reports the top frame's own loads: so the built-in scheme, which no
// frame may load from a remote page, is refused when WebKit asks, and the top frame's destination
// is judged as the view's address turns to it (just after its load starts, and at each redirect),
// where a load that may not go on is stopped before anything of it commits.
//
// Who started it. WebKit's user-gesture flag is set as well for a click in a frame (an ad's
// `top.location = ...`), so what counts is the player's own click or key in the top document,
// which the bridge's world script reports and no frame or page script can make: the next
// navigation that WebKit marks as a gesture takes it, within a moment.

#include <chrono>
#include <deque>

#include "glib/gobject.hpp"
#include "gtk/backend.hpp"
#include "shell/opener.hpp"
#include "shell/url.hpp"
#include "web/navigation.hpp"

namespace shell::detail {

namespace {

using clock = std::chrono::steady_clock;

// A click reaches the host just before the navigation it starts; one older than this started
// something else.
constexpr auto gesture_lifetime = std::chrono::seconds(2);
constexpr std::size_t remembered_navigations = 32;
constexpr std::size_t remembered_shell_loads = 8;

struct navigation_memo {
  std::string target;
  bool by_shell = false;
  bool history = false;
  bool top_gesture = false;
};

struct navigation_guard {
  app_state* app = nullptr;
  gobject_ptr<WebKitWebView> view;
  navigation_scope scope;
  std::string committed;                // the top document shown now
  std::deque<navigation_memo> asked;    // what WebKit asked about lately, newest last
  std::deque<std::string> shell_loads;  // addresses the shell itself is loading
  navigation_memo chain;                // the top frame's load under way, through its redirects
  navigation_memo latest;               // the last navigation asked about that is no redirect
  bool judged = false;                  // the load under way has been judged
  navigation_verdict verdict = navigation_verdict::proceed;
  clock::time_point gesture_at{};
  std::uint64_t gesture_document = 0;
  bool gesture = false;

  ~navigation_guard() { g_signal_handlers_disconnect_by_data(view.get(), this); }

  bool take_gesture() {
    if (!gesture || clock::now() - gesture_at > gesture_lifetime) return false;
    gesture = false;
    return true;
  }
};

// WebKit hands back addresses as it writes them; compared as the URL parser writes them.
std::string canonical(std::string_view address) {
  auto u = url::parse(address);
  return u ? u->text : std::string(address);
}

bool take_shell_load(navigation_guard& g, const std::string& target) {
  for (auto it = g.shell_loads.begin(); it != g.shell_loads.end(); ++it) {
    if (*it == target) {
      g.shell_loads.erase(it);
      return true;
    }
  }
  return false;
}

const navigation_memo* last_asked(const navigation_guard& g, const std::string& target) {
  for (auto it = g.asked.rbegin(); it != g.asked.rend(); ++it)
    if (it->target == target) return &*it;
  return nullptr;
}

navigation_guard* guard_of(app_state& s, WebKitWebView* view) {
  if (!s.native || !view) return nullptr;
  for (auto& w : s.native->windows)
    if (w->webview == view) return static_cast<navigation_guard*>(w->navigation.get());
  return nullptr;
}

void open_elsewhere(navigation_guard& g, const std::string& target) {
  auto address = check_openable(target);
  if (!address) return;
  auto opened = open_page_address(detail::app_of(g.app->shared_from_this()), *address);
  // A page sending the window away in a loop meets the opener's budget: nothing to report.
  if (!opened && opened.error().kind != error_kind::refused) g_warning("%s", opened.error().message.c_str());
}

// Judges where the top frame's load under way has got to, once: its page is there, or it failed.
navigation_verdict judge_top_load(navigation_guard& g, const std::string& target) {
  if (g.judged) return g.verdict;
  g.judged = true;
  // Content the shell puts in place itself (a status page) is asked about by no navigation.
  g.chain.by_shell = g.chain.by_shell || take_shell_load(g, target);
  g.verdict = decide_top_navigation(g.scope, {.target = target,
                                              .current = g.committed,
                                              .by_shell = g.chain.by_shell,
                                              .history = g.chain.history,
                                              .top_gesture = g.chain.top_gesture});
  if (g.verdict == navigation_verdict::open_in_browser) open_elsewhere(g, target);
  return g.verdict;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& g = *static_cast<navigation_guard*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The top frame's page has come, after any redirects: one that may not be shown is dropped
    // here, before anything of it commits, and the page shown stays as it is.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (judge_top_load(g, canonical(uri ? uri : "")) == navigation_verdict::proceed) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const char* uri = navigation_uri(decision, type);
  if (!uri) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  navigation_memo memo{canonical(uri)};
  memo.by_shell = take_shell_load(g, memo.target);
  if (!may_load_builtin(g.scope, memo.target, g.committed, memo.by_shell)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto kind = webkit_navigation_action_get_navigation_type(action);
  memo.history = kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD ||
                 kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  memo.top_gesture = webkit_navigation_action_is_user_gesture(action) && g.take_gesture();
  if (!webkit_navigation_action_is_redirect(action)) g.latest = memo;
  g.asked.push_back(std::move(memo));
  if (g.asked.size() > remembered_navigations) g.asked.pop_front();
  return FALSE;  // the other handlers decide the rest
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& g = *static_cast<navigation_guard*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // The top frame's load follows the last navigation WebKit asked about; through its
      // redirects it stays the load that navigation started.
      g.chain = g.latest;
      g.chain.by_shell = g.chain.by_shell || take_shell_load(g, g.chain.target);
      g.latest = {};
      g.judged = false;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      g.committed = canonical(uri ? uri : "");
      g.gesture = false;
      break;
    }
    case WEBKIT_LOAD_REDIRECTED:
    case WEBKIT_LOAD_FINISHED:
      break;
  }
}

}  // namespace

void attach_navigation(app_state& s, native_window& w) {
  SHELL_ASSERT_UI(s);
  auto g = std::make_shared<navigation_guard>();
  g->app = &s;
  g->view = ref_object(w.webview);
  g->scope = {w.config.site_origins, std::string(s.asset_scheme()), std::string(s.status_scheme())};
  g_signal_connect(w.webview, "decide-policy", G_CALLBACK(on_decide_policy), g.get());
  g_signal_connect(w.webview, "load-changed", G_CALLBACK(on_load_changed), g.get());
  w.navigation = g;
}

void note_shell_load(native_window& w, std::string_view address) {
  auto* g = static_cast<navigation_guard*>(w.navigation.get());
  if (!g) return;
  g->shell_loads.push_back(canonical(address));
  if (g->shell_loads.size() > remembered_shell_loads) g->shell_loads.pop_front();
}

void note_top_gesture(app_state& s, const std::string& label, std::uint64_t document) {
  if (!s.native) return;
  auto* w = s.native->find(label);
  auto* g = w ? static_cast<navigation_guard*>(w->navigation.get()) : nullptr;
  if (!g) return;
  g->gesture = true;
  g->gesture_at = clock::now();
  g->gesture_document = document;
}

void note_shell_load(app_state& s, WebKitWebView* view, std::string_view address) {
  if (!s.native) return;
  for (auto& w : s.native->windows)
    if (w->webview == view) return note_shell_load(*w, address);
}

bool navigation_had_top_gesture(app_state& s, WebKitWebView* view, std::string_view address) {
  auto* g = guard_of(s, view);
  if (!g) return false;
  auto* memo = last_asked(*g, canonical(address));
  return memo && memo->top_gesture;
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

bool take_top_gesture(app_state& s, const std::string& window_label, std::uint64_t document) {
  SHELL_ASSERT_UI(s);
  if (!s.native) return false;
  auto* w = s.native->find(window_label);
  auto* g = w ? static_cast<navigation_guard*>(w->navigation.get()) : nullptr;
  return g && document != 0 && g->gesture_document == document && g->take_gesture();
}

}  // namespace shell::platform

namespace shell::detail {

bool top_load_refused(app_state& s, WebKitWebView* view, std::string_view address) {
  auto* g = guard_of(s, view);
  return g && judge_top_load(*g, canonical(address)) != navigation_verdict::proceed;
}

const navigation_scope* navigation_scope_of(app_state& s, WebKitWebView* view) {
  auto* g = guard_of(s, view);
  return g ? &g->scope : nullptr;
}

}  // namespace shell::detail
