// The command bridge on WebView2: page scripts, document tracking, calls in and answers out.
//
// Whose call it is. WebView2 has no isolated script world: the page scripts run in the page's own
// world, put in by AddScriptToExecuteOnDocumentCreated before any script of the document, and in
// the top document only (frames get no bridge: the script steps aside in them, and the engine
// hands this handler only the top document's messages). The bridge's end in the page
// (webview2.js, the counterpart of the isolated world's script on other engines) takes the page
// core's DOM events and posts them with chrome.webview.postMessage, which is the only way the page
// API's messages reach the host. Who sent a message is never read from it: the engine tells it in
// the message's Source, the sending document's address, which no page script can set. A call is
// judged by the document the window shows, as the engine's navigation events count documents
// (document_tracker): its Source must be of that document's origin, and its verdicts were decided
// once, when it committed.
//
// Answers go back with PostWebMessageAsString, which the engine hands to whatever top document the
// window shows when it arrives: so an answer goes only while no navigation may be replacing its
// document, waits while one is under way and is dropped with its document. Pushed messages wait on
// the host until the document's own fetch takes them, as on every platform.

#include <algorithm>
#include <map>

#include "bridge/call.hpp"
#include "bridge/envelope.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/permission_table.hpp"
#include "platform/bridge.hpp"
#include "shell/assets.hpp"
#include "shell/embedded.hpp"
#include "web/recovery.hpp"
#include "web/service_scripts.hpp"
#include "win32/webview_view.hpp"

extern const shell::embedded_file shell_page_scripts[];
extern const std::size_t shell_page_scripts_count;

namespace shell::detail {

using namespace shell::win32;

namespace {

// Pushed messages one document may have waiting before further ones are refused.
constexpr std::size_t max_waiting_messages = 4096;
constexpr std::size_t max_waiting_bytes = 16u << 20;
// Calls one document may have waiting for their answers; beyond it a call is refused at once.
constexpr std::size_t max_pending_calls = 1024;
// Answers held while a navigation is under way; beyond it the oldest are failed in the page's
// eyes by being dropped (the page's document is most likely about to go).
constexpr std::size_t max_held_answers = 4096;

std::string_view embedded_script(std::string_view path) {
  for (std::size_t i = 0; i < shell_page_scripts_count; ++i)
    if (path == shell_page_scripts[i].path)
      return {reinterpret_cast<const char*>(shell_page_scripts[i].data), shell_page_scripts[i].size};
  return {};
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

struct view_bridge : std::enable_shared_from_this<view_bridge> {
  webview2_view* view = nullptr;
  app_state* app = nullptr;
  script_names names;
  std::optional<std::vector<std::string>> origins;  // where the page scripts act (engine origins)
  std::vector<std::string> modules;                 // service modules in the installed script
  std::string script_id;                            // of the installed script, once the engine says
  unsigned script_generation = 0;                   // of the script asked for last

  document_tracker documents;
  std::atomic<std::uint64_t> shown{0};  // documents.current().number, for other threads
  std::optional<permission_table::judged> verdicts;
  bool local = false;  // the document is a built-in page

  std::map<std::uint64_t, std::uint64_t> calls;             // page call number -> message number, waiting
  std::vector<std::pair<std::uint64_t, std::string>> held;  // answers waiting for a navigation's end
  std::vector<pushed_text> waiting;
  std::size_t waiting_bytes = 0;
  std::optional<std::uint64_t> fetch;  // the message number of the document's outstanding fetch

  explicit view_bridge(app_state& s) : app(&s), names(s.ctx.config.script_name) {}

  void receive(const std::string& source, std::string_view text);
  void answer(std::uint64_t document, std::uint64_t message, bool ok, std::string_view text);
  void post(const std::string& answer_text);
  void flush_held();
  bool push(std::uint64_t document, pushed_text item);
  void flush();
  void commit(const std::string& engine_source);
  void end_document();
  void install_script(const std::vector<page_module>& modules);
};

namespace {

std::shared_ptr<view_bridge> bridge_of(const webview2_view& v) {
  return v.bridge;
}

std::vector<page_module> service_modules(app_state& s) {
  std::vector<page_module> out;
  std::lock_guard lock(s.services_mutex);
  for (const auto& p : s.services) {
    auto script = p->page_script();
    if (!script.empty()) out.emplace_back(std::string(p->name()), std::string(script));
  }
  // Services the application adds later have their page modules from the start, so that a call
  // before then answers "plugin <name> not found" rather than finding no module.
  for (const auto& name : s.ctx.config.later_services) {
    if (std::none_of(out.begin(), out.end(), [&](const auto& m) { return m.first == name; }))
      out.emplace_back(name, std::string(service_script_of(name)));
  }
  return out;
}

// The bridge's end in the page, for the engine's message channel.
std::string message_script(const script_names& names,
                           const std::optional<std::vector<std::string>>& origins) {
  std::string script(embedded_script("/webview2.js"));
  replace_all(script, "__ORIGINS__", origins ? nlohmann::json(*origins).dump() : "null");
  replace_all(script, "__MAX_BYTES__", std::to_string(max_message_bytes));
  return names.apply(std::move(script));
}

}  // namespace

void view_bridge::install_script(const std::vector<page_module>& list) {
  // Top documents only: frames have no bridge, whatever their origin. The page core and modules
  // come first, then the message channel, as the core's events must be heard before a module's
  // first call; each steps aside in a document of an origin the table grants nothing.
  std::string script = "if (window.top === window) ";
  script += page_bundle(names, app->ctx.config.global_script_object, view->config.label, list, origins);
  script += message_script(names, origins);
  if (!script_id.empty()) {
    view->web->RemoveScriptToExecuteOnDocumentCreated(to_utf16(script_id).c_str());
    script_id.clear();
  }
  // An older script whose id comes after this one was asked for is removed as it comes, so that
  // a document never gets two.
  const unsigned generation = ++script_generation;
  std::weak_ptr<view_bridge> weak = weak_from_this();
  auto done = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [weak, generation](HRESULT hr, LPCWSTR id) -> HRESULT {
        auto self = weak.lock();
        if (!self || !self->view->ready()) return 0;
        if (hr < 0) fatal("the WebView2 engine refused the page scripts (" + hresult_text(hr) + ")");
        if (generation != self->script_generation) {
          if (id) self->view->web->RemoveScriptToExecuteOnDocumentCreated(id);
          return 0;
        }
        self->script_id = id ? from_utf16(id) : "";
        if (!self->view->scripts_in) {
          self->view->scripts_in = true;
          start_first_load(*self->view);
        }
        return 0;
      });
  HRESULT hr = view->web->AddScriptToExecuteOnDocumentCreated(to_utf16(script).c_str(), done.get());
  if (hr < 0) fatal("the WebView2 engine refused the page scripts (" + hresult_text(hr) + ")");
  modules.clear();
  for (const auto& m : list) modules.push_back(m.first);
}

void view_bridge::end_document() {
  // What the document made goes with it.
  if (auto doc = documents.current().number) document_ended(*app, view->config.label, doc);
  // Its promises cannot be settled any more (the page is gone), but its handlers must not answer
  // for it either, nor reach the next document.
  calls.clear();
  held.clear();
  fetch.reset();
  waiting.clear();
  waiting_bytes = 0;
}

void view_bridge::commit(const std::string& source) {
  end_document();
  const std::string address = shell_address(*view, source);
  // The status page shows what failed at an origin of its own: no caller matches it.
  std::string origin = is_status_address(app->status_scheme(), address) ? "" : origin_of(address);
  verdicts.reset();
  local = origin == std::string(app->asset_scheme()) + "://" + std::string(asset_host);
  if (!origin.empty() && app->permissions)
    verdicts = app->permissions->judge(caller{view->config.label, view->config.label, address, local, false});
  documents.committed(app->documents.next_number(), std::move(origin));
  shown.store(documents.current().number);
}

void view_bridge::receive(const std::string& source, std::string_view text) {
  auto keep = shared_from_this();  // a handler may close the window while it runs
  auto message = parse_page_message(text);
  if (!message) return;  // no number to answer to: not the page core's
  const std::uint64_t number = message->number;
  const std::string address = shell_address(*view, source);
  const std::uint64_t doc = documents.caller(address);
  auto refuse = [&](std::string_view why) {
    answer(doc ? doc : documents.current().number, number, false, why);
  };
  if (doc == 0) {
    // Not the window's document. The answer can only go to the one shown, where it matches no
    // message: each document numbers its messages from a random start of its own.
    if (documents.deliver_to(documents.current().number) == delivery::post)
      post(page_answer(number, false, "the calling document is not the page shown in the window"));
    return;
  }
  const std::string_view kind = message->kind;
  if (kind == "gesture") {
    // The player clicked or typed in this document, as the engine marks trusted events.
    pages_gesture(*view, doc);
    return answer(doc, number, true, "");
  }
  if (kind == "fetch") {
    // A second fetch for one document means two scripts compete for it; only the newer is served.
    if (fetch) answer(doc, *fetch, false, "superseded");
    fetch = number;
    flush();
    return;
  }
  const auto* judged = verdicts ? &*verdicts : nullptr;
  if (kind == "judge") {
    // A large call's key, asked before the call itself is sent: refused here, it never arrives.
    auto key = read_key(message->body);
    if (key && !allowed_by(judged, *key)) return refuse("Command " + *key + " not allowed by ACL");
    return answer(doc, number, true, "");
  }
  if (kind != "call") return refuse("malformed message");
  if (calls.size() >= max_pending_calls)
    return refuse("too many calls waiting for an answer: the limit is " + std::to_string(max_pending_calls));
  auto numbered = split_call(message->body);
  if (!numbered) return refuse(numbered.error().message);
  const std::uint64_t id = numbered->id;
  if (!calls.try_emplace(id, number).second)
    return refuse("a call numbered " + std::to_string(id) + " is already waiting");
  take_call(*app, judged, caller{view->config.label, view->config.label, address, local, false}, doc,
            numbered->envelope, [weak = weak_from_this(), doc, id](bool ok, std::string text) {
              auto self = weak.lock();
              if (!self) return;
              auto it = self->calls.find(id);
              // Its document has gone, or the call was answered already.
              if (it == self->calls.end() || self->documents.current().number != doc) return;
              const std::uint64_t message = it->second;
              self->calls.erase(it);
              self->answer(doc, message, ok, text);
            });
}

void view_bridge::answer(std::uint64_t document, std::uint64_t message, bool ok, std::string_view text) {
  switch (documents.deliver_to(document)) {
    case delivery::drop:
      return;
    case delivery::hold:
      if (held.size() >= max_held_answers) held.erase(held.begin());
      held.emplace_back(document, page_answer(message, ok, text));
      return;
    case delivery::post:
      post(page_answer(message, ok, text));
      return;
  }
}

void view_bridge::post(const std::string& text) {
  if (!view->ready()) return;
  const auto wide = to_utf16(text);
  if (wide.empty() && !text.empty()) return;  // not UTF-8: it could not reach the page unchanged
  if (HRESULT hr = view->web->PostWebMessageAsString(wide.c_str()); hr < 0)
    log_line("an answer could not be posted to the page (" + hresult_text(hr) + ")");
}

void view_bridge::flush_held() {
  auto list = std::exchange(held, {});
  for (auto& [doc, text] : list)
    if (documents.deliver_to(doc) == delivery::post) post(text);
}

bool view_bridge::push(std::uint64_t doc, pushed_text item) {
  if (doc == 0 || doc != documents.current().number) return false;
  if (waiting.size() >= max_waiting_messages || waiting_bytes + item.size() > max_waiting_bytes) return false;
  waiting_bytes += item.size();
  waiting.push_back(std::move(item));
  flush();
  return true;
}

void view_bridge::flush() {
  if (!fetch || waiting.empty()) return;
  std::string batch;
  batch.reserve(waiting_bytes + waiting.size() + 2);
  batch += '[';
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (i) batch += ',';
    batch += waiting[i].head;
    if (waiting[i].body) batch += *waiting[i].body;
    batch += waiting[i].tail;
  }
  batch += ']';
  waiting.clear();
  waiting_bytes = 0;
  const auto number = *std::exchange(fetch, std::nullopt);
  answer(documents.current().number, number, true, batch);
}

// ---- The view's side ---------------------------------------------------------------------------

void attach_view_bridge(webview2_view& v) {
  auto& s = *v.app;
  SHELL_ASSERT_UI(s);
  if (!s.permissions) {
    // Compiled once, before the first page can call; a table that cannot mean what it says stops us.
    auto table = permission_table::compile(s.ctx.permissions);
    if (!table) fatal("the permission table is invalid: " + table.error().message);
    s.permissions = std::move(*table);
  }
  auto b = std::make_shared<view_bridge>(s);
  b->view = &v;
  // The page scripts compare the document's own origin, which for the built-in pages is the
  // engine's https one.
  b->origins = granted_origins(s.ctx.permissions, v.config.label, engine_origin(s.asset_scheme()));
  v.bridge = b;
  b->install_script(service_modules(s));

  std::weak_ptr<view_bridge> weak = b;
  auto on_message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        auto self = weak.lock();
        if (!self || !args) return 0;
        engine_string source, text;
        if (args->get_Source(source.put()) < 0) return 0;
        // A message that is no string (a page posting an object) is none of the bridge's.
        if (args->TryGetWebMessageAsString(text.put()) < 0) return 0;
        self->receive(source.utf8(), text.utf8());
        return 0;
      });
  EventRegistrationToken token{};
  if (HRESULT hr = v.web->add_WebMessageReceived(on_message.get(), &token); hr < 0)
    fatal("the WebView2 engine refused the page bridge (" + hresult_text(hr) + ")");
}

void bridge_navigation_started(webview2_view& v, std::uint64_t navigation) {
  if (auto b = bridge_of(v)) b->documents.navigation_started(navigation);
}

void bridge_content_loading(webview2_view& v) {
  if (auto b = bridge_of(v)) b->commit(engine_source(v));
}

bool bridge_navigation_completed(webview2_view& v, std::uint64_t navigation, bool success) {
  auto b = bridge_of(v);
  if (!b) return false;
  switch (b->documents.navigation_completed(navigation, success)) {
    case document_tracker::completion::none:
      return false;
    case document_tracker::completion::commit:
      b->commit(engine_source(v));
      return true;
    case document_tracker::completion::settled:
      b->flush_held();
      return false;
  }
  return false;
}

void bridge_process_ended(webview2_view& v) {
  auto b = bridge_of(v);
  if (!b) return;
  // The document died with its process: nothing it asked for may answer or act for it any more.
  b->end_document();
  b->verdicts.reset();
  b->documents.process_ended(v.app->documents.next_number());
  b->shown.store(b->documents.current().number);
}

void bridge_closed(webview2_view& v) {
  auto b = bridge_of(v);
  if (!b) return;
  b->end_document();
  b->documents.process_ended(0);
  b->shown.store(0);
}

std::uint64_t shown_document(const webview2_view& v) {
  auto b = v.bridge;
  return b ? b->shown.load() : 0;
}

// ---- Backend entry points of the bridge ----------------------------------------------------------

std::uint64_t current_document(app_state& s, const std::string& window_label) {
  auto v = find_view(s, window_label);
  return v ? shown_document(*v) : 0;
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

void page_scripts_changed(app_state& s) {
  SHELL_ASSERT_UI(s);
  auto modules = service_modules(s);
  for (auto& v : all_views(s)) {
    auto b = v->bridge;
    if (!b || !v->ready()) continue;
    std::vector<const page_module*> added;
    for (const auto& m : modules)
      if (std::find(b->modules.begin(), b->modules.end(), m.first) == b->modules.end()) added.push_back(&m);
    if (added.empty()) continue;
    // Pages loaded from now on get the module with the rest; the page shown now gets it at once
    // (the module runs once per document, so a page that already has it is unchanged).
    b->install_script(modules);
    for (const auto* m : added) run_script(*v, late_module(b->names, *m));
  }
}

bool document_alive(app_state& s, const std::string& window_label, std::uint64_t document) {
  return document != 0 && current_document(s, window_label) == document;
}

bool push_to_page(app_state& s, const std::string& label, std::uint64_t doc, pushed_text item) {
  auto v = find_view(s, label);
  auto b = v ? v->bridge : nullptr;
  return b && b->push(doc, std::move(item));
}

bool take_top_gesture(app_state& s, const std::string& window_label, std::uint64_t document) {
  SHELL_ASSERT_UI(s);
  auto v = find_view(s, window_label);
  return v && document != 0 && pages_take_gesture(*v, document);
}

}  // namespace shell::platform
