// The Unicode part of host names under the URI parser: Windows' own IDNA conversion.

#include <windows.h>

#include <string>

#include "platform/uri.hpp"

namespace shell::platform {

std::optional<std::string> host_to_ascii(const std::string& utf8) {
  // The length is passed, so no terminating NUL is counted or converted. An empty name and invalid
  // UTF-8 both give 0, and so nullopt.
  const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                            static_cast<int>(utf8.size()), nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                      wide_size);
  // The first call measures and the second converts, so "bücher.de" becomes "xn--bcher-kva.de". A
  // name that breaks the IDNA rules gives 0.
  const int ascii_size = IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), wide_size, nullptr, 0);
  if (ascii_size <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(ascii_size), L'\0');
  if (IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), wide_size, ascii.data(), ascii_size) != ascii_size)
    return std::nullopt;
  std::string out;
  out.reserve(ascii.size());
  for (wchar_t c : ascii) {
    // Makes the narrowing below lossless and keeps a NUL out of the host name.
    if (c == 0 || c > 0x7f) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace shell::platform
