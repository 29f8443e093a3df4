#include "keys/key_names.hpp"

#include <array>

namespace shell::detail {

namespace {

struct key_name {
  std::string_view canonical;
  std::string_view alias;   // empty: none
  std::string_view keysym;  // XKB's name of the key
};

// Names as people write them, and the DOM `code` spellings pages often use ("KeyA", "Digit1").
// The keysym names are the ones desktops parse in a portal trigger: media keys keep XKB's "XF86"
// prefix, which GDK leaves out of the names it prints.
constexpr auto key_table = std::to_array<key_name>({
    {"a", "keya", "a"},
    {"b", "keyb", "b"},
    {"c", "keyc", "c"},
    {"d", "keyd", "d"},
    {"e", "keye", "e"},
    {"f", "keyf", "f"},
    {"g", "keyg", "g"},
    {"h", "keyh", "h"},
    {"i", "keyi", "i"},
    {"j", "keyj", "j"},
    {"k", "keyk", "k"},
    {"l", "keyl", "l"},
    {"m", "keym", "m"},
    {"n", "keyn", "n"},
    {"o", "keyo", "o"},
    {"p", "keyp", "p"},
    {"q", "keyq", "q"},
    {"r", "keyr", "r"},
    {"s", "keys", "s"},
    {"t", "keyt", "t"},
    {"u", "keyu", "u"},
    {"v", "keyv", "v"},
    {"w", "keyw", "w"},
    {"x", "keyx", "x"},
    {"y", "keyy", "y"},
    {"z", "keyz", "z"},
    {"0", "digit0", "0"},
    {"1", "digit1", "1"},
    {"2", "digit2", "2"},
    {"3", "digit3", "3"},
    {"4", "digit4", "4"},
    {"5", "digit5", "5"},
    {"6", "digit6", "6"},
    {"7", "digit7", "7"},
    {"8", "digit8", "8"},
    {"9", "digit9", "9"},
    {"f1", "", "F1"},
    {"f2", "", "F2"},
    {"f3", "", "F3"},
    {"f4", "", "F4"},
    {"f5", "", "F5"},
    {"f6", "", "F6"},
    {"f7", "", "F7"},
    {"f8", "", "F8"},
    {"f9", "", "F9"},
    {"f10", "", "F10"},
    {"f11", "", "F11"},
    {"f12", "", "F12"},
    {"f13", "", "F13"},
    {"f14", "", "F14"},
    {"f15", "", "F15"},
    {"f16", "", "F16"},
    {"f17", "", "F17"},
    {"f18", "", "F18"},
    {"f19", "", "F19"},
    {"f20", "", "F20"},
    {"f21", "", "F21"},
    {"f22", "", "F22"},
    {"f23", "", "F23"},
    {"f24", "", "F24"},
    {"escape", "esc", "Escape"},
    {"enter", "return", "Return"},
    {"space", "", "space"},
    {"tab", "", "Tab"},
    {"backspace", "", "BackSpace"},
    {"delete", "del", "Delete"},
    {"insert", "", "Insert"},
    {"home", "", "Home"},
    {"end", "", "End"},
    {"pageup", "", "Page_Up"},
    {"pagedown", "", "Page_Down"},
    {"up", "arrowup", "Up"},
    {"down", "arrowdown", "Down"},
    {"left", "arrowleft", "Left"},
    {"right", "arrowright", "Right"},
    {"minus", "-", "minus"},
    {"equal", "=", "equal"},
    {"comma", ",", "comma"},
    {"period", ".", "period"},
    {"slash", "/", "slash"},
    {"backslash", "\\", "backslash"},
    {"semicolon", ";", "semicolon"},
    {"quote", "'", "apostrophe"},
    {"backquote", "`", "grave"},
    {"bracketleft", "[", "bracketleft"},
    {"bracketright", "]", "bracketright"},
    {"printscreen", "", "Print"},
    {"scrolllock", "", "Scroll_Lock"},
    {"pause", "", "Pause"},
    {"numpad0", "num0", "KP_0"},
    {"numpad1", "num1", "KP_1"},
    {"numpad2", "num2", "KP_2"},
    {"numpad3", "num3", "KP_3"},
    {"numpad4", "num4", "KP_4"},
    {"numpad5", "num5", "KP_5"},
    {"numpad6", "num6", "KP_6"},
    {"numpad7", "num7", "KP_7"},
    {"numpad8", "num8", "KP_8"},
    {"numpad9", "num9", "KP_9"},
    {"numpadadd", "numadd", "KP_Add"},
    {"numpadsubtract", "numsub", "KP_Subtract"},
    {"numpadmultiply", "nummult", "KP_Multiply"},
    {"numpaddivide", "numdiv", "KP_Divide"},
    {"numpaddecimal", "numdec", "KP_Decimal"},
    {"numpadenter", "", "KP_Enter"},
    {"audiovolumeup", "volumeup", "XF86AudioRaiseVolume"},
    {"audiovolumedown", "volumedown", "XF86AudioLowerVolume"},
    {"audiovolumemute", "volumemute", "XF86AudioMute"},
    {"mediaplaypause", "", "XF86AudioPlay"},
    {"mediastop", "", "XF86AudioStop"},
    {"mediatracknext", "", "XF86AudioNext"},
    {"mediatrackprevious", "", "XF86AudioPrev"},
});

constexpr auto canonical_names = [] {
  std::array<std::string_view, key_table.size()> names{};
  for (std::size_t i = 0; i < key_table.size(); ++i) names[i] = key_table[i].canonical;
  return names;
}();

const key_name* find(std::string_view canonical) {
  for (const auto& k : key_table)
    if (k.canonical == canonical) return &k;
  return nullptr;
}

}  // namespace

std::optional<std::string_view> canonical_key(std::string_view lowered) {
  for (const auto& k : key_table)
    if (k.canonical == lowered || (!k.alias.empty() && k.alias == lowered)) return k.canonical;
  return std::nullopt;
}

std::span<const std::string_view> accelerator_key_names() {
  return canonical_names;
}

std::string_view keysym_name(std::string_view canonical) {
  const key_name* k = find(canonical);
  return k ? k->keysym : std::string_view();
}

std::string portal_trigger(const shortcut& s) {
  std::string out;
  if (s.mods & modifiers::control) out += "CTRL+";
  if (s.mods & modifiers::alt) out += "ALT+";
  if (s.mods & modifiers::shift) out += "SHIFT+";
  if (s.mods & modifiers::super) out += "LOGO+";
  auto name = keysym_name(s.key);
  return out + std::string(name.empty() ? std::string_view(s.key) : name);
}

}  // namespace shell::detail
