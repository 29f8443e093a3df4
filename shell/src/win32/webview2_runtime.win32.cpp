// Where the installed WebView2 Runtime is: the registry value its updater keeps, then the engine's DLL.

#include <windows.h>

#include <string>
#include <vector>

#include "win32/webview2_runtime.hpp"

namespace shell::win32 {

namespace {

// The stable channel's client state: a product ships against the runtime only, never a browser channel.
constexpr wchar_t client_state_key[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t folder_value[] = L"EBWebView";
constexpr wchar_t engine_in_folder[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr char engine_entry[] = "CreateWebViewEnvironmentWithOptionsInternal";

// A path longer than Windows' longest is no runtime's.
constexpr DWORD longest_folder = 32767;

std::optional<std::wstring> registered_folder(HKEY root, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, client_state_key, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::wstring> folder;
  DWORD bytes = 0;
  if (RegGetValueW(key, nullptr, folder_value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) == ERROR_SUCCESS &&
      bytes <= (longest_folder + 1) * sizeof(wchar_t)) {
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key, nullptr, folder_value, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) ==
        ERROR_SUCCESS) {
      text.resize(wcsnlen(text.data(), bytes / sizeof(wchar_t)));
      folder = std::move(text);
    }
  }
  RegCloseKey(key);
  return folder;
}

std::string utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                      nullptr);
  return text;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

result<installed_runtime> find_installed_runtime() {
  struct place {
    HKEY root;
    REGSAM view;
  };
  // Machine-wide first, as the runtime's own installer registers it there (in the 32-bit view), then
  // the per-user install a non-elevated installer makes.
  const place places[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
  std::optional<runtime_version> too_old;
  for (const auto& [root, view] : places) {
    auto folder = registered_folder(root, view);
    if (!folder || folder->empty()) continue;
    // An updater that has removed a runtime may leave an empty value or a 0.0.0.0 behind.
    const auto version = version_of_runtime_folder(utf8(*folder));
    if (!version || *version == runtime_version{}) continue;
    std::wstring engine = *folder;
    while (!engine.empty() && (engine.back() == L'\\' || engine.back() == L'/')) engine.pop_back();
    engine += engine_in_folder;
    if (!is_file(engine)) continue;
    if (*version < oldest_runtime) {
      if (!too_old || *too_old < *version) too_old = version;
      continue;
    }
    return installed_runtime{std::move(*folder), std::move(engine), *version};
  }
  if (too_old)
    return fail(error_kind::unavailable, "the Microsoft Edge WebView2 Runtime installed is version " +
                                             to_string(*too_old) + ", older than " +
                                             to_string(oldest_runtime) + ", the oldest this program runs on");
  return fail(error_kind::not_found, "no Microsoft Edge WebView2 Runtime is installed (0x80070002)");
}

result<runtime_engine> load_runtime_engine(const installed_runtime& runtime) {
  // With its full path, the engine's own dependencies are looked for in its folder first.
  HMODULE module = LoadLibraryExW(runtime.engine.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module)
    return fail(error_kind::unavailable, "the WebView2 Runtime's engine " + utf8(runtime.engine) +
                                             " cannot be loaded (error " + std::to_string(GetLastError()) +
                                             ")");
  auto entry = GetProcAddress(module, engine_entry);
  if (!entry) {
    const DWORD code = GetLastError();
    FreeLibrary(module);
    return fail(error_kind::unavailable, "the WebView2 Runtime's engine " + utf8(runtime.engine) +
                                             " has no " + engine_entry + " (error " + std::to_string(code) +
                                             ")");
  }
  return runtime_engine{module, reinterpret_cast<create_environment_entry>(reinterpret_cast<void*>(entry))};
}

HRESULT create_environment(const runtime_engine& engine, const std::wstring& user_data_folder,
                           IUnknown* environment_options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return engine.create_environment(true, 0, user_data_folder.c_str(), environment_options, handler);
}

}  // namespace shell::win32
