#pragma once

// What a page gets from the engine beyond the window: the browser's own keys, the languages it
// announces, the origins whose pages may start sound by themselves. Portable; the backend applies
// them to the webview.

#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

enum class browser_key { none, reload, reload_bypassing_cache };

// The browser key a press stands for: F5 and Ctrl+R reload; with Shift (or Ctrl+F5) they bypass
// the cache. `key` is the key's name in lower case ("f5", "r"); mods as in shell::modifiers.
browser_key classify_browser_key(std::string_view key, unsigned mods);

// A POSIX locale name ("zh_CN.UTF-8", "sr_RS@latin") as a BCP 47 tag ("zh-CN", "sr-Latn-RS");
// empty when it names no language (C, POSIX) or is not a locale name.
std::string bcp47_from_locale(std::string_view locale);

// The locale variables as the C library reads them for messages.
struct locale_environment {
  std::string lc_all;
  std::string lc_messages;
  std::string lang;
  std::string language;  // GNU's priority list, "zh_CN:en_US"
};

// The languages pages are told the player reads, most preferred first: the LANGUAGE list, then
// the messages locale, as tags. A C or POSIX locale, or none, is American English, as in Chromium;
// the C library ignores LANGUAGE then, and so does this.
std::vector<std::string> preferred_languages(const locale_environment& env);

// Whether `address` is a document of `origin` (scheme, host and port alike).
bool of_origin(std::string_view address, std::string_view origin);

}  // namespace shell::detail
