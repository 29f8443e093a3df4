// The stand-in's webview: navigations as a sequence of posted steps, each raising what the runtime
// raises at that point, and everything the client sets or asks reported to the test.

#include <algorithm>
#include <cwctype>

#include "engine.hpp"

namespace standin {

namespace {

// The runtime refuses a document over 2 MB from NavigateToString.
constexpr std::size_t longest_document = 2 * 1024 * 1024;
// What a report carries of a long text.
constexpr std::size_t reported_text = 64 * 1024;

// Returned by the methods that refuse to work after close(). Methods without that check, such as
// the filter and host mapping ones, still answer on a closed webview.
const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// The limit counts UTF-16 units before conversion, so the UTF-8 result can be longer than 64 K
// bytes.
std::string shortened(const std::wstring& text) {
  return utf8(text.size() > reported_text ? text.substr(0, reported_text) : text);
}

// <title>…</title> of a document, case aside; none when absent.
std::optional<std::wstring> title_of(const std::wstring& html) {
  // Lowering one character at a time keeps the length, so positions found in the lowered copy are
  // valid in the original, from which the title is cut with its case intact.
  std::wstring lower(html.size(), L'\0');
  std::transform(html.begin(), html.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
  const auto open = lower.find(L"<title");
  if (open == std::wstring::npos) return std::nullopt;
  // Looking for the '>' separately lets the tag carry attributes.
  const auto start = lower.find(L'>', open);
  const auto end = lower.find(L"</title", start == std::wstring::npos ? open : start);
  if (start == std::wstring::npos || end == std::wstring::npos) return std::nullopt;
  // For "<title>Hi</title>" start is 6 and end is 9, so two characters from position 7 are taken:
  // "Hi".
  return html.substr(start + 1, end - start - 1);
}

// A scheme ("x:") before anything else: the runtime refuses what is no absolute address.
bool absolute(const std::wstring& uri) {
  const auto colon = uri.find(L':');
  // A colon was found, so the text is not empty by the time its first character is read.
  if (colon == 0 || colon == std::wstring::npos || !std::iswalpha(uri[0])) return false;
  // "about:blank" passes, since all before the colon is letters. "example.com/a:b" does not,
  // because of the slash. "localhost:8080" passes too: the test looks at the form of the scheme,
  // not at whether it is known.
  return std::all_of(uri.begin(), uri.begin() + static_cast<long>(colon),
                     [](wchar_t c) { return std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.'; });
}

// The filters' wildcard: '*' stands for any run of characters.
bool wildcard_match(const std::wstring& pattern, const std::wstring& text) {
  // Walks both strings once and goes back only to the latest star, which is enough because an
  // earlier star gains nothing by taking more. Pattern "*ab" on "aab": the star first takes
  // nothing, 'a' matches, 'b' fails against the second 'a'; the star then takes one character and
  // "ab" matches the rest. Everything but '*' is compared exactly, case included.
  std::size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring::npos) {
      // Lets the star take one more character and tries the pattern after it again from there.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The text is used up, so only stars, which may stand for nothing, can be left over. A literal
  // still waiting in the pattern means no match.
  return p == pattern.size();
}

}  // namespace

// Searches from the newest rule, so that a test can override a broad rule with a later one. The
// pointer leads into the rule list and should be used at once: adding a rule may move the
// elements.
const page_rule* engine_state::rule_for(const std::wstring& uri) const {
  for (auto rule = pages.rbegin(); rule != pages.rend(); ++rule)
    if (rule->prefix ? uri.starts_with(rule->uri) : uri == rule->uri) return &*rule;
  return nullptr;
}

// With a "webview" id the match may be a closed webview, so that its state can still be asked for.
// Without one, the newest webview that is still open is taken. Null means none fits, which
// run_command() turns into an error reply.
webview* engine_state::find(const json& command) const {
  if (command.contains("webview")) {
    const int id = command["webview"].is_number_integer() ? command["webview"].get<int>() : -1;
    for (auto* view : webviews)
      if (view->id() == id) return view;
    return nullptr;
  }
  for (auto view = webviews.rbegin(); view != webviews.rend(); ++view)
    if (!(*view)->closed()) return *view;
  return nullptr;
}

// All the on/off settings can share this: the caller names the field and the property. Any nonzero
// BOOL is stored as true, and the report gives the stored value.
HRESULT settings::put(const char* name, bool& member, BOOL value) {
  member = value != FALSE;
  report({{"event", "setting"}, {"webview", webview_}, {"name", name}, {"value", member}});
  return S_OK;
}

HRESULT settings::put_UserAgent(LPCWSTR value) {
  if (!value) return E_INVALIDARG;
  user_agent = value;
  report({{"event", "setting"}, {"webview", webview_}, {"name", "UserAgent"}, {"value", utf8(user_agent)}});
  return S_OK;
}

// Shows the client only the interfaces of the level under test: at level 2 a query for
// ICoreWebView2Settings3 finds nothing, as on an older runtime. The level is read at each query,
// so a change also affects objects that exist already.
void* settings::find(REFIID riid) {
  if (IsEqualGUID(riid, ICoreWebView2Settings::iid)) return static_cast<ICoreWebView2Settings*>(this);
  const int level = engine().settings_level;
  if (level >= 2 && IsEqualGUID(riid, ICoreWebView2Settings2::iid))
    return static_cast<ICoreWebView2Settings2*>(this);
  if (level >= 3 && IsEqualGUID(riid, ICoreWebView2Settings3::iid))
    return static_cast<ICoreWebView2Settings3*>(this);
  return nullptr;
}

json settings::snapshot() const {
  return {{"IsScriptEnabled", script},
          {"IsWebMessageEnabled", web_message},
          {"AreDefaultScriptDialogsEnabled", script_dialogs},
          {"IsStatusBarEnabled", status_bar},
          {"AreDevToolsEnabled", devtools},
          {"AreDefaultContextMenusEnabled", context_menus},
          {"AreHostObjectsAllowed", host_objects},
          {"IsZoomControlEnabled", zoom_control},
          {"IsBuiltInErrorPageEnabled", error_page},
          {"AreBrowserAcceleratorKeysEnabled", browser_keys},
          {"UserAgent", utf8(user_agent)}};
}

webview::webview(HWND ui, com_ptr<ICoreWebView2Environment> environment)
    : id_(engine().next_webview++), ui_(ui), environment_(std::move(environment)) {
  settings_ = com_ptr<settings>::adopt(new settings(id_));
  // The engine's version appears twice: version 1.2.3 gives "Chrome/1.2.3" and "Edg/1.2.3".
  settings_->user_agent =
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" +
      engine().version + L" Safari/537.36 Edg/" + engine().version;
  // The list holds a plain pointer without a reference, so being listed does not keep a webview
  // alive. The destructor must take it out again.
  engine().webviews.push_back(this);
}

// Leaves the list first, so that no command can find a webview that is going away. The report then
// shows the test that the last reference was released.
webview::~webview() {
  std::erase(engine().webviews, this);
  report({{"event", "gone"}, {"object", "webview"}, {"webview", id_}});
}

// Each level adds one interface to those below it: level 1 leaves ICoreWebView2 alone, level 8
// offers all of them. Null stands for an interface the simulated runtime does not know.
void* webview::find(REFIID riid) {
  if (IsEqualGUID(riid, ICoreWebView2::iid)) return static_cast<ICoreWebView2*>(this);
  const int level = engine().webview_level;
  if (level >= 2 && IsEqualGUID(riid, ICoreWebView2_2::iid)) return static_cast<ICoreWebView2_2*>(this);
  if (level >= 3 && IsEqualGUID(riid, ICoreWebView2_3::iid)) return static_cast<ICoreWebView2_3*>(this);
  if (level >= 4 && IsEqualGUID(riid, ICoreWebView2_4::iid)) return static_cast<ICoreWebView2_4*>(this);
  if (level >= 5 && IsEqualGUID(riid, ICoreWebView2_5::iid)) return static_cast<ICoreWebView2_5*>(this);
  if (level >= 6 && IsEqualGUID(riid, ICoreWebView2_6::iid)) return static_cast<ICoreWebView2_6*>(this);
  if (level >= 7 && IsEqualGUID(riid, ICoreWebView2_7::iid)) return static_cast<ICoreWebView2_7*>(this);
  if (level >= 8 && IsEqualGUID(riid, ICoreWebView2_8::iid)) return static_cast<ICoreWebView2_8*>(this);
  return nullptr;
}

// Every delayed step of a webview goes through here. The reference in the closure is what makes a
// bare this valid inside the steps, and a step that comes up after close() is dropped, so its
// handler is not called.
void webview::later(std::function<void()> step) {
  post(ui_, [self = com_ptr<webview>(this), step = std::move(step)] {
    if (!self->closed_) step();
  });
}

void webview::close() {
  if (closed_) return;
  // Set before the handlers are let go: releasing them can run client code that calls back in, and
  // it must find the webview closed. A second close() then returns at once.
  closed_ = true;
  // With no current navigation, a continuation that still arrives with an id fails its check and
  // stops.
  current_ = 0;
  held_.clear();
  // As the runtime, a closed webview lets go of every handler (and what they hold of the client).
  navigation_starting_.clear();
  frame_starting_.clear();
  content_loading_.clear();
  // These lists share one type, so one loop does for them. The others differ in their handler
  // interface and are cleared one by one.
  for (auto* list : {&source_changed_, &history_changed_, &script_dialog_, &close_requested_,
                     &response_received_, &dom_content_loaded_, &frame_created_, &download_starting_,
                     &certificate_requested_, &muted_changed_, &playing_audio_changed_})
    list->clear();
  navigation_completed_.clear();
  frame_completed_.clear();
  permission_requested_.clear();
  process_failed_.clear();
  web_message_.clear();
  new_window_.clear();
  title_changed_.clear();
  fullscreen_changed_.clear();
  resource_requested_.clear();
  report({{"event", "closed"}, {"webview", id_}});
}

// The caller gets a reference of its own, as COM expects of an out parameter. This works on a
// closed webview too.
HRESULT webview::get_Settings(ICoreWebView2Settings** out) {
  if (!out) return E_POINTER;
  *out = static_cast<ICoreWebView2Settings*>(settings_.get());
  (*out)->AddRef();
  return S_OK;
}

// A refused call leaves no report. An accepted one is reported before start(), so the test sees
// the request ahead of its navigation_starting; the result comes only through events.
HRESULT webview::Navigate(LPCWSTR uri) {
  if (closed_) return invalid_state;
  if (!uri) return E_POINTER;
  if (!absolute(uri)) return E_INVALIDARG;
  navigation next;
  next.uri = uri;
  report({{"event", "navigate"}, {"webview", id_}, {"uri", utf8(next.uri)}});
  return start(std::move(next));
}

HRESULT webview::NavigateToString(LPCWSTR html) {
  if (closed_) return invalid_state;
  if (!html) return E_POINTER;
  navigation next;
  next.uri = L"about:blank";
  next.html = html;
  // Reported before the size check, so the test also sees a document that is then refused.
  // "length" is the full length in characters even when "html" is cut.
  report({{"event", "navigate_to_string"},
          {"webview", id_},
          {"length", next.html->size()},
          {"html", shortened(*next.html)}});
  // The limit is in bytes and a wchar_t has two on Windows: 1,048,576 characters are accepted, one
  // more is not.
  if (next.html->size() * sizeof(wchar_t) > longest_document) return E_INVALIDARG;
  return start(std::move(next));
}

HRESULT webview::Reload() {
  if (closed_) return invalid_state;
  report({{"event", "reload"}, {"webview", id_}});
  navigation next;
  next.uri = source_;
  // A document given as a string has only about:blank for an address, so its text has to be
  // supplied again.
  if (source_ == L"about:blank" && !last_html_.empty()) next.html = last_html_;
  return start(std::move(next));
}

HRESULT webview::GoBack() {
  if (closed_) return invalid_state;
  // With nothing to go back to, the call succeeds and starts no navigation.
  if (history_at_ == 0 || history_.empty()) return S_OK;
  navigation next;
  next.uri = history_[history_at_ - 1];
  // The entry's index tells commit() to move within the history instead of adding to it. The
  // position changes only there, so a navigation that is cancelled or fails leaves it as it was.
  next.history_entry = history_at_ - 1;
  return start(std::move(next));
}

HRESULT webview::GoForward() {
  if (closed_) return invalid_state;
  // Adding on the left instead of subtracting on the right keeps an empty history from wrapping
  // below zero.
  if (history_at_ + 1 >= history_.size()) return S_OK;
  navigation next;
  next.uri = history_[history_at_ + 1];
  next.history_entry = history_at_ + 1;
  return start(std::move(next));
}

HRESULT webview::Stop() {
  if (closed_) return invalid_state;
  report({{"event", "stop"}, {"webview", id_}});
  // Clearing current_ makes the navigation's steps that are already posted give up at their id
  // check. The completion is posted, so the client hears of it after Stop() has returned. With no
  // navigation on its way there is only the report.
  if (const UINT64 id = current_) {
    held_.erase(id);
    current_ = 0;
    later([this, id] { complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "stopped"); });
  }
  return S_OK;
}

HRESULT webview::start(navigation next) {
  // The id is taken now and not in the posted step, so the "navigate" command can read it as
  // next_navigation - 1 right after the call.
  next.id = engine().next_navigation++;
  later([this, next] { starting(next); });
  return S_OK;
}

// The first step: ends the previous navigation, asks the client, then applies the page rule. It
// leads to one of four ways on: cancelled, held, failed or commit().
void webview::starting(navigation next) {
  // A navigation that starts ends the one on its way.
  if (current_ && current_ != next.id) {
    const UINT64 old = current_;
    held_.erase(old);
    // Called directly, not posted, so the client gets the old navigation's completion before the
    // new one's start.
    complete(old, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "superseded");
  }
  current_ = next.id;
  auto args = com_ptr<navigation_starting_args>::adopt(
      new navigation_starting_args(next.uri, next.user, next.redirected, next.id));
  navigation_starting_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
  // The handler may have closed the webview, which has already let go of its handlers and reported
  // the closing.
  if (closed_) return;
  const bool cancelled = args->cancelled();
  report({{"event", "navigation_starting"},
          {"webview", id_},
          {"navigation", next.id},
          {"uri", utf8(next.uri)},
          {"user", next.user},
          {"redirected", next.redirected},
          {"cancelled", cancelled}});
  // The handler may also have called Stop(), which has cleared current_ and posted the completion
  // itself. Going on would complete the navigation twice.
  if (current_ != next.id) return;
  if (cancelled) {
    current_ = 0;
    later([this, id = next.id] {
      complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "cancelled");
    });
    return;
  }
  const page_rule* rule = engine().rule_for(next.uri);
  // Looked at before "fail", so a rule with both holds the navigation and leaves the outcome to
  // the "finish" command. The navigation stays current while held: Stop() or a newer one can still
  // end it, and both take it out of held_.
  if (rule && rule->hold) {
    held_[next.id] = next;
    report(
        {{"event", "navigation_held"}, {"webview", id_}, {"navigation", next.id}, {"uri", utf8(next.uri)}});
    return;
  }
  if (rule && rule->fail) {
    // The status is copied because the rule may have moved in the list by the time the step runs.
    later([this, id = next.id, status = *rule->fail] { complete(id, false, status, "failed"); });
    return;
  }
  later([this, next] { commit(next); });
}

// Reached by a posted step, either from starting() or from finish_held(). The check drops a
// navigation that was stopped or replaced in between.
void webview::commit(const navigation& next) {
  if (current_ != next.id) return;
  // Captures the navigation by value, since it can run after commit() has returned, when the
  // client answers the document's request late. For the same reason it checks the id once more.
  auto go_on = [this, next](json resource) {
    if (current_ != next.id) return;
    source_ = next.uri;
    if (next.history_entry) {
      history_at_ = *next.history_entry;
    } else {
      // A new address drops the entries ahead of the current one. With A, B, C and the position on
      // B, going to D leaves A, B, D and the position 2.
      if (!history_.empty()) history_.resize(history_at_ + 1);
      history_.push_back(next.uri);
      history_at_ = history_.size() - 1;
    }
    if (next.html) last_html_ = *next.html;
    // The title is the address unless something better is found: the <title> of the given document
    // or of the client's response, and above both the title of a page rule. A response without a
    // text body leaves the address.
    std::wstring title = next.uri;
    if (next.html) {
      if (auto found = title_of(*next.html)) title = *found;
    } else if (resource.contains("body") && resource["body"].is_string()) {
      if (auto found = title_of(wide(resource["body"].get<std::string>()))) title = *found;
    }
    if (const page_rule* rule = engine().rule_for(next.uri); rule && rule->title) title = *rule->title;
    auto loading = com_ptr<content_loading_args>::adopt(new content_loading_args(false, next.id));
    content_loading_.raise([&](auto* handler) { handler->Invoke(this, loading.get()); });
    history_changed_.raise([&](auto* handler) { handler->Invoke(this, nullptr); });
    // Either handler may have closed the webview; no document is reported then.
    if (closed_) return;
    json document{{"event", "document"},
                  {"webview", id_},
                  {"navigation", next.id},
                  {"uri", utf8(next.uri)},
                  {"scripts", scripts_.size()}};
    // Null means that no filter covered the address, so the client was not asked.
    if (!resource.is_null()) document["resource"] = resource;
    report(std::move(document));
    // Completion is a step of its own, so the client can still stop the navigation after the
    // content has begun to load. The id check then drops this step, and Stop() supplies the
    // completion.
    later([this, id = next.id, title] {
      if (current_ != id) return;
      // Set before completing, so a NavigationCompleted handler already reads the new title.
      set_title(title);
      complete(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, "completed");
    });
  };
  // The client is asked for the document only if one of its filters covers it; otherwise the load
  // goes on at once with a null resource.
  if (filtered(next.uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT))
    request_resource(next.uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, go_on);
  else
    go_on(nullptr);
}

void webview::complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, const char* why) {
  // Cleared only if it is still this navigation: after Stop(), a newer one may have started before
  // the posted completion runs, and must stay current. Clearing it before the handlers run means
  // that one which navigates again finds nothing to supersede.
  if (current_ == id) current_ = 0;
  auto args = com_ptr<navigation_completed_args>::adopt(new navigation_completed_args(success, status, id));
  navigation_completed_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
  report({{"event", "navigation_completed"},
          {"webview", id_},
          {"navigation", id},
          {"success", success},
          {"status", static_cast<int>(status)},
          {"why", why}});
}

// An unchanged title raises nothing. The new one is stored before the handlers are called, because
// the event carries no arguments and they have to ask for it.
void webview::set_title(std::wstring title) {
  if (title == title_) return;
  title_ = std::move(title);
  // A webview may have no controller, or a controller without a window, and then there is nothing
  // to repaint.
  if (controller_ && controller_->view_window()) InvalidateRect(controller_->view_window(), nullptr, TRUE);
  title_changed_.raise([&](auto* handler) { handler->Invoke(this, nullptr); });
  report({{"event", "title"}, {"webview", id_}, {"title", utf8(title_)}});
}

void webview::finish_held(const json& command) {
  const UINT64 id = command.value("navigation", UINT64{0});
  const auto held = held_.find(id);
  // Also the answer for a navigation that was held but has since been stopped or superseded.
  if (held == held_.end()) return reply_error(command, "no navigation " + std::to_string(id) + " is held");
  // Copied out first, as erasing the entry ends the life of what the iterator points to.
  navigation next = held->second;
  held_.erase(held);
  if (command.contains("fail")) {
    const auto status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(command.value("fail", 16));
    // The outcome is posted, not carried out here; the steps that follow still see the navigation
    // as current unless something ends it first.
    later([this, id, status] { complete(id, false, status, "failed"); });
  } else {
    later([this, next] { commit(next); });
  }
  reply(command, json::object());
}

bool webview::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  return std::any_of(filters_.begin(), filters_.end(), [&](const auto& filter) {
    return (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.second == context) &&
           wildcard_match(filter.first, uri);
  });
}

void webview::request_resource(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                               std::function<void(json)> then) {
  auto args = com_ptr<web_resource_requested_args>::adopt(new web_resource_requested_args(uri, context));
  resource_requested_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
  auto* raw = args.get();
  // The rest is handed over as a callback that may run after this method has returned. It
  // therefore owns all it uses, including a reference to the webview and to the arguments.
  raw->then([self = com_ptr<webview>(this), args, uri, context, then = std::move(then)] {
    json out{{"uri", utf8(uri)}, {"context", static_cast<int>(context)}, {"answered", false}};
    if (const auto& response = args->response()) {
      // Relies on the response having come from CreateWebResourceResponse(), the one place here
      // that makes them. An implementation of the client's own would not fit this cast.
      auto* ours = static_cast<web_resource_response*>(response.get());
      std::size_t size = 0;
      out["answered"] = true;
      out["status"] = ours->status();
      out["reason"] = utf8(ours->reason());
      out["headers"] = utf8(ours->headers());
      out["body"] = ours->read_content(reported_text, &size);
      out["length"] = size;
    }
    report({{"event", "resource"}, {"webview", self->id_}, {"request", out}});
    // The answer is reported in any case, but a webview closed meanwhile does not go on with it.
    if (!self->closed_) then(out);
  });
}

// Reads the stream to its end so that size is the full length, but keeps only the first limit
// bytes. With a limit of 65536 and 70000 bytes, four reads of 16384 fill the body, and the last
// 4464 bytes are only counted.
std::string web_resource_response::read_content(std::size_t limit, std::size_t* size) const {
  std::string body;
  *size = 0;
  if (!content_) return body;
  LARGE_INTEGER zero{};
  // The client may have left the position at the end after writing, so reading starts from the
  // beginning.
  content_->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[16384];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = content_->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr) || got == 0) break;
    *size += got;
    // Takes no more than the room left. The test before it keeps the subtraction from going below
    // zero.
    if (body.size() < limit) body.append(buffer, std::min<std::size_t>(got, limit - body.size()));
    // S_FALSE marks a read that was cut short by the end of the stream; its bytes are already
    // counted.
    if (hr == S_FALSE) break;
  }
  return body;
}

HRESULT webview::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (closed_) return invalid_state;
  if (!script) return E_INVALIDARG;
  const std::wstring id = std::to_wstring(next_script_++);
  scripts_.emplace_back(id, script);
  report({{"event", "script_added"}, {"webview", id_}, {"id", utf8(id)}, {"script", shortened(script)}});
  // The id is captured as a string of its own, so the pointer given to the handler stays valid
  // during the call. The handler is optional.
  if (handler) later([keep = com_ptr(handler), id] { keep->Invoke(S_OK, id.c_str()); });
  return S_OK;
}

HRESULT webview::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  if (!id) return E_INVALIDARG;
  // An id that is not registered removes nothing; the call is still reported and succeeds.
  std::erase_if(scripts_, [&](const auto& s) { return s.first == id; });
  report({{"event", "script_removed"}, {"webview", id_}, {"id", utf8(id)}});
  return S_OK;
}

HRESULT webview::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (closed_) return invalid_state;
  if (!script) return E_INVALIDARG;
  const std::wstring text = script;
  report({{"event", "execute_script"}, {"webview", id_}, {"script", shortened(text)}});
  std::string result = "null";
  // The script is not run: its text is searched for the parts the test registered. The loop does
  // not stop at a match, so the answer registered last wins, and without a match the result is
  // null.
  for (const auto& [part, answer] : engine().script_results)
    if (text.find(part) != std::wstring::npos) result = answer;
  if (handler)
    later([keep = com_ptr(handler), result = wide(result)] { keep->Invoke(S_OK, result.c_str()); });
  return S_OK;
}

HRESULT webview::PostWebMessageAsJson(LPCWSTR text) {
  if (closed_) return invalid_state;
  if (!text) return E_POINTER;
  // Parsing with exceptions off yields a discarded value for bad JSON, which becomes an error code
  // instead of an exception thrown through a COM method.
  json value = json::parse(utf8(text), nullptr, false);
  if (value.is_discarded()) return E_INVALIDARG;
  report({{"event", "posted"},
          {"webview", id_},
          {"json", value},
          {"delivered", settings_->web_message && settings_->script}});
  return S_OK;
}

// The text is reported as it is, under "string" instead of "json", so the test can tell which of
// the two methods the client used.
HRESULT webview::PostWebMessageAsString(LPCWSTR text) {
  if (closed_) return invalid_state;
  if (!text) return E_POINTER;
  report({{"event", "posted"},
          {"webview", id_},
          {"string", utf8(text)},
          {"delivered", settings_->web_message && settings_->script}});
  return S_OK;
}

// The object itself is ignored and only its name is kept. Adding a name twice stores it twice, and
// removing it takes out both.
HRESULT webview::AddHostObjectToScript(LPCWSTR name, VARIANT*) {
  if (!name) return E_INVALIDARG;
  host_objects_.push_back(name);
  report({{"event", "host_object"}, {"webview", id_}, {"name", utf8(name)}, {"added", true}});
  return S_OK;
}

HRESULT webview::RemoveHostObjectFromScript(LPCWSTR name) {
  if (!name) return E_INVALIDARG;
  std::erase(host_objects_, std::wstring(name));
  report({{"event", "host_object"}, {"webview", id_}, {"name", utf8(name)}, {"added", false}});
  return S_OK;
}

// Opens nothing: the report says whether the setting would have allowed it. "by" separates this
// call from the keyboard shortcut in browser_key().
HRESULT webview::OpenDevToolsWindow() {
  report({{"event", "devtools"},
          {"webview", id_},
          {"opened", settings_->devtools},
          {"by", "OpenDevToolsWindow"}});
  return S_OK;
}

HRESULT webview::OpenTaskManagerWindow() {
  report({{"event", "task_manager"}, {"webview", id_}});
  return S_OK;
}

HRESULT webview::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!uri) return E_INVALIDARG;
  if (context < COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || context > COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER)
    return E_INVALIDARG;
  // The same pair may be added more than once, and each copy then needs a removal of its own.
  filters_.emplace_back(uri, context);
  report({{"event", "filter"},
          {"webview", id_},
          {"uri", utf8(uri)},
          {"context", static_cast<int>(context)},
          {"added", true}});
  return S_OK;
}

HRESULT webview::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!uri) return E_INVALIDARG;
  // Both the pattern text and the context must equal those of the earlier call; patterns are not
  // matched against each other here. Only the first such entry goes, and without one the call
  // fails.
  const auto found = std::find(filters_.begin(), filters_.end(), std::pair<std::wstring, int>(uri, context));
  if (found == filters_.end()) return E_INVALIDARG;
  filters_.erase(found);
  report({{"event", "filter"},
          {"webview", id_},
          {"uri", utf8(uri)},
          {"context", static_cast<int>(context)},
          {"added", false}});
  return S_OK;
}

HRESULT webview::SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder,
                                                   COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind) {
  if (!host || !folder) return E_INVALIDARG;
  // A host has one folder, so mapping it again replaces the former. The access kind is reported
  // but not stored.
  host_mappings_[host] = folder;
  report({{"event", "host_mapping"},
          {"webview", id_},
          {"host", utf8(host)},
          {"folder", utf8(folder)},
          {"access", static_cast<int>(kind)}});
  return S_OK;
}

HRESULT webview::ClearVirtualHostNameToFolderMapping(LPCWSTR host) {
  if (!host) return E_INVALIDARG;
  host_mappings_.erase(host);
  // A null folder marks the removal. It is reported even if the host had no mapping.
  report({{"event", "host_mapping"}, {"webview", id_}, {"host", utf8(host)}, {"folder", nullptr}});
  return S_OK;
}

HRESULT webview::put_IsMuted(BOOL value) {
  if (closed_) return invalid_state;
  const bool changed = muted_ != (value != FALSE);
  muted_ = value != FALSE;
  report({{"event", "muted"}, {"webview", id_}, {"value", muted_}});
  // Every call is reported, but the event is raised only when the value really changes, and in a
  // later step, so the client does not get it inside its own call.
  if (changed)
    later([this] { muted_changed_.raise([&](auto* handler) { handler->Invoke(this, nullptr); }); });
  return S_OK;
}

// Names what the key would do in the browser and carries it out only if the settings allow. The
// action is reported either way, with "done" telling the two cases apart.
void webview::browser_key(UINT key, bool control, bool shift) {
  const settings& s = *settings_;
  const char* action = nullptr;
  if (key == VK_F5 || (control && key == 'R')) {
    action = "reload";
    if (s.browser_keys) Reload();
  } else if (control && (key == VK_OEM_PLUS || key == VK_ADD || key == VK_OEM_MINUS || key == VK_SUBTRACT ||
                         key == '0' || key == VK_NUMPAD0)) {
    action = "zoom";
    if (s.browser_keys && s.zoom_control && controller_) {
      double zoom = 1.0;
      controller_->get_ZoomFactor(&zoom);
      // Plus and minus undo each other: 1.0 goes to 1.1 and back to 1.0, rounding aside. Zero
      // returns to 1.0 from any factor.
      zoom = key == '0' || key == VK_NUMPAD0             ? 1.0
             : key == VK_OEM_MINUS || key == VK_SUBTRACT ? zoom / 1.1
                                                         : zoom * 1.1;
      controller_->put_ZoomFactor(zoom);
    }
  } else if (key == VK_F12 || (control && shift && (key == 'I' || key == 'J' || key == 'C'))) {
    action = "devtools";
    // Comes on top of the browser_key report below, in the same form as the one from
    // OpenDevToolsWindow().
    report(
        {{"event", "devtools"}, {"webview", id_}, {"opened", s.browser_keys && s.devtools}, {"by", "key"}});
  } else if (control && (key == 'P' || key == 'F' || key == 'U')) {
    action = key == 'P' ? "print" : key == 'F' ? "find" : "view source";
  }
  // A key without a browser action leaves no report. "done" needs the accelerator keys to be on,
  // and for zoom and devtools their own setting too. The string_view makes the comparison one of
  // text, not of pointers.
  if (action)
    report({{"event", "browser_key"},
            {"webview", id_},
            {"key", key},
            {"action", action},
            {"done", s.browser_keys && (std::string_view(action) != "zoom" || s.zoom_control) &&
                         (std::string_view(action) != "devtools" || s.devtools)}});
}

void webview::inject_message(const json& command) {
  // Refused instead of silently dropped, so a test that has switched messages off gets the reason.
  if (!settings_->web_message || !settings_->script)
    return reply_error(command, "the page cannot post: IsWebMessageEnabled or IsScriptEnabled is off");
  const std::wstring source = wide(command.value("source", utf8(source_)));
  std::wstring as_json;
  std::optional<std::wstring> as_string;
  if (command.contains("string") && command["string"].is_string()) {
    as_string = wide(command["string"].get<std::string>());
    // A string message has two forms: hi is kept as plain text for the handler that asks for a
    // string, and in quotes as JSON. A "json" message has only the second. The replace handler
    // substitutes invalid UTF-8 where dump() would otherwise throw.
    as_json = wide(command["string"].dump(-1, ' ', false, json::error_handler_t::replace));
  } else if (command.contains("json")) {
    as_json = wide(command["json"].dump(-1, ' ', false, json::error_handler_t::replace));
  } else {
    return reply_error(command, "a message needs \"string\" or \"json\"");
  }
  auto args = com_ptr<web_message_args>::adopt(new web_message_args(source, as_json, as_string));
  // The handlers run here, within the command, so whatever they report comes before the reply.
  web_message_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
  reply(command, {{"handlers", web_message_.size()}});
}

void webview::raise_new_window(const json& command) {
  const std::wstring uri = wide(command.value("uri", std::string()));
  auto args = com_ptr<new_window_args>::adopt(new new_window_args(uri, command.value("user", true)));
  new_window_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
  // The answer is read only once the client has decided, which may be after this method has
  // returned. The callback therefore keeps the webview, the arguments and the command for the late
  // reply.
  args->then([self = com_ptr<webview>(this), args, uri, command] {
    const auto& chosen = args->new_window();
    json answer{{"handled", args->handled()}, {"new_window", static_cast<bool>(chosen)}};
    if (chosen) {
      // The client hands back an interface pointer, so the webview behind it is found by comparing
      // it with each one's pointer to that same interface. Navigate() only posts its work, so the
      // list does not change under the loop.
      for (auto* view : engine().webviews)
        if (static_cast<ICoreWebView2*>(view) == chosen.get() && !view->closed()) view->Navigate(uri.c_str());
    } else if (!args->handled()) {
      // The runtime would open a browser window of its own.
      answer["popup"] = true;
    }
    report({{"event", "new_window_answer"}, {"webview", self->id_}, {"uri", utf8(uri)}, {"answer", answer}});
    reply(command, answer);
  });
}

void webview::raise_permission(const json& command) {
  const std::wstring uri = wide(command.value("uri", utf8(source_)));
  const auto kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(command.value("kind", 0));
  auto args = com_ptr<permission_args>::adopt(new permission_args(uri, kind, command.value("user", true)));
  permission_requested_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
  // As with a new window, the reply waits for the client's decision, and the state is read only
  // then.
  args->then([self = com_ptr<webview>(this), args, uri, kind, command] {
    const int state = static_cast<int>(args->state());
    report({{"event", "permission_answer"},
            {"webview", self->id_},
            {"uri", utf8(uri)},
            {"kind", static_cast<int>(kind)},
            {"state", state}});
    reply(command, {{"state", state}});
  });
}

json webview::snapshot() const {
  json scripts = json::array();
  for (const auto& [id, text] : scripts_) scripts.push_back({{"id", utf8(id)}, {"script", shortened(text)}});
  json filters = json::array();
  for (const auto& [uri, context] : filters_) filters.push_back({{"uri", utf8(uri)}, {"context", context}});
  json handlers = json::object();
  // Events without a handler are left out, so a missing name means zero. After close() the lists
  // are empty and so is this object.
  auto count = [&](const char* name, std::size_t n) {
    if (n) handlers[name] = n;
  };
  count("NavigationStarting", navigation_starting_.size());
  count("ContentLoading", content_loading_.size());
  count("NavigationCompleted", navigation_completed_.size());
  count("WebMessageReceived", web_message_.size());
  count("DocumentTitleChanged", title_changed_.size());
  count("ProcessFailed", process_failed_.size());
  count("NewWindowRequested", new_window_.size());
  count("PermissionRequested", permission_requested_.size());
  count("ContainsFullScreenElementChanged", fullscreen_changed_.size());
  count("WebResourceRequested", resource_requested_.size());
  count("DownloadStarting", download_starting_.size());
  count("WindowCloseRequested", close_requested_.size());
  count("ScriptDialogOpening", script_dialog_.size());
  json out{{"webview", id_},
           {"closed", closed_},
           {"source", utf8(source_)},
           {"title", utf8(title_)},
           {"muted", muted_},
           {"fullscreen", fullscreen_},
           {"settings", settings_->snapshot()},
           {"scripts", scripts},
           {"filters", filters},
           {"handlers", handlers},
           {"live_objects", live_objects().load()}};
  // The key is missing while the webview has no controller.
  if (controller_) out["controller"] = controller_->snapshot();
  return out;
}

void webview::command(const json& command) {
  const std::string name = command["cmd"].get<std::string>();
  // Answered before the check for closing, so a test can inspect a closed webview; the other
  // commands need an open one.
  if (name == "state") return reply(command, snapshot());
  if (closed_) return reply_error(command, "the webview is closed");
  if (name == "message") return inject_message(command);
  if (name == "finish") return finish_held(command);
  if (name == "new_window") return raise_new_window(command);
  if (name == "permission") return raise_permission(command);
  // Unlike Navigate(), this can mark the navigation as the user's or as redirected, which the
  // client sees in the starting arguments.
  if (name == "navigate") {
    navigation next;
    next.uri = wide(command.value("uri", std::string()));
    next.user = command.value("user", false);
    next.redirected = command.value("redirected", false);
    if (!absolute(next.uri)) return reply_error(command, "not an address");
    start(next);
    // start() has just taken the id and only posted the rest, so the last number given out belongs
    // to this navigation.
    return reply(command, {{"navigation", engine().next_navigation - 1}});
  }
  if (name == "process_failed") {
    const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(
        command.value("kind", static_cast<int>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)));
    auto args = com_ptr<process_failed_args>::adopt(new process_failed_args(kind));
    // Raises the event and nothing more: the webview's own state and its current navigation stay
    // as they are.
    process_failed_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
    return reply(command, {{"handlers", process_failed_.size()}});
  }
  if (name == "fullscreen") {
    const bool on = command.value("on", true);
    // A repeated value raises nothing. The state is changed first, since the event carries no
    // arguments.
    if (on != fullscreen_) {
      fullscreen_ = on;
      fullscreen_changed_.raise([&](auto* handler) { handler->Invoke(this, nullptr); });
    }
    return reply(command, {{"handlers", fullscreen_changed_.size()}});
  }
  if (name == "close_requested") {
    // Only passes on the page's wish to close; the webview stays open unless the client closes it.
    close_requested_.raise([&](auto* handler) { handler->Invoke(this, nullptr); });
    return reply(command, {{"handlers", close_requested_.size()}});
  }
  if (name == "download") {
    // The download's arguments are not among our declarations: the handler gets an object that
    // answers QueryInterface for IUnknown alone, as ContentLoading's does.
    auto args = com_ptr<opaque_args>::adopt(new opaque_args);
    download_starting_.raise([&](auto* handler) { handler->Invoke(this, args.get()); });
    return reply(command, {{"handlers", download_starting_.size()}});
  }
  if (name == "set_title") {
    set_title(wide(command.value("title", std::string())));
    return reply(command, json::object());
  }
  if (name == "resource") {
    const std::wstring uri = wide(command.value("uri", std::string()));
    const auto context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
        command.value("context", static_cast<int>(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH)));
    // Without a matching filter the client would not be asked, so the command says so and raises
    // nothing.
    if (!filtered(uri, context)) return reply(command, {{"filtered", false}});
    // The command is copied into the callback because the reply may have to wait until the client
    // has supplied its response.
    return request_resource(uri, context, [command](json out) {
      out["filtered"] = true;
      reply(command, out);
    });
  }
  reply_error(command, "unknown command " + name);
}

}  // namespace standin
