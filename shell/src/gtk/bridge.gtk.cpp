// The command bridge on WebKitGTK: the script message handler, document tracking, and delivery of
// answers and pushed messages.
//
// Whose call it is. A script message handler in the page's own world would be reachable from every
// frame, and its messages say nothing about who sent them. So the handler lives in an isolated
// script world with a top-frame-only script (world.js); frames inside a page have no bridge at all.
// That script adds the document's address and origin, which page code cannot change from its world.
// The host counts documents per window (one per committed load) and ties each call to the document
// current when it arrives. webkit_web_view_get_uri() already shows the next address while a load is
// provisional and the old document can still call, so a call is judged by the committed document:
// the reported address must be of the committed document's origin, and outside a provisional load
// the view's address must be too. Anything else is refused.
//
// Answers go back through the message's own reply, which WebKit routes to the document that sent
// it; pushed messages wait until that document's world script fetches them the same way.

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "bridge/call.hpp"
#include "bridge/envelope.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/permission_table.hpp"
#include "glib/gobject.hpp"
#include "gtk/backend.hpp"
#include "shell/assets.hpp"
#include "shell/url.hpp"
#include "web/recovery.hpp"
#include "web/service_scripts.hpp"

namespace shell::detail {

namespace {

// Pushed messages one document may have waiting before further ones are refused.
constexpr std::size_t max_waiting_messages = 4096;
constexpr std::size_t max_waiting_bytes = 16u << 20;
// Calls one document may have waiting for their answers; beyond it a call is refused at once.
constexpr std::size_t max_pending_calls = 1024;

// "scheme://host:port" of an address, as WebKit reads its origin; none for an opaque one.
std::optional<std::string> origin_key(const char* address) {
  auto* origin = webkit_security_origin_new_for_uri(address);
  std::optional<std::string> out;
  if (const char* scheme = webkit_security_origin_get_protocol(origin)) {
    const char* host = webkit_security_origin_get_host(origin);
    out = std::string(scheme) + "://" + (host ? host : "") + ":" +
          std::to_string(webkit_security_origin_get_port(origin));
  }
  webkit_security_origin_unref(origin);
  return out;
}

}  // namespace

// What the bridge reads from an address, kept while the same text comes back: a document's calls
// all carry its address, which is then parsed once rather than on every call.
class address_memo {
 public:
  struct reading {
    std::optional<std::string> origin;
    bool local = false;  // the shell's own asset origin
  };

  std::string_view asset_scheme;  // the application's, naming that origin

  const reading& read(std::string_view text) {
    if (!read_once_ || text != text_) {
      text_ = text;
      auto u = url::parse(text);
      last_ = {origin_key(text_.c_str()), u && u->scheme == asset_scheme && u->host == asset_host};
      read_once_ = true;
    }
    return last_;
  }

 private:
  bool read_once_ = false;
  std::string text_;
  reading last_;
};

// A reply WebKit handed us, kept until it is answered.
class held_reply {
 public:
  held_reply() = default;
  held_reply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(ref_object(context)) {}
  held_reply(held_reply&& o) noexcept
      : reply_(std::exchange(o.reply_, nullptr)), context_(std::move(o.context_)) {}
  held_reply& operator=(held_reply&& o) noexcept {
    if (this != &o) {
      release();
      reply_ = std::exchange(o.reply_, nullptr);
      context_ = std::move(o.context_);
    }
    return *this;
  }
  ~held_reply() { fail("the call was dropped"); }

  explicit operator bool() const { return reply_ != nullptr; }

  void succeed(const std::string& text) {
    if (!reply_) return;
    auto value = adopt_object(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    release();
  }

  void fail(const std::string& message) {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
    release();
  }

 private:
  void release() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
    context_.reset();
  }

  WebKitScriptMessageReply* reply_ = nullptr;  // a boxed type, not a GObject
  gobject_ptr<JSCContext> context_;
};

struct window_bridge : std::enable_shared_from_this<window_bridge> {
  explicit window_bridge(app_state& s) : app(&s), names(s.ctx.config.script_name) {}
  app_state* app = nullptr;
  script_names names;
  std::string label;
  gobject_ptr<WebKitWebView> view;
  gobject_ptr<WebKitUserContentManager> manager;
  WebKitUserScript* page_script = nullptr;
  std::vector<std::string> modules;  // service modules in the installed page script
  // Where the page scripts act: the origins the permission table grants something in this window.
  std::optional<std::vector<std::string>> origins;

  // Documents: 0 until the first load commits. Written on the UI thread, read from any.
  std::atomic<std::uint64_t> document{0};
  std::string committed_origin;
  bool provisional = false;
  address_memo caller_address, view_address;
  // What the document may call, judged when it committed: as it is, and for the calls it makes
  // with an opaque origin (a sandboxed document), which are never the site's nor the shell's.
  std::optional<permission_table::judged> verdicts, opaque_verdicts;

  std::map<std::uint64_t, held_reply> calls;  // by the page's own call number

  std::vector<pushed_text> waiting;  // pushed messages of the current document
  std::size_t waiting_bytes = 0;
  held_reply fetch;

  ~window_bridge();
  caller caller_at(const std::string& href, bool opaque);
  void commit();
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void finish(std::uint64_t id, bool ok, const std::string& text);
  bool push(std::uint64_t doc, pushed_text item);
  void flush();
  void end_document(const std::string& why);
};

std::shared_ptr<window_bridge> find_bridge(app_state& s, const std::string& label) {
  if (!s.native) return nullptr;
  std::lock_guard lock(s.native->bridges_mutex);
  auto it = s.native->bridges.find(label);
  return it == s.native->bridges.end() ? nullptr : it->second.lock();
}

window_bridge::~window_bridge() {
  if (app->native) {
    std::lock_guard lock(app->native->bridges_mutex);
    if (auto it = app->native->bridges.find(label); it != app->native->bridges.end() && it->second.expired())
      app->native->bridges.erase(it);
  }
  end_document("the window was closed");
  g_signal_handlers_disconnect_by_data(view.get(), this);
  g_signal_handlers_disconnect_by_data(manager.get(), this);
  if (page_script) webkit_user_script_unref(page_script);
  manager.reset();
  view.reset();
}

void window_bridge::end_document(const std::string& why) {
  // What the document made goes with it.
  if (auto doc = document.load()) document_ended(*app, label, doc);
  // Fail what the old document still waits for; its promises must not hang, and nothing meant for
  // it may reach the next one.
  auto pending = std::move(calls);
  calls.clear();
  for (auto& [id, reply] : pending) reply.fail(why);
  fetch.fail(why);
  waiting.clear();
  waiting_bytes = 0;
}

void window_bridge::commit() {
  end_document("the page was navigated away");
  const char* uri = webkit_web_view_get_uri(view.get());
  committed_origin = origin_key(uri ? uri : "").value_or("");
  // The shell's status page shows the failed address but lives at its own: no caller matches it.
  auto* resource = webkit_web_view_get_main_resource(view.get());
  const char* document_uri = resource ? webkit_web_resource_get_uri(resource) : nullptr;
  if (document_uri && is_status_address(app->status_scheme(), document_uri)) committed_origin.clear();
  provisional = false;
  // Judged now, once, while nothing waits on it: the document's calls come from this address.
  verdicts.reset();
  opaque_verdicts.reset();
  if (!committed_origin.empty() && app->permissions) {
    verdicts = app->permissions->judge(caller_at(uri, false));
    opaque_verdicts = app->permissions->judge(caller_at(uri, true));
  }
  document.store(app->documents.next_number());
}

caller window_bridge::caller_at(const std::string& href, bool opaque) {
  return caller{label, label, href, !opaque && caller_address.read(href).local, opaque};
}

void window_bridge::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto keep = shared_from_this();  // a handler may close the window while it runs
  held_reply answer(reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) return answer.fail("malformed message");
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::string_view text(data ? data : "", data ? size : 0);
  // Read in place: a call is judged before anything of its arguments is copied or decoded.
  struct unref_bytes {
    GBytes* b;
    ~unref_bytes() { g_bytes_unref(b); }
  } hold{bytes};
  auto parts = parse_world_message(text);
  if (!parts) return answer.fail("malformed message");
  const std::string_view kind = parts->kind;
  const std::string href(parts->href);
  const bool opaque = parts->origin == "null";

  // Judge the call by the committed document, never by what is loading.
  const std::uint64_t doc = document.load();
  const auto& caller_origin = caller_address.read(href).origin;
  bool current = doc != 0 && caller_origin && *caller_origin == committed_origin;
  if (current && !provisional) {
    const char* uri = webkit_web_view_get_uri(view.get());
    current = view_address.read(uri ? uri : "").origin == committed_origin;
  }
  if (!current) return answer.fail("the calling document is not the page shown in the window");

  if (kind == "gesture") {
    // The player clicked or typed in this document, as its world script saw.
    note_top_gesture(*app, label, doc);
    return answer.succeed("");
  }
  if (kind == "fetch") {
    // A second fetch for one document means two scripts compete for it; only the newer is served.
    fetch.fail("superseded");
    fetch = std::move(answer);
    flush();
    return;
  }
  const auto& judged = opaque ? opaque_verdicts : verdicts;
  if (kind == "judge") {
    // A large call's key, asked before the call itself is sent: refused here, it never arrives.
    // Anything else goes ahead and is judged again as the call it is.
    auto key = read_key(parts->body);
    if (key && !allowed_by(judged ? &*judged : nullptr, *key))
      return answer.fail("Command " + *key + " not allowed by ACL");
    return answer.succeed("");
  }
  if (kind != "call") return answer.fail("malformed message");

  if (calls.size() >= max_pending_calls)
    return answer.fail("too many calls waiting for an answer: the limit is " +
                       std::to_string(max_pending_calls));
  auto numbered = split_call(parts->body);
  if (!numbered) return answer.fail(numbered.error().message);
  const std::uint64_t id = numbered->id;
  auto [slot, fresh] = calls.try_emplace(id);
  if (!fresh) return answer.fail("a call numbered " + std::to_string(id) + " is already waiting");
  slot->second = std::move(answer);
  take_call(*app, judged ? &*judged : nullptr, caller_at(href, opaque), doc, numbered->envelope,
            [weak = weak_from_this(), id](bool ok, std::string text) {
              if (auto self = weak.lock()) self->finish(id, ok, text);
            });
}

void window_bridge::finish(std::uint64_t id, bool ok, const std::string& text) {
  auto it = calls.find(id);
  if (it == calls.end()) return;  // its document has gone
  auto reply = std::move(it->second);
  calls.erase(it);
  ok ? reply.succeed(text) : reply.fail(text);
}

bool window_bridge::push(std::uint64_t doc, pushed_text item) {
  if (doc == 0 || doc != document.load()) return false;
  if (waiting.size() >= max_waiting_messages || waiting_bytes + item.size() > max_waiting_bytes) return false;
  waiting_bytes += item.size();
  waiting.push_back(std::move(item));
  flush();
  return true;
}

void window_bridge::flush() {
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
  fetch.succeed(batch);
}

namespace {

void on_bridge_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  // The document died with its process: nothing it asked for may answer or act for it any more.
  auto& b = *static_cast<window_bridge*>(data);
  b.end_document("the page's process ended");
  b.committed_origin.clear();
  b.provisional = false;
  // A number no page holds; what the dead document made went with end_document.
  b.document.store(b.app->documents.next_number());
}

// Page scripts and the bridge's world script are injected in every page but the shell's status
// pages, and step aside themselves in a document of an origin the table grants nothing (their
// `origins`). WebKit copies the list.
struct without_status_pages {
  explicit without_status_pages(const app_state& s) : pattern(std::string(s.status_scheme()) + "://*/*") {}
  without_status_pages(const without_status_pages&) = delete;
  std::string pattern;
  const gchar* list[2] = {pattern.c_str(), nullptr};
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  static_cast<window_bridge*>(data)->receive(message, reply);
  return TRUE;
}

void on_bridge_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& b = *static_cast<window_bridge*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      b.provisional = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      b.commit();
      break;
    case WEBKIT_LOAD_FINISHED:
      break;
  }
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

void install_page_script(window_bridge& b, const std::vector<page_module>& modules) {
  if (b.page_script) {
    webkit_user_content_manager_remove_script(b.manager.get(), b.page_script);
    webkit_user_script_unref(b.page_script);
  }
  auto bundle = page_bundle(b.names, b.app->ctx.config.global_script_object, b.label, modules, b.origins);
  b.page_script = webkit_user_script_new(bundle.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                         without_status_pages(*b.app).list);
  webkit_user_content_manager_add_script(b.manager.get(), b.page_script);
  b.modules.clear();
  for (const auto& m : modules) b.modules.push_back(m.first);
}

std::shared_ptr<window_bridge> bridge_of(native_window& w) {
  return std::static_pointer_cast<window_bridge>(w.bridge);
}

}  // namespace

void attach_bridge(app_state& s, native_window& w, WebKitUserContentManager* manager) {
  SHELL_ASSERT_UI(s);
  if (!s.permissions) {
    // Compiled once, before the first page can call; a table that cannot mean what it says stops us.
    auto table = permission_table::compile(s.ctx.permissions);
    if (!table) fatal("the permission table is invalid: " + table.error().message);
    s.permissions = std::move(*table);
  }

  auto b = std::make_shared<window_bridge>(s);
  b->label = w.config.label;
  b->view = ref_object(w.webview);
  b->manager = ref_object(manager);
  b->caller_address.asset_scheme = b->view_address.asset_scheme = s.asset_scheme();
  b->origins = granted_origins(s.ctx.permissions, b->label,
                               std::string(s.asset_scheme()) + "://" + std::string(asset_host));

  const std::string& handler = b->names.name;
  const std::string& world = b->names.world;
  g_signal_connect(manager, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), b.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                              world.c_str()))
    fatal("cannot register the script bridge");
  auto world_source = world_script(b->names, b->origins);
  auto* world_user_script = webkit_user_script_new_for_world(
      world_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      world.c_str(), nullptr, without_status_pages(s).list);
  webkit_user_content_manager_add_script(manager, world_user_script);
  webkit_user_script_unref(world_user_script);
  install_page_script(*b, service_modules(s));

  g_signal_connect(w.webview, "load-changed", G_CALLBACK(on_bridge_load_changed), b.get());
  g_signal_connect(w.webview, "web-process-terminated", G_CALLBACK(on_bridge_process_ended), b.get());
  {
    std::lock_guard lock(s.native->bridges_mutex);
    s.native->bridges[b->label] = b;
  }
  w.bridge = b;
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

void page_scripts_changed(app_state& s) {
  SHELL_ASSERT_UI(s);
  if (!s.native) return;
  auto modules = service_modules(s);
  for (auto& w : s.native->windows) {
    auto b = bridge_of(*w);
    if (!b) continue;
    std::vector<const page_module*> added;
    for (const auto& m : modules)
      if (std::find(b->modules.begin(), b->modules.end(), m.first) == b->modules.end()) added.push_back(&m);
    if (added.empty()) continue;
    // Pages loaded from now on get the module with the rest; the page shown now gets it at once
    // (the module runs once per document, so a page that already has it is unchanged).
    install_page_script(*b, modules);
    for (const auto* m : added) {
      run_script(b->view.get(), late_module(b->names, *m));
    }
  }
}

}  // namespace shell::platform

namespace shell::detail {

std::uint64_t current_document(app_state& s, const std::string& window_label) {
  auto b = find_bridge(s, window_label);
  return b ? b->document.load() : 0;
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

bool document_alive(app_state& s, const std::string& window_label, std::uint64_t document) {
  auto b = find_bridge(s, window_label);
  return b && document != 0 && b->document.load() == document;
}

bool push_to_page(app_state& s, const std::string& label, std::uint64_t doc, pushed_text item) {
  if (!s.native) return false;
  auto* w = s.native->find(label);
  if (!w || !w->bridge) return false;
  return bridge_of(*w)->push(doc, std::move(item));
}

}  // namespace shell::platform
