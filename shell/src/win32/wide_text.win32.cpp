// The system's wording of its error codes.

#include <cstdio>

#include "win32/wide_text.hpp"

namespace shell::detail {

// Puts the code's number first and the system's wording after it, or gives the number alone when
// Windows has no text for it.
std::string system_message(unsigned long code) {
  wchar_t* text = nullptr;
  // No arguments are passed, so inserts such as %1 must stay unexpanded; the buffer allocated here
  // is freed with LocalFree.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring said = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!said.empty() &&
         (said.back() == L'\n' || said.back() == L'\r' || said.back() == L' ' || said.back() == L'.'))
    said.pop_back();
  char number[16];
  // 5 prints as "5", the HRESULT 0x80070005 as "0x80070005".
  std::snprintf(number, sizeof number, code > 0xFFFF ? "0x%08lX" : "%lu", code);
  auto words = to_utf8(said);
  if (!words || words->empty()) return std::string("error ") + number;
  return std::string("error ") + number + ": " + *words;
}

}  // namespace shell::detail
