/*
 * Turns key presses, locale variables and addresses into the answers a webview backend needs,
 * without state or platform calls. Locale names go through bcp47_from_locale, whose empty result
 * means "no language": preferred_languages uses it both to fall back to American English and to
 * skip entries of the list. Origins are compared on parsed URLs, so spelling differences that
 * parsing removes do not matter.
 */
#include "web/web_content.hpp"

#include <algorithm>
#include <cctype>

#include "shell/global_shortcut.hpp"
#include "shell/url.hpp"

namespace shell::detail {

namespace {

// False for empty text. The lambda takes unsigned char because the ctype functions are undefined
// for negative values other than EOF.
bool all_of(std::string_view s, int (*test)(int)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [test](unsigned char c) { return test(c) != 0; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// glibc's modifiers that name a script or a variant; any other (euro, ...) says nothing a tag can.
std::string_view subtag_of_modifier(std::string_view modifier) {
  if (modifier == "latin") return "Latn";
  if (modifier == "cyrillic") return "Cyrl";
  if (modifier == "devanagari") return "Deva";
  if (modifier == "valencia") return "valencia";
  return {};
}

}  // namespace

browser_key classify_browser_key(std::string_view key, unsigned mods) {
  using namespace shell::modifiers;
  // Alt or Super make it another program's or the desktop's key.
  if ((mods & ~(control | shift)) != 0) return browser_key::none;
  // Only Ctrl and Shift can still be set here, so any nonzero mods means a bypassing reload.
  if (key == "f5") return mods ? browser_key::reload_bypassing_cache : browser_key::reload;
  if (key == "r" && (mods & control))
    return (mods & shift) ? browser_key::reload_bypassing_cache : browser_key::reload;
  return browser_key::none;
}

std::string bcp47_from_locale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  // The modifier is cut first because it comes last: "sr_RS.UTF-8@latin" leaves "sr_RS.UTF-8",
  // then "sr_RS".
  if (auto at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view language = locale, territory;
  if (auto underscore = locale.find('_'); underscore != std::string_view::npos) {
    language = locale.substr(0, underscore);
    territory = locale.substr(underscore + 1);
  }
  // The length check is what turns away "C" and "POSIX", with one and five letters.
  if (language.size() < 2 || language.size() > 3 || !all_of(language, isalpha)) return {};
  if (!territory.empty() && !((territory.size() == 2 && all_of(territory, isalpha)) ||
                              (territory.size() == 3 && all_of(territory, isdigit))))
    return {};
  std::string tag = lower(language);
  auto extra = subtag_of_modifier(modifier);
  // Four letters mark a script, which goes before the territory; a variant goes after it, as in
  // "ca-ES-valencia" from "ca_ES@valencia".
  const bool script = extra.size() == 4;
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "-" + a temporary string.
  if (script) tag.append("-").append(extra);
  if (!territory.empty()) tag.append("-").append(upper(territory));
  if (!extra.empty() && !script) tag.append("-").append(extra);
  return tag;
}

std::vector<std::string> preferred_languages(const locale_environment& env) {
  // The first variable that is not empty decides alone: with lc_all "C", a lang of "de_DE" is not
  // consulted.
  const std::string& messages = !env.lc_all.empty()        ? env.lc_all
                                : !env.lc_messages.empty() ? env.lc_messages
                                                           : env.lang;
  auto primary = bcp47_from_locale(messages);
  if (primary.empty()) return {"en-US"};
  std::vector<std::string> tags;
  // Drops empty tags and repeats, keeping the first place: list "de:C:en_US" with primary "de"
  // gives "de", "en-US".
  auto add = [&tags](std::string tag) {
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end())
      tags.push_back(std::move(tag));
  };
  std::string_view list = env.language;
  while (!list.empty()) {
    auto colon = list.find(':');
    add(bcp47_from_locale(list.substr(0, colon)));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  add(primary);
  return tags;
}

bool of_origin(std::string_view address, std::string_view origin) {
  auto a = url::parse(address);
  auto o = url::parse(origin);
  // An address without a host, such as a file URL with none, matches no origin, not even an equal
  // one.
  if (!a || !o || a->host.empty()) return false;
  return a->scheme == o->scheme && a->host == o->host && a->effective_port() == o->effective_port();
}

}  // namespace shell::detail
