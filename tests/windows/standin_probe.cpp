// A small WebView2 host for testing the stand-in runtime before the client's own layer: it finds the
// runtime through the client's lookup, makes an environment with options, a controller on a window of
// its own, sets what a game client sets, navigates, and answers every web message it receives with
// one posted back ({"echo": message, "source": Source}). Its window takes the document's title.
// Usage: standin_probe ADDRESS; exits 0 when its window is closed, 3 when there is no runtime.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "win32/webview2_runtime.hpp"

using namespace shell::win32;

namespace {

template <class Interface, class... Args>
class handler final : public Interface {
 public:
  explicit handler(std::function<HRESULT(Args...)> run) : run_(std::move(run)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, Interface::iid) ? this : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return run_(args...); }

 private:
  std::function<HRESULT(Args...)> run_;
  // Made to be handed straight to the runtime, which holds the first reference.
  std::atomic<ULONG> refs_{0};
};

// The options a game client gives: a language and one scheme of its own for built-in pages.
class scheme final : public ICoreWebView2CustomSchemeRegistration {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid) ? this : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy(L"vlmr", name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return flag(TRUE, value); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    *count = 1;
    return copy(L"https://www.korvane.com", *origins);
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return flag(TRUE, value); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

  static HRESULT copy(const wchar_t* text, LPWSTR* out) {
    if (!out) return E_POINTER;
    const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    memcpy(*out, text, bytes);
    return S_OK;
  }
  static HRESULT flag(BOOL value, BOOL* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class options final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, ICoreWebView2EnvironmentOptions::iid))
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    else if (IsEqualGUID(riid, ICoreWebView2EnvironmentOptions4::iid))
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    else
      *out = nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return scheme::copy(L"zh-CN", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return scheme::copy(L"86.0.616.0", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return scheme::flag(FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE
  GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** out) override {
    if (!count || !out) return E_POINTER;
    *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*)));
    if (!*out) return E_OUTOFMEMORY;
    (*out)[0] = new scheme;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32,
                                                         ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

std::wstring taken(LPWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

// A JSON string of text (the few escapes a message of the tests needs).
std::wstring quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') out += L'\\';
    if (c < 0x20) {
      wchar_t escaped[8];
      swprintf(escaped, 8, L"\\u%04x", c);
      out += escaped;
      continue;
    }
    out += c;
  }
  return out + L"\"";
}

HWND window = nullptr;
ICoreWebView2Controller* controller = nullptr;
ICoreWebView2* view = nullptr;
std::wstring address;
// Set while the probe is inside a call to the webview: the runtime raises no event from within one.
bool calling = false;

void say(const char* what, HRESULT hr) {
  std::printf("%s 0x%08lx\n", what, static_cast<unsigned long>(hr));
  std::fflush(stdout);
}

void fit() {
  RECT area;
  GetClientRect(window, &area);
  if (controller) controller->put_Bounds(area);
}

HRESULT set_up(ICoreWebView2Controller* made) {
  controller = made;
  controller->AddRef();
  fit();
  controller->get_CoreWebView2(&view);
  ICoreWebView2Settings* settings = nullptr;
  view->get_Settings(&settings);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->Release();
  view->AddScriptToExecuteOnDocumentCreated(
      L"window.probe = true;",
      new handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          [](HRESULT hr, LPCWSTR id) {
            std::printf("script %ls\n", id ? id : L"(none)");
            say("script added", hr);
            return S_OK;
          }));
  EventRegistrationToken token;
  view->add_NavigationStarting(new handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                           ICoreWebView2NavigationStartingEventArgs*>(
                                   [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                     if (calling) std::printf("an event inside the call\n");
                                     LPWSTR uri = nullptr;
                                     args->get_Uri(&uri);
                                     // Addresses with "blocked" in them are refused, as a client refuses
                                     // foreign sites.
                                     if (taken(uri).find(L"blocked") != std::wstring::npos)
                                       args->put_Cancel(TRUE);
                                     return S_OK;
                                   }),
                               &token);
  view->add_DocumentTitleChanged(
      new handler<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>(
          [](ICoreWebView2* sender, IUnknown*) {
            LPWSTR title = nullptr;
            sender->get_DocumentTitle(&title);
            SetWindowTextW(window, taken(title).c_str());
            return S_OK;
          }),
      &token);
  view->add_WebMessageReceived(new handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                           ICoreWebView2WebMessageReceivedEventArgs*>(
                                   [](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                     LPWSTR source = nullptr, text = nullptr;
                                     args->get_Source(&source);
                                     std::wstring body;
                                     if (SUCCEEDED(args->TryGetWebMessageAsString(&text)))
                                       body = quoted(taken(text));
                                     else if (SUCCEEDED(args->get_WebMessageAsJson(&text)))
                                       body = taken(text);
                                     const std::wstring answer = L"{\"echo\":" + body + L",\"source\":" +
                                                                 quoted(taken(source)) + L"}";
                                     sender->PostWebMessageAsJson(answer.c_str());
                                     return S_OK;
                                   }),
                               &token);
  ICoreWebView2_8* newer = nullptr;
  if (SUCCEEDED(view->QueryInterface(ICoreWebView2_8::iid, reinterpret_cast<void**>(&newer)))) {
    newer->put_IsMuted(TRUE);
    newer->Release();
  } else {
    // An older runtime: no mute to set.
    std::printf("no ICoreWebView2_8\n");
    std::fflush(stdout);
  }
  if (GetFocus() == window) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  calling = true;
  const HRESULT navigated = view->Navigate(address.c_str());
  calling = false;
  say("navigate", navigated);
  return S_OK;
}

LRESULT CALLBACK window_procedure(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      fit();
      return 0;
    case WM_SETFOCUS:
      // The window's focus goes on to the page.
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  address = argc > 1 ? argv[1] : L"https://www.korvane.com/vlmr/client/login.php";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const auto runtime = find_installed_runtime();
  if (!runtime) {
    std::printf("no runtime: %s\n", runtime.error().message.c_str());
    return 3;
  }
  const auto engine = load_runtime_engine(*runtime);
  if (!engine) {
    std::printf("no engine: %s\n", engine.error().message.c_str());
    return 3;
  }
  WNDCLASSW klass{};
  klass.lpfnWndProc = window_procedure;
  klass.hInstance = GetModuleHandleW(nullptr);
  klass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  klass.lpszClassName = L"VlmrStandinProbe";
  RegisterClassW(&klass);
  window = CreateWindowExW(0, klass.lpszClassName, L"standin probe", WS_OVERLAPPEDWINDOW, 40, 40, 640, 480,
                           nullptr, nullptr, klass.hInstance, nullptr);
  ShowWindow(window, SW_SHOW);

  wchar_t local[MAX_PATH];
  GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  auto* opts = new options;
  const HRESULT created = create_environment(
      *engine, std::wstring(local) + L"\\vlmr-standin-probe",
      static_cast<ICoreWebView2EnvironmentOptions*>(opts),
      new handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                  ICoreWebView2Environment*>([](HRESULT hr, ICoreWebView2Environment* environment) {
        say("environment", hr);
        if (FAILED(hr)) {
          PostQuitMessage(4);
          return S_OK;
        }
        return environment->CreateCoreWebView2Controller(
            window, new handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                ICoreWebView2Controller*>([](HRESULT hr, ICoreWebView2Controller* made) {
              say("controller", hr);
              if (FAILED(hr)) {
                PostQuitMessage(4);
                return S_OK;
              }
              return set_up(made);
            }));
      }));
  opts->Release();
  say("create environment", created);
  if (FAILED(created)) return 4;

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (controller) {
    controller->Close();
    if (view) view->Release();
    controller->Release();
  }
  CoUninitialize();
  return static_cast<int>(msg.wParam);
}
