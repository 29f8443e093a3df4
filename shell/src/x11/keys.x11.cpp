#include "keys.hpp"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <string>

namespace shell::detail {

namespace {

struct named_keysym {
  std::string_view name;
  unsigned long keysym;
};

constexpr auto named_keys = std::to_array<named_keysym>({
    {"escape", XK_Escape},
    {"enter", XK_Return},
    {"space", XK_space},
    {"tab", XK_Tab},
    {"backspace", XK_BackSpace},
    {"delete", XK_Delete},
    {"insert", XK_Insert},
    {"home", XK_Home},
    {"end", XK_End},
    {"pageup", XK_Page_Up},
    {"pagedown", XK_Page_Down},
    {"up", XK_Up},
    {"down", XK_Down},
    {"left", XK_Left},
    {"right", XK_Right},
    {"minus", XK_minus},
    {"equal", XK_equal},
    {"comma", XK_comma},
    {"period", XK_period},
    {"slash", XK_slash},
    {"backslash", XK_backslash},
    {"semicolon", XK_semicolon},
    {"quote", XK_apostrophe},
    {"backquote", XK_grave},
    {"bracketleft", XK_bracketleft},
    {"bracketright", XK_bracketright},
    {"printscreen", XK_Print},
    {"scrolllock", XK_Scroll_Lock},
    {"pause", XK_Pause},
    {"numpadadd", XK_KP_Add},
    {"numpadsubtract", XK_KP_Subtract},
    {"numpadmultiply", XK_KP_Multiply},
    {"numpaddivide", XK_KP_Divide},
    {"numpaddecimal", XK_KP_Decimal},
    {"numpadenter", XK_KP_Enter},
    {"audiovolumeup", XF86XK_AudioRaiseVolume},
    {"audiovolumedown", XF86XK_AudioLowerVolume},
    {"audiovolumemute", XF86XK_AudioMute},
    {"mediaplaypause", XF86XK_AudioPlay},
    {"mediastop", XF86XK_AudioStop},
    {"mediatracknext", XF86XK_AudioNext},
    {"mediatrackprevious", XF86XK_AudioPrev},
});

}  // namespace

unsigned long x11_keysym(std::string_view name) {
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return XK_a + (name[0] - 'a');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return XK_0 + (name[0] - '0');
  if (name.size() == 7 && name.starts_with("numpad") && name[6] >= '0' && name[6] <= '9')
    return XK_KP_0 + (name[6] - '0');
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return NoSymbol;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24 && name[1] != '0') return XK_F1 + (n - 1);
    return NoSymbol;
  }
  for (const auto& k : named_keys)
    if (k.name == name) return k.keysym;
  return NoSymbol;
}

}  // namespace shell::detail
