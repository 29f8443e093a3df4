// A window's webview on WebView2: the engine's environment (made once, with the profile in a user
// data folder of ours under %LOCALAPPDATA%\<identifier>\, never beside the program), each window's
// controller, its settings, and the engine's events handed to the bridge and the pages' rules.
//
// Interfaces newer than the oldest runtime we run on (86.0.616.0) are asked for with QueryInterface
// and done without where the engine lacks them: the engine's own keys stay on without
// ICoreWebView2Settings3 (the shell's reload keys still act first), downloads go unseen without
// ICoreWebView2_4, and muting fails without ICoreWebView2_8.

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstring>

#include <cstdio>

#include "platform/bridge.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/window.hpp"
#include "web/web_content.hpp"
#include "win32/backend.hpp"
#include "win32/keys.hpp"
#include "win32/webview2_runtime.hpp"
#include "win32/webview_view.hpp"

namespace shell::win32 {

engine_string::~engine_string() {
  if (text_) CoTaskMemFree(text_);
}

std::string engine_string::utf8() const {
  return text_ ? from_utf16(text_) : std::string();
}

wide_string to_utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  wide_string out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(),
                      size);
  return out;
}

std::string from_utf16(const WCHAR* text) {
  if (!text || !*text) return {};
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace shell::win32

namespace shell::detail {

using namespace shell::win32;

// The engine every window's webview lives in, made on the first window's request. UI thread.
struct webview_environment {
  runtime_engine engine;
  com_ptr<ICoreWebView2EnvironmentOptions> options;
  com_ptr<ICoreWebView2Environment> environment;
  std::vector<std::weak_ptr<webview2_view>> waiting;  // views asked for before it was made
};

namespace {

constexpr bool developer_tools_built = SHELL_DEVTOOLS;

// A string the engine frees with CoTaskMemFree.
HRESULT engine_copy(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// What the environment is made with. The engine asks for the newer options by QueryInterface; it
// gets only these, the first release's, and its defaults for the rest.
class environment_options final : public ICoreWebView2EnvironmentOptions {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (same_iid(riid, IID_IUnknown) || same_iid(riid, ICoreWebView2EnvironmentOptions::iid)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return engine_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  // Empty: the engine announces the languages of the player's Windows, as a browser does.
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return engine_copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  // The interfaces we speak are those of this runtime and later.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return engine_copy(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_ = value ? value : L"";
    return S_OK;
  }
  // The game's own login, never the player's Windows account.
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_ = to_utf16(to_string(oldest_runtime));
  BOOL single_sign_on_ = FALSE;
};

// %LOCALAPPDATA%\<identifier>, made for this user if it is not there yet.
result<std::wstring> user_data_folder(const app_config& config) {
  PWSTR base = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
  if (FAILED(hr) || !base) {
    if (base) CoTaskMemFree(base);
    return fail(error_kind::unavailable,
                "the user's local application data folder cannot be found (" + hresult_text(hr) + ")");
  }
  std::wstring folder = base;
  CoTaskMemFree(base);
  const auto name = to_utf16(config.identifier);
  if (name.empty() || name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos || name == L"." ||
      name == L"..")
    return fail("the application's identifier cannot name a folder: " + config.identifier);
  folder += L"\\" + name;
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return fail("the webview's profile folder cannot be made (error " + std::to_string(GetLastError()) + ")");
  return folder;
}

unsigned held_modifiers() {
  unsigned mods = 0;
  auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
  if (down(VK_CONTROL)) mods |= modifiers::control;
  if (down(VK_SHIFT)) mods |= modifiers::shift;
  if (down(VK_MENU)) mods |= modifiers::alt;
  if (down(VK_LWIN) || down(VK_RWIN)) mods |= modifiers::super;
  return mods;
}

void dispatch_page_load(webview2_view& v, page_load_kind kind, const std::string& address) {
  auto& s = *v.app;
  if (!s.page_load || address.empty()) return;
  if (pages_showing_status(v)) return;  // the shell's own page, not one of the site's
  auto parsed = url::parse(address);
  if (!parsed) return;
  platform::finish_start(s);
  auto handle = detail::state_access::make<window>(s.shared_from_this(), v.config.label);
  s.page_load(handle, page_load{kind, std::move(*parsed)});
}

template <class I, class Fn>
void listen(webview2_view& v, HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(I*, EventRegistrationToken*),
            Fn fn, const char* what) {
  std::weak_ptr<webview2_view> weak = v.weak_from_this();
  auto h = make_handler<I>([weak, fn](ICoreWebView2*, auto* args) -> HRESULT {
    auto view = weak.lock();
    if (view && args && view->ready()) fn(*view, args);
    return S_OK;
  });
  EventRegistrationToken token{};
  if (HRESULT hr = (v.web.get()->*add)(h.get(), &token); FAILED(hr))
    fatal(std::string("the WebView2 engine refused the handler of ") + what + " (" + hresult_text(hr) + ")");
}

void on_navigation_starting(webview2_view& v, ICoreWebView2NavigationStartingEventArgs* args) {
  engine_string uri;
  BOOL user = FALSE, redirected = FALSE;
  UINT64 id = 0;
  args->get_Uri(uri.put());
  args->get_IsUserInitiated(&user);
  args->get_IsRedirected(&redirected);
  args->get_NavigationId(&id);
  const std::string address = shell_address(v, uri.utf8());
  if (!pages_navigation_starting(v, address, user != FALSE, redirected != FALSE)) {
    args->put_Cancel(TRUE);
    return;
  }
  bridge_navigation_started(v, id);
  if (!redirected) dispatch_page_load(v, page_load_kind::started, address);
}

void on_navigation_completed(webview2_view& v, ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 id = 0;
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  args->get_NavigationId(&id);
  // A navigation that brought a document no ContentLoading announced commits it now.
  if (bridge_navigation_completed(v, id, success != FALSE)) pages_content_loading(v);
  pages_navigation_completed(v, success != FALSE, status);
  if (success) dispatch_page_load(v, page_load_kind::finished, shell_address(v, engine_source(v)));
}

void on_frame_navigation_starting(webview2_view& v, ICoreWebView2NavigationStartingEventArgs* args) {
  engine_string uri;
  args->get_Uri(uri.put());
  if (!pages_frame_may_load(v, shell_address(v, uri.utf8()))) args->put_Cancel(TRUE);
}

void on_process_failed(webview2_view& v, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // The page's process ended, or no longer responds: its document is gone for the bridge, and
      // the page is loaded again (a new document) as the recovery rules say.
      bridge_process_ended(v);
      pages_process_failed(v, kind);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // Every webview of the program went with it.
      fatal("the WebView2 engine's browser process ended");
    default:
      // A frame's, the GPU's or a helper's process: the engine carries on without it.
      log_line("a process of the WebView2 engine ended (kind " + std::to_string(static_cast<int>(kind)) +
               ")");
      break;
  }
}

void on_new_window(webview2_view& v, ICoreWebView2NewWindowRequestedEventArgs* args) {
  engine_string uri;
  BOOL user = FALSE;
  args->get_Uri(uri.put());
  args->get_IsUserInitiated(&user);
  // Handled: the engine opens no window of its own.
  args->put_Handled(TRUE);
  pages_new_window(v, shell_address(v, uri.utf8()), user != FALSE);
}

void on_permission(webview2_view& v, ICoreWebView2PermissionRequestedEventArgs* args) {
  engine_string uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_Uri(uri.put());
  args->get_PermissionKind(&kind);
  args->put_State(permission_answer(kind, shell_address(v, uri.utf8()), v.config));
}

void on_key(webview2_view& v, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  UINT key = 0;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  args->get_KeyEventKind(&kind);
  args->get_VirtualKey(&key);
  args->get_PhysicalKeyStatus(&status);
  const bool down =
      kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  // A hot key the desktop would not give acts here, while the window has the keyboard.
  if (window_key(*v.app, key, held_modifiers(), down)) {
    args->put_Handled(TRUE);
    return;
  }
  if (!down) return;
  const auto what = classify_browser_key(browser_key_name(key), held_modifiers());
  if (what == browser_key::none) return;
  // Ours, before the page or the engine sees it: no page can keep the player from reloading, and
  // the engine's own reload (where it cannot be turned off) does not run as well.
  args->put_Handled(TRUE);
  if (!v.config.browser_keys || status.WasKeyDown) return;  // a held key repeats its press
  pages_reload(v, what == browser_key::reload_bypassing_cache);
}

// The controller came: the webview is set up before its first load.
void set_up(webview2_view& v, ICoreWebView2Controller* controller) {
  v.controller = com_ptr<ICoreWebView2Controller>::borrow(controller);
  if (FAILED(controller->get_CoreWebView2(v.web.put())) || !v.web)
    fatal("the WebView2 engine made no webview");
  com_ptr<ICoreWebView2Settings> settings;
  if (FAILED(v.web->get_Settings(settings.put())) || !settings) fatal("the WebView2 engine has no settings");
  if (HRESULT hr = apply_settings(settings.get(), settings_for(v.config, developer_tools_built)); FAILED(hr))
    fatal("the WebView2 engine refused the webview's settings (" + hresult_text(hr) + ")");
  // The window's own user agent, where the engine takes one (ICoreWebView2Settings2); its own else.
  if (v.config.user_agent) {
    if (auto second = settings.query<ICoreWebView2Settings2>()) {
      second->put_UserAgent(to_utf16(*v.config.user_agent).c_str());
    } else {
      log_line("this WebView2 Runtime cannot be given a user agent: window " + v.config.label +
               " keeps its own");
    }
  }
  RECT bounds{};
  if (v.bounds) {
    bounds = *v.bounds;
  } else {
    GetClientRect(v.parent, &bounds);
  }
  controller->put_Bounds(bounds);
  controller->put_IsVisible(v.visible);
  // A window that got the keyboard before its webview was there hands it on now.
  if (GetFocus() == v.parent) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

  attach_view_pages(v);
  listen<ICoreWebView2NavigationStartingEventHandler>(v, &ICoreWebView2::add_NavigationStarting,
                                                      on_navigation_starting, "NavigationStarting");
  listen<ICoreWebView2NavigationStartingEventHandler>(v, &ICoreWebView2::add_FrameNavigationStarting,
                                                      on_frame_navigation_starting,
                                                      "FrameNavigationStarting");
  listen<ICoreWebView2ContentLoadingEventHandler>(
      v, &ICoreWebView2::add_ContentLoading,
      [](webview2_view& view, ICoreWebView2ContentLoadingEventArgs*) {
        bridge_content_loading(view);
        pages_content_loading(view);
      },
      "ContentLoading");
  listen<ICoreWebView2NavigationCompletedEventHandler>(v, &ICoreWebView2::add_NavigationCompleted,
                                                       on_navigation_completed, "NavigationCompleted");
  listen<ICoreWebView2ProcessFailedEventHandler>(v, &ICoreWebView2::add_ProcessFailed, on_process_failed,
                                                 "ProcessFailed");
  listen<ICoreWebView2NewWindowRequestedEventHandler>(v, &ICoreWebView2::add_NewWindowRequested,
                                                      on_new_window, "NewWindowRequested");
  listen<ICoreWebView2PermissionRequestedEventHandler>(v, &ICoreWebView2::add_PermissionRequested,
                                                       on_permission, "PermissionRequested");
  {
    std::weak_ptr<webview2_view> weak = v.weak_from_this();
    auto keys = make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
          auto view = weak.lock();
          if (view && args && view->ready()) on_key(*view, args);
          return S_OK;
        });
    EventRegistrationToken token{};
    if (HRESULT hr = controller->add_AcceleratorKeyPressed(keys.get(), &token); FAILED(hr))
      fatal("the WebView2 engine refused the handler of its keys (" + hresult_text(hr) + ")");
  }
  if (auto fourth = v.web.query<ICoreWebView2_4>()) {
    // The download's own details (its name, a way to cancel it) come with an interface this
    // program does not declare yet: so a download is only seen, never mistaken for a failed page.
    std::weak_ptr<webview2_view> weak = v.weak_from_this();
    auto downloads = make_handler<ICoreWebView2DownloadStartingEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*) -> HRESULT {
          auto view = weak.lock();
          if (!view || !view->ready()) return S_OK;
          pages_download_started(*view);
          log_line("a download started in window " + view->config.label +
                   ": this build cannot ask where to save it, so the engine saves it as it does by itself");
          return S_OK;
        });
    EventRegistrationToken token{};
    fourth->add_DownloadStarting(downloads.get(), &token);
  }
  if (v.muted) (void)mute_webview(v, true);
  attach_view_bridge(v);  // its page scripts, once in, start the first load
}

void make_controller(webview2_view& v, ICoreWebView2Environment* environment) {
  v.environment = com_ptr<ICoreWebView2Environment>::borrow(environment);
  std::weak_ptr<webview2_view> weak = v.weak_from_this();
  auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
        auto view = weak.lock();
        if (!view || view->closed) {
          // The window went meanwhile.
          if (controller) controller->Close();
          return S_OK;
        }
        if (FAILED(hr) || !controller)
          fatal("the WebView2 engine could not make the webview of window " + view->config.label + " (" +
                hresult_text(hr) + ")");
        set_up(*view, controller);
        return S_OK;
      });
  if (HRESULT hr = environment->CreateCoreWebView2Controller(v.parent, done.get()); FAILED(hr))
    fatal("the WebView2 engine could not make the webview of window " + v.config.label + " (" +
          hresult_text(hr) + ")");
}

result<std::shared_ptr<webview_environment>> start_environment(app_state& s) {
  if (!s.native->runtime) return fail(error_kind::not_found, "no Microsoft Edge WebView2 Runtime was found");
  auto engine = load_runtime_engine(*s.native->runtime);
  if (!engine) return std::unexpected(engine.error());
  auto folder = user_data_folder(s.ctx.config);
  if (!folder) return std::unexpected(folder.error());
  auto env = std::make_shared<webview_environment>();
  env->engine = *engine;
  env->options = com_ptr<ICoreWebView2EnvironmentOptions>::adopt(new environment_options);
  std::weak_ptr<webview_environment> weak = env;
  auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [weak](HRESULT hr, ICoreWebView2Environment* environment) -> HRESULT {
        auto self = weak.lock();
        if (!self) return S_OK;
        if (FAILED(hr) || !environment)
          fatal("the WebView2 engine could not start (" + hresult_text(hr) + ")");
        self->environment = com_ptr<ICoreWebView2Environment>::borrow(environment);
        for (auto& w : std::exchange(self->waiting, {}))
          if (auto view = w.lock(); view && !view->closed) make_controller(*view, environment);
        return S_OK;
      });
  if (HRESULT hr = create_environment(env->engine, *folder, env->options.get(), done.get()); FAILED(hr))
    return fail(error_kind::unavailable, "the WebView2 engine could not start (" + hresult_text(hr) + ")");
  return env;
}

}  // namespace

void start_first_load(webview2_view& v) {
  if (!v.ready() || !v.scripts_in) return;
  auto address = v.waiting_load.value_or(v.config.url);
  v.waiting_load.reset();
  load_address(v, address);
}

// ---- Shared by the layer's files ---------------------------------------------------------------

void log_line(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

std::string hresult_text(HRESULT hr) {
  char text[32];
  std::snprintf(text, sizeof text, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::shared_ptr<webview2_view> find_view(app_state& s, std::string_view label) {
  auto native = s.native;
  if (!native) return nullptr;
  std::lock_guard lock(native->webviews_mutex);
  auto it = native->webviews.find(label);
  return it == native->webviews.end() ? nullptr : it->second.lock();
}

std::vector<std::shared_ptr<webview2_view>> all_views(app_state& s) {
  std::vector<std::shared_ptr<webview2_view>> out;
  auto native = s.native;
  if (!native) return out;
  std::lock_guard lock(native->webviews_mutex);
  for (auto& [label, weak] : native->webviews)
    if (auto v = weak.lock()) out.push_back(std::move(v));
  return out;
}

std::string engine_address(const webview2_view& v, std::string_view address) {
  return to_engine_address(v.origins, address);
}

std::string shell_address(const webview2_view& v, std::string_view address) {
  return to_shell_address(v.origins, address);
}

std::string engine_source(const webview2_view& v) {
  if (!v.ready()) return {};
  engine_string source;
  if (FAILED(v.web->get_Source(source.put()))) return {};
  return source.utf8();
}

void load_address(webview2_view& v, std::string_view address) {
  if (!v.ready() || !v.scripts_in) {
    v.waiting_load = std::string(address);
    return;
  }
  note_shell_load(v, address);
  const auto wide = to_utf16(engine_address(v, address));
  if (HRESULT hr = v.web->Navigate(wide.c_str()); FAILED(hr))
    log_line("the webview of window " + v.config.label + " cannot load " + std::string(address) + " (" +
             hresult_text(hr) + ")");
}

// ---- What the window asks ----------------------------------------------------------------------

namespace {

// The window's handle on its webview. The view itself is shared with the engine's handlers, which
// hold it weakly: once the window lets it go, a late event finds nothing.
class window_view final : public window_webview {
 public:
  explicit window_view(std::shared_ptr<webview2_view> view) : v_(std::move(view)) {}
  ~window_view() override { close(); }

  void place(const RECT& bounds, bool visible) override {
    v_->bounds = bounds;
    v_->visible = visible;
    if (!v_->controller || v_->closed) return;
    v_->controller->put_Bounds(bounds);
    v_->controller->put_IsVisible(visible);
    // The engine places its own pop-ups (menus, pickers) by the window's place on the screen.
    v_->controller->NotifyParentWindowPositionChanged();
  }

  void take_focus() override {
    if (v_->controller && !v_->closed) v_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  result<void> run_script(std::string_view script) override {
    // Before the first page there is nothing to run it in, as in a view that has loaded nothing.
    detail::run_script(*v_, script);
    return {};
  }

  std::string url() const override { return v_->ready() ? shell_address(*v_, engine_source(*v_)) : ""; }

  result<void> set_muted(bool muted) override { return mute_webview(*v_, muted); }

  bool is_muted() const override {
    if (!v_->ready()) return v_->muted;
    BOOL muted = FALSE;
    if (auto eighth = v_->web.query<ICoreWebView2_8>(); eighth && SUCCEEDED(eighth->get_IsMuted(&muted)))
      return muted != FALSE;
    return v_->muted;
  }

  void* handle() override { return v_->ready() ? v_->web.get() : nullptr; }

  void close() override { close_webview(*v_); }

 private:
  std::shared_ptr<webview2_view> v_;
};

}  // namespace

std::unique_ptr<window_webview> attach_webview(app_state& s, native_window& w) {
  SHELL_ASSERT_UI(s);
  if (!s.native) return nullptr;
  for (auto scheme : {s.asset_scheme(), s.status_scheme()})
    if (!scheme_names_a_host(scheme))
      fatal("the scheme " + std::string(scheme) + " cannot name a host of the WebView2 engine");
  auto& native = *s.native;
  if (!native.web_environment) {
    auto env = start_environment(s);
    if (!env) {
      log_line("window " + w.config.label + " has no page: " + env.error().message);
      return nullptr;
    }
    native.web_environment = std::move(*env);
  }
  auto v = std::make_shared<webview2_view>();
  v->app = &s;
  v->config = w.config;
  v->parent = w.hwnd;
  v->origins = {std::string(s.asset_scheme()), std::string(s.status_scheme())};
  {
    std::lock_guard lock(native.webviews_mutex);
    native.webviews[w.config.label] = v;
  }
  auto& env = *native.web_environment;
  if (env.environment) {
    make_controller(*v, env.environment.get());
  } else {
    env.waiting.push_back(v);
  }
  return std::make_unique<window_view>(std::move(v));
}

result<void> mute_webview(webview2_view& v, bool muted) {
  v.muted = muted;
  if (!v.ready()) return {};  // applied once the webview is made
  auto eighth = v.web.query<ICoreWebView2_8>();
  if (!eighth) return fail(error_kind::unavailable, "this WebView2 Runtime is too old to mute a page");
  if (HRESULT hr = eighth->put_IsMuted(muted); FAILED(hr))
    return fail("the page cannot be muted (" + hresult_text(hr) + ")");
  return {};
}

void run_script(webview2_view& v, std::string_view script) {
  if (!v.ready()) return;
  auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  v.web->ExecuteScript(to_utf16(script).c_str(), done.get());
}

}  // namespace shell::detail

namespace shell::platform {

using namespace win32;

result<bool> toggle_devtools(const window& w) {
  // Handlers run on the UI thread, where the webview call runs at once.
  bool enabled = false;
  auto done = w.with_webview([&enabled](native_webview& view) {
    auto* web = static_cast<ICoreWebView2*>(view.handle());
    com_ptr<ICoreWebView2Settings> settings;
    BOOL on = FALSE;
    if (!web || FAILED(web->get_Settings(settings.put())) || !settings ||
        FAILED(settings->get_AreDevToolsEnabled(&on)) || !on)
      return;
    enabled = true;
    // The engine gives no way to close its tools: asked again, it brings them forward.
    web->OpenDevToolsWindow();
  });
  if (!done) return std::unexpected(done.error());
  return enabled;
}

}  // namespace shell::platform

namespace shell::detail {

void close_webview(webview2_view& v) {
  if (v.closed) return;
  bridge_closed(v);
  v.closed = true;
  if (v.controller) v.controller->Close();
  v.web.reset();
  v.controller.reset();
  if (auto native = v.app->native) {
    std::lock_guard lock(native->webviews_mutex);
    if (auto it = native->webviews.find(v.config.label);
        it != native->webviews.end() && it->second.lock().get() == &v)
      native->webviews.erase(it);
  }
}

}  // namespace shell::detail
