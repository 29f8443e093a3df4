// UTF-8 and UTF-16, the text of the shell and the text of Windows.

#include <limits>

#include "win32/backend.hpp"

namespace shell::detail {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > std::size_t(std::numeric_limits<int>::max())) return {};
  const int in = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > std::size_t(std::numeric_limits<int>::max())) return {};
  const int in = static_cast<int>(utf16.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in, text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace shell::detail
