// The user's folders as Windows knows them (known folders), the working directory, and reading a
// file beneath a folder without following links.

#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "win32/wide_text.hpp"

namespace shell::detail {

namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  // Not made when missing: a folder the player removed is not ours to bring back.
  HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::string out;
  if (SUCCEEDED(hr) && path) out = to_utf8(path).value_or(std::string());
  CoTaskMemFree(path);
  return out;
}

std::string temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring path(buffer, n);
  // "C:\Temp\" as the system writes it; our folders never end in a separator, but for a root.
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return to_utf8(path).value_or(std::string());
}

// A handle closed when it goes.
struct file_handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  file_handle() = default;
  explicit file_handle(HANDLE handle) : h(handle) {}
  file_handle(file_handle&& o) noexcept : h(o.h) { o.h = INVALID_HANDLE_VALUE; }
  file_handle& operator=(file_handle&&) = delete;
  ~file_handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

std::unexpected<platform::beneath_error> beneath_failed(platform::beneath_failure why, std::string message) {
  return std::unexpected(platform::beneath_error{why, std::move(message)});
}

std::unexpected<platform::beneath_error> open_failed(DWORD code) {
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                       code == ERROR_INVALID_NAME || code == ERROR_DIRECTORY;
  return beneath_failed(missing ? platform::beneath_failure::missing : platform::beneath_failure::failed,
                        system_message(code));
}

// Opens one step, itself and not what a link of any kind (symbolic link, junction, mount point)
// would lead to. Without FILE_SHARE_DELETE: while we hold it, no one can rename, move or replace
// it, nor the folders it is in, so the path we go on with keeps naming what we looked at.
file_handle open_step(const std::wstring& path, DWORD access) {
  return file_handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

user_dirs current_user_dirs() {
  user_dirs d;
  d.home = known_folder(FOLDERID_Profile);
  d.cache = known_folder(FOLDERID_LocalAppData);
  d.config = known_folder(FOLDERID_RoamingAppData);
  d.data = known_folder(FOLDERID_RoamingAppData);
  d.local_data = known_folder(FOLDERID_LocalAppData);
  d.temp = temp_folder();
  d.audio = known_folder(FOLDERID_Music);
  d.desktop = known_folder(FOLDERID_Desktop);
  d.document = known_folder(FOLDERID_Documents);
  d.download = known_folder(FOLDERID_Downloads);
  d.picture = known_folder(FOLDERID_Pictures);
  d.public_share = known_folder(FOLDERID_Public);
  d.templates = known_folder(FOLDERID_Templates);
  d.video = known_folder(FOLDERID_Videos);
  // Windows has no runtime folder, and no folder of the user's own for fonts or programs: they stay
  // empty, and pages asking for them are told so.
  return d;
}

// WebView2's renderers run in Chromium's sandbox with a token that may write no folder of the
// player's: the profile is the browser process's, which runs outside it.
std::vector<std::string> renderer_writable_folders(const app_config&) {
  return {};
}

std::string current_directory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n > 0) {
    std::wstring dir(n, L'\0');
    DWORD got = GetCurrentDirectoryW(n, dir.data());
    if (got > 0 && got < n) {
      dir.resize(got);
      if (auto text = to_utf8(dir)) return *text;
    }
  }
  return "C:\\";
}

std::expected<std::vector<std::uint8_t>, beneath_error> read_file_beneath(const std::string& root,
                                                                          const std::string& relative,
                                                                          std::size_t max_bytes) {
  auto root_w = to_wide(root);
  auto relative_w = to_wide(relative);
  if (!root_w || !relative_w || root.find('\0') != std::string::npos ||
      relative.find('\0') != std::string::npos)
    return beneath_failed(beneath_failure::missing, "the name is not valid text");
  // "." steps stay where they are; a ".." step, or one Windows reads as more than a name (a
  // drive, a stream), leaves.
  std::vector<std::wstring> steps;
  for (std::size_t at = 0; at <= relative_w->size();) {
    auto end = relative_w->find_first_of(L"\\/", at);
    if (end == std::wstring::npos) end = relative_w->size();
    std::wstring step = relative_w->substr(at, end - at);
    at = end + 1;
    if (step.empty() || step == L".") continue;
    if (step == L".." || step.find(L':') != std::wstring::npos)
      return beneath_failed(beneath_failure::leaves, "the path leaves the folder");
    steps.push_back(std::move(step));
  }
  if (steps.empty()) return beneath_failed(beneath_failure::not_a_file, "not a file");

  // The folder's own path may hold links: it is read as what it leads to, once, and every step
  // after is looked up from there, in the "\\?\" form that Windows takes as written.
  file_handle top(CreateFileW(root_w->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!top.ok()) return open_failed(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(top.h, &info)) return open_failed(GetLastError());
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return beneath_failed(beneath_failure::missing, "the folder is not a folder");
  std::wstring path(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(top.h, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= path.size()) return open_failed(n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
  path.resize(n);
  if (!path.empty() && path.back() == L'\\') path.pop_back();

  std::vector<file_handle> held;
  held.push_back(std::move(top));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool last = i + 1 == steps.size();
    path += L'\\';
    path += steps[i];
    file_handle h = open_step(path, last ? GENERIC_READ : FILE_READ_ATTRIBUTES);
    if (!h.ok()) return open_failed(GetLastError());
    if (!GetFileInformationByHandle(h.h, &info)) return open_failed(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return beneath_failed(beneath_failure::leaves, "a link on the way");
    const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!last) {
      if (!folder) return beneath_failed(beneath_failure::missing, "not a folder on the way");
      held.push_back(std::move(h));
      continue;
    }
    if (folder || GetFileType(h.h) != FILE_TYPE_DISK)
      return beneath_failed(beneath_failure::not_a_file, "not a file");
    const auto size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    auto too_large = [] { return beneath_failed(beneath_failure::too_large, "too large"); };
    if (size > max_bytes) return too_large();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(h.h, buffer, sizeof buffer, &got, nullptr)) return open_failed(GetLastError());
      if (got == 0) return bytes;
      // The file may have grown since it was measured.
      if (bytes.size() + got > max_bytes) return too_large();
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
  }
  return beneath_failed(beneath_failure::not_a_file, "not a file");
}

}  // namespace shell::platform
