#pragma once

// UTF-8 (ours) and UTF-16 (Windows') text, converted strictly: a text that is not valid in its
// encoding is refused, never mangled into replacement characters or the ANSI code page.

#include <windows.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail {

inline std::optional<std::wstring> to_wide(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                      n);
  return out;
}

inline std::optional<std::string> to_utf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(),
                      n, nullptr, nullptr);
  return out;
}

// For texts the program itself shows (labels, titles): the part up to a NUL, which Windows would
// end the text at anyway.
inline std::wstring wide_or_empty(std::string_view utf8) {
  return to_wide(utf8.substr(0, utf8.find('\0'))).value_or(std::wstring());
}

// "error 5: Access is denied." for a Win32 error or HRESULT, as the system words it.
std::string system_message(unsigned long code);

}  // namespace shell::detail
