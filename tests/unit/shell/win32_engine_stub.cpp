// A stand-in for the WebView2 Runtime's engine DLL, for the loading cases: it exports the engine's entry
// point, keeps what it was called with, and answers the handler at once with E_NOTIMPL.

#include <windows.h>

#include <string>

#include "win32/webview2.hpp"

using namespace shell::win32;

namespace {

struct call {
  int count = 0;
  bool check_running_instance = false;
  int runtime_type = -1;
  std::wstring user_data_folder;
  IUnknown* environment_options = nullptr;
};
call received;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ++received.count;
  received.check_running_instance = check_running_instance;
  received.runtime_type = runtime_type;
  received.user_data_folder = user_data_folder ? user_data_folder : L"(null)";
  received.environment_options = environment_options;
  if (!handler) return E_POINTER;
  handler->Invoke(E_NOTIMPL, nullptr);
  return S_OK;
}

// What the last call brought, for the test to read.
extern "C" __declspec(dllexport) int StubCalls(bool* check_running_instance, int* runtime_type,
                                               const wchar_t** user_data_folder,
                                               IUnknown** environment_options) {
  *check_running_instance = received.check_running_instance;
  *runtime_type = received.runtime_type;
  *user_data_folder = received.user_data_folder.c_str();
  *environment_options = received.environment_options;
  return received.count;
}
