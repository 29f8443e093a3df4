#include "keys/accelerator.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace shell {

namespace {

// Longer texts are refused outright: no real accelerator comes near it, and it keeps error texts
// short when a page sends junk.
constexpr std::size_t max_accelerator_length = 128;

struct modifier_name {
  std::string_view name;
  unsigned mod;
};

// "command" and "cmdorctrl" come from pages written for several systems; on this one the command
// key is Super, and "command or control" means Control.
constexpr auto modifier_table = std::to_array<modifier_name>({
    {"alt", modifiers::alt},
    {"option", modifiers::alt},
    {"ctrl", modifiers::control},
    {"control", modifiers::control},
    {"shift", modifiers::shift},
    {"super", modifiers::super},
    {"cmd", modifiers::super},
    {"command", modifiers::super},
    {"cmdorctrl", modifiers::control},
    {"cmdorcontrol", modifiers::control},
    {"commandorctrl", modifiers::control},
    {"commandorcontrol", modifiers::control},
});

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

namespace detail {

std::string quote_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace detail

namespace {

std::string shown(std::string_view s) {
  return detail::quote_text(s);
}

std::optional<unsigned> modifier_of(std::string_view lowered) {
  for (const auto& m : modifier_table)
    if (m.name == lowered) return m.mod;
  return std::nullopt;
}

bool is_function_key(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'f') return false;
  int n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return key[1] != '0' && n >= 1 && n <= 24;
}

bool is_media_key(std::string_view key) {
  return key.starts_with("audiovolume") || key.starts_with("media");
}

}  // namespace

result<shortcut> parse_accelerator(std::string_view text) {
  if (text.size() > max_accelerator_length)
    return fail("accelerator text longer than " + std::to_string(max_accelerator_length) + " bytes");
  if (trim(text).empty()) return fail("empty accelerator");

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  shortcut s;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) return fail("empty name in accelerator " + shown(text));
    std::string name = lower_ascii(parts[i]);
    bool last = i + 1 == parts.size();
    if (!last) {
      auto mod = modifier_of(name);
      if (!mod) {
        if (detail::canonical_key(name))
          return fail("only the last name can be a key, but " + shown(parts[i]) + " comes before it in " +
                      shown(text));
        return fail("unknown modifier " + shown(parts[i]) + " in accelerator " + shown(text));
      }
      if (s.mods & *mod) return fail("modifier " + shown(parts[i]) + " given twice in " + shown(text));
      s.mods |= *mod;
      continue;
    }
    auto key = detail::canonical_key(name);
    if (!key) {
      if (modifier_of(name)) return fail("accelerator " + shown(text) + " has no key after its modifiers");
      return fail("unknown key " + shown(parts[i]) + " in accelerator " + shown(text));
    }
    s.key = std::string(*key);
  }
  return s;
}

namespace {

struct reserved_key {
  unsigned mods;
  std::string_view key;
  std::string_view what;  // what the desktop does with it, for the error: "the desktop's key to ..."
};

// Keys the desktop and the programs on it live by: a page holding one would take it from every
// program. Matched exactly; the general rule below already refuses most single-modifier letters,
// but these get an error that says why.
constexpr auto reserved_keys = std::to_array<reserved_key>({
    {modifiers::control, "c", "copy"},
    {modifiers::control, "insert", "copy"},
    {modifiers::control | modifiers::shift, "c", "copy"},
    {modifiers::control, "v", "paste"},
    {modifiers::shift, "insert", "paste"},
    {modifiers::control | modifiers::shift, "v", "paste"},
    {modifiers::control, "x", "cut"},
    {modifiers::shift, "delete", "cut"},
    {modifiers::control, "z", "undo"},
    {modifiers::control, "s", "save"},
    {modifiers::control, "a", "select all"},
    {modifiers::control, "w", "close a tab or document"},
    {modifiers::control, "f4", "close a tab or document"},
    {modifiers::alt, "f4", "close a window"},
    {modifiers::alt, "tab", "switch windows"},
    {modifiers::alt | modifiers::shift, "tab", "switch windows"},
    {modifiers::super, "tab", "switch windows"},
    {modifiers::control, "t", "open a new tab"},
    {modifiers::super, "l", "lock the screen"},
    {modifiers::control | modifiers::alt, "l", "lock the screen"},
    {modifiers::control | modifiers::alt, "delete", "log out"},
    {modifiers::control | modifiers::alt, "backspace", "end the session"},
    {modifiers::control | modifiers::alt, "t", "open a terminal"},
});

bool is_letter_or_digit(std::string_view key) {
  return key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9'));
}

int modifier_count(unsigned mods) {
  int n = 0;
  for (unsigned m : {modifiers::alt, modifiers::control, modifiers::shift, modifiers::super})
    n += (mods & m) != 0;
  return n;
}

}  // namespace

namespace detail {

result<void> check_page_shortcut(const shortcut& s, std::string_view text) {
  const std::string refused = "hot key " + shown(text) + " is refused: ";
  for (const auto& r : reserved_keys)
    if (r.mods == s.mods && r.key == s.key)
      return fail(refused + "it is the desktop's key to " + std::string(r.what));
  if (is_media_key(s.key)) return fail(refused + "the volume and media keys belong to the desktop");
  // One modifier with a letter or digit is some program's command key (Ctrl+K, Alt+F, Super+E).
  if (is_letter_or_digit(s.key)) {
    if (modifier_count(s.mods) >= 2) return {};
    return fail(
        refused +
        "a letter or digit needs two modifiers (Ctrl+Alt, Ctrl+Shift, Alt+Shift, or Super with another)");
  }
  constexpr unsigned command_mods = modifiers::control | modifiers::alt | modifiers::super;
  if (s.mods & command_mods) return {};
  if (s.mods == 0 && is_function_key(s.key)) return {};
  return fail(refused + "a page may register only combinations with Ctrl, Alt or Super, or F1-F24 alone");
}

std::string format_accelerator(const shortcut& s) {
  std::string out;
  if (s.mods & modifiers::control) out += "control+";
  if (s.mods & modifiers::alt) out += "alt+";
  if (s.mods & modifiers::shift) out += "shift+";
  if (s.mods & modifiers::super) out += "super+";
  return out + s.key;
}

}  // namespace detail

}  // namespace shell
