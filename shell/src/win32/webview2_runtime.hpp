#pragma once

// Finding the installed WebView2 Runtime the way Microsoft's loader does, without that loader: its
// registry value names the runtime's version folder, which holds the engine's DLL and its export.

#include <compare>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "win32/webview2.hpp"

namespace shell::win32 {

// A runtime's four-part version, as its folder is named ("131.0.2903.146"). A built-in array, as
// libc++ 16's std::array has no three-way comparison.
struct runtime_version {
  std::uint32_t parts[4]{};

  friend constexpr auto operator<=>(const runtime_version&, const runtime_version&) = default;
};

// The runtime of the interfaces' first stable release: everything newer is asked for with
// QueryInterface, so an older runtime is the only one refused.
inline constexpr runtime_version oldest_runtime{{86, 0, 616, 0}};

// Exactly four dot-separated decimal numbers that each fit 32 bits; anything else is not a version.
constexpr std::optional<runtime_version> parse_runtime_version(std::string_view text) {
  runtime_version version;
  std::size_t at = 0;
  for (std::size_t part = 0; part < std::size(version.parts); ++part) {
    if (part > 0) {
      if (at == text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      if (value > UINT32_MAX) return std::nullopt;
    }
    if (at == start) return std::nullopt;
    version.parts[part] = static_cast<std::uint32_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return version;
}

// The version a runtime folder is named by: its last component, "\" or "/" separated.
constexpr std::optional<runtime_version> version_of_runtime_folder(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  if (const auto separator = folder.find_last_of("\\/"); separator != std::string_view::npos)
    folder.remove_prefix(separator + 1);
  return parse_runtime_version(folder);
}

inline std::string to_string(const runtime_version& version) {
  std::string text;
  for (const auto part : version.parts) text += (text.empty() ? "" : ".") + std::to_string(part);
  return text;
}

struct installed_runtime {
  std::wstring folder;  // the version folder
  std::wstring engine;  // the engine's DLL in it, which exports CreateWebViewEnvironmentWithOptionsInternal
  runtime_version version;
};

// The stable channel's runtime, as registered under HKLM (32-bit view) or else HKCU, whose folder holds
// the engine's DLL. Fails with not_found when none is (Microsoft's loader says 0x80070002 then), and
// with unavailable, naming both versions, when the only ones found are older than `oldest_runtime`.
// Windows only.
result<installed_runtime> find_installed_runtime();

// The engine's entry point, which Microsoft's loader calls in its place: `check_running_instance` is a
// 1-byte C++ bool, `runtime_type` 0 for an installed runtime (1 for a fixed-version folder).
using create_environment_entry = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The engine's DLL, loaded for the program's life (the environment and everything it makes live in it).
struct runtime_engine {
  void* module = nullptr;
  create_environment_entry create_environment = nullptr;
};

// Loads the engine beside its own DLLs and finds its entry point; fails (with the system's error code)
// when the DLL cannot be loaded or does not export the entry. Windows only.
result<runtime_engine> load_runtime_engine(const installed_runtime& runtime);

// Asks the engine for an environment on an installed runtime, with the profile in `user_data_folder`;
// the handler is called later on this thread's message loop, or not at all when this fails.
HRESULT create_environment(const runtime_engine& engine, const std::wstring& user_data_folder,
                           IUnknown* environment_options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace shell::win32
