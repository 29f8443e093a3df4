// The stand-in's entry point (the one the runtime's engine DLL exports), its environment, and the
// test's commands that are no single webview's.

#include <filesystem>
#include <system_error>

#include "engine.hpp"

namespace standin {

namespace {

const HRESULT wrong_thread = RPC_E_WRONG_THREAD;

// Passes its own address so that the loader finds the module holding this code, which is the DLL
// and not the program. The unchanged-refcount flag means that nobody owes a FreeLibrary for the
// handle.
HMODULE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

// 32768 characters hold the longest path Windows allows. GetModuleFileNameW returns the number of
// characters without the terminator, so the resize trims the buffer to the path, or to nothing
// when the call fails. A null module stands for the program's executable.
std::wstring module_path(HMODULE module) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// Empty stands for unset, empty or too long. When the buffer is too small the call returns the
// size it needs, terminator included, so a value of 256 characters gives 257 and is refused, while
// one of 255 still fits.
std::wstring variable(const wchar_t* name) {
  wchar_t value[256];
  const DWORD length = GetEnvironmentVariableW(name, value, 256);
  return length > 0 && length < 256 ? std::wstring(value, length) : std::wstring();
}

// Falls back to the newest level for anything outside 1 to newest. With newest 8, "3" gives 3,
// while "0", "9" and "abc" (which _wtoi reads as 0) give 8.
int level(const wchar_t* name, int newest) {
  const std::wstring text = variable(name);
  const int value = text.empty() ? newest : _wtoi(text.c_str());
  return value >= 1 && value <= newest ? value : newest;
}

// Base 0 lets the variable be written in hex or decimal: "0x80004005" becomes E_FAIL. The unsigned
// conversion is needed because failure codes have the top bit set and would not fit a signed long.
// Text that is no number reads as 0, which is S_OK.
HRESULT failure(const wchar_t* name) {
  const std::wstring text = variable(name);
  return text.empty() ? S_OK : static_cast<HRESULT>(wcstoul(text.c_str(), nullptr, 0));
}

// Takes over a string the callee allocated: it is copied to JSON and then freed, so the caller
// must not use the pointer again. A null string becomes a JSON null.
json taken(LPWSTR text) {
  if (!text) return nullptr;
  json out = utf8(text);
  CoTaskMemFree(text);
  return out;
}

// What the client's options object says, read through the interfaces a current runtime asks for.
json read_options(IUnknown* unknown) {
  // A JSON null tells the test that no options object was passed, as opposed to an object with
  // nothing readable in it.
  if (!unknown) return nullptr;
  json out = json::object();
  ICoreWebView2EnvironmentOptions* options = nullptr;
  // Each options interface is queried on its own, so a client that implements only some of them
  // simply leaves the other keys out. Every successful query adds a reference, which the Release
  // at the end of its block gives back.
  if (SUCCEEDED(unknown->QueryInterface(ICoreWebView2EnvironmentOptions::iid,
                                        reinterpret_cast<void**>(&options)))) {
    LPWSTR text = nullptr;
    BOOL flag = FALSE;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text)))
      out["AdditionalBrowserArguments"] = taken(text);
    // The previous string is already freed. Without the reset, a getter that succeeds but writes
    // nothing would have the same pointer freed twice.
    text = nullptr;
    if (SUCCEEDED(options->get_Language(&text))) out["Language"] = taken(text);
    text = nullptr;
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text)))
      out["TargetCompatibleBrowserVersion"] = taken(text);
    if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&flag)))
      out["AllowSingleSignOnUsingOSPrimaryAccount"] = flag != FALSE;
    options->Release();
  }
  ICoreWebView2EnvironmentOptions2* options2 = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(ICoreWebView2EnvironmentOptions2::iid,
                                        reinterpret_cast<void**>(&options2)))) {
    BOOL flag = FALSE;
    if (SUCCEEDED(options2->get_ExclusiveUserDataFolderAccess(&flag)))
      out["ExclusiveUserDataFolderAccess"] = flag != FALSE;
    options2->Release();
  }
  ICoreWebView2EnvironmentOptions3* options3 = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(ICoreWebView2EnvironmentOptions3::iid,
                                        reinterpret_cast<void**>(&options3)))) {
    BOOL flag = FALSE;
    if (SUCCEEDED(options3->get_IsCustomCrashReportingEnabled(&flag)))
      out["IsCustomCrashReportingEnabled"] = flag != FALSE;
    options3->Release();
  }
  ICoreWebView2EnvironmentOptions4* options4 = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(ICoreWebView2EnvironmentOptions4::iid,
                                        reinterpret_cast<void**>(&options4)))) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    json list = json::array();
    // The caller owns what comes back: one reference on each registration, and the array itself.
    // Hence the Release for each element in the loop and the CoTaskMemFree after it.
    if (SUCCEEDED(options4->GetCustomSchemeRegistrations(&count, &schemes)) && schemes) {
      for (UINT32 i = 0; i < count; ++i) {
        auto* scheme = schemes[i];
        if (!scheme) continue;
        json entry = json::object();
        LPWSTR name = nullptr;
        BOOL flag = FALSE;
        if (SUCCEEDED(scheme->get_SchemeName(&name))) entry["SchemeName"] = taken(name);
        if (SUCCEEDED(scheme->get_TreatAsSecure(&flag))) entry["TreatAsSecure"] = flag != FALSE;
        if (SUCCEEDED(scheme->get_HasAuthorityComponent(&flag)))
          entry["HasAuthorityComponent"] = flag != FALSE;
        UINT32 origins = 0;
        LPWSTR* allowed = nullptr;
        if (SUCCEEDED(scheme->GetAllowedOrigins(&origins, &allowed))) {
          json names = json::array();
          // Each origin string is freed by taken(), the array holding them just after. A null
          // array with a success code gives an empty list, and CoTaskMemFree accepts null.
          for (UINT32 j = 0; allowed && j < origins; ++j) names.push_back(taken(allowed[j]));
          CoTaskMemFree(allowed);
          entry["AllowedOrigins"] = names;
        }
        scheme->Release();
        list.push_back(entry);
      }
      CoTaskMemFree(schemes);
    }
    // Written even when the call failed or gave no array, so the key's presence says that the
    // client implements this interface, and an empty list that no scheme was read.
    out["CustomSchemeRegistrations"] = list;
    options4->Release();
  }
  return out;
}

}  // namespace

// The one state that the entry point, the environment, the webviews and the test's commands share.
// It is built on the first call, and nothing here locks it.
engine_state& engine() {
  static engine_state state;
  return state;
}

// Only the arguments are checked here. S_OK means that the work is posted; the controller or the
// failure reaches the client later through the handler, after this call has returned.
HRESULT environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (GetWindowThreadProcessId(ui_, nullptr) != GetCurrentThreadId()) return wrong_thread;
  if (!IsWindow(parent)) return E_INVALIDARG;
  report({{"event", "create_controller"}, {"parent", reinterpret_cast<std::uintptr_t>(parent)}});
  // The captured pointers keep the environment and the handler alive until the step runs, even if
  // the client lets go of both in the meantime.
  post(ui_, [self = com_ptr<environment>(this), parent, keep = com_ptr(handler)] {
    if (FAILED(engine().controller_failure)) {
      keep->Invoke(engine().controller_failure, nullptr);
      return;
    }
    // The parent was a window when the call was made, but may have been destroyed before this step
    // came up.
    if (!IsWindow(parent)) {
      keep->Invoke(E_ABORT, nullptr);
      return;
    }
    auto view =
        com_ptr<webview>::adopt(new webview(self->ui_, com_ptr<ICoreWebView2Environment>(self.get())));
    // The local reference goes when the step ends, so a handler that wants to keep the controller
    // must add its own during Invoke.
    auto made = com_ptr<controller>::adopt(new controller(view, parent));
    keep->Invoke(S_OK, made.get());
  });
  return S_OK;
}

// Answers at once, without a handler or a posted step. The reference made by new passes to the
// caller.
HRESULT environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  if (!response) return E_POINTER;
  *response = new web_resource_response(content, status, in_string(reason), in_string(headers));
  return S_OK;
}

// Commands that concern the whole engine are handled first; any other name goes to a webview,
// which also answers for unknown ones.
void run_command(const json& command) {
  const std::string name = command["cmd"].get<std::string>();
  auto& state = engine();
  if (name == "page") {
    page_rule rule;
    // A "prefix" wins over a "uri" when the command has both.
    if (command.contains("prefix")) {
      rule.uri = wide(command.value("prefix", std::string()));
      rule.prefix = true;
    } else {
      rule.uri = wide(command.value("uri", std::string()));
    }
    if (command.contains("title")) rule.title = wide(command.value("title", std::string()));
    if (command.contains("fail"))
      rule.fail = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(
          command.value("fail", static_cast<int>(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)));
    rule.hold = command.value("hold", false);
    // Rules are only appended. rule_for() searches from the newest, so a later rule overrides an
    // earlier one for the same address.
    state.pages.push_back(std::move(rule));
    return reply(command, json::object());
  }
  if (name == "script_result") {
    // The answer is kept as JSON text, the form in which ExecuteScript hands out results: a result
    // of the string ok is stored with its quotes. Without a "result" the script answers null.
    state.script_results.emplace_back(wide(command.value("contains", std::string())),
                                      command.contains("result") ? command["result"].dump() : "null");
    return reply(command, json::object());
  }
  if (name == "webviews") {
    json ids = json::array();
    for (auto* view : state.webviews) ids.push_back({{"webview", view->id()}, {"closed", view->closed()}});
    return reply(command, {{"webviews", ids}});
  }
  webview* view = state.find(command);
  if (!view) return reply_error(command, "no such webview");
  // Handlers raised by the command may drop the client's last reference. This one keeps the
  // webview alive until command() returns.
  com_ptr<webview> keep(view);
  view->command(command);
}

}  // namespace standin

using namespace standin;

// The engine's entry point, which the client calls in Microsoft's loader's place.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (runtime_type != 0 && runtime_type != 1) return E_INVALIDARG;
  auto& state = engine();
  // The version is the runtime folder's name: <version>\EBWebView\x64\this.dll.
  const std::filesystem::path dll = module_path(this_module());
  // Each parent_path takes off one part: C:\rt\1.2.3\EBWebView\x64\this.dll ends as C:\rt\1.2.3,
  // whose filename is 1.2.3. Webviews build their user agent from it, so it must be set before one
  // is made.
  state.version = dll.parent_path().parent_path().parent_path().filename().wstring();
  state.webview_level = level(L"VLMR_STANDIN_WEBVIEW_LEVEL", 8);
  state.settings_level = level(L"VLMR_STANDIN_SETTINGS_LEVEL", 3);
  state.controller_failure = failure(L"VLMR_STANDIN_FAIL_CONTROLLER");

  // The runtime's default profile is beside the program; it makes the folder and its own in it.
  std::wstring folder = user_data_folder && *user_data_folder ? user_data_folder : L"";
  if (folder.empty()) {
    std::filesystem::path program = module_path(nullptr);
    // For C:\app\demo.exe the folder is C:\app\demo.WebView2.
    folder = (program.parent_path() / (program.stem().wstring() + L".WebView2")).wstring();
  }
  std::error_code error;
  // The error_code overload keeps an exception from crossing the C entry point. A folder that
  // exists already is no error.
  std::filesystem::create_directories(std::filesystem::path(folder) / L"EBWebView", error);
  // A real failure to make the folder takes precedence over the one the test asks for.
  HRESULT outcome = error ? HRESULT_FROM_WIN32(error.value()) : failure(L"VLMR_STANDIN_FAIL_ENVIRONMENT");

  // The hello carries the outcome before the client hears of it. "user_data_folder" is what the
  // client passed, null included, while "profile" is the folder worked out from it.
  const HRESULT connected =
      connect_control({{"event", "hello"},
                       {"pid", GetCurrentProcessId()},
                       {"program", utf8(module_path(nullptr))},
                       {"version", utf8(state.version)},
                       {"check_running_instance", check_running_instance},
                       {"runtime_type", runtime_type},
                       {"user_data_folder", user_data_folder ? json(utf8(user_data_folder)) : json()},
                       {"profile", utf8(folder)},
                       {"options", read_options(environment_options)},
                       {"outcome", static_cast<std::uint32_t>(outcome)}},
                      run_command);
  // This failure is returned directly and the handler is not called. A failed outcome goes the
  // other way: the call returns S_OK and the handler gets the error.
  if (FAILED(connected)) return connected;
  HWND ui = ui_window();
  if (!ui) return HRESULT_FROM_WIN32(GetLastError());
  take_commands(ui, run_command);
  post(ui, [ui, outcome, keep = com_ptr(handler)] {
    if (FAILED(outcome)) {
      keep->Invoke(outcome, nullptr);
      return;
    }
    auto made = com_ptr<environment>::adopt(new environment(ui));
    keep->Invoke(S_OK, made.get());
  });
  return S_OK;
}

// The runtime's objects and threads live in this DLL for the process's life.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return S_FALSE;
}
