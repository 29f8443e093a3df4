#include "bridge/page_scripts.hpp"

#include <algorithm>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "bridge/envelope.hpp"
#include "bridge/glob.hpp"
#include "families/path_rules.hpp"
#include "platform/desktop.hpp"
#include "shell/embedded.hpp"
#include "shell/url.hpp"

extern const shell::embedded_file shell_page_scripts[];
extern const std::size_t shell_page_scripts_count;

namespace shell::detail {

namespace {

// Paths start with a slash, as in "/core.js". An unknown path gives an empty view, so a file that
// is not embedded adds no text and raises no error.
std::string_view embedded(std::string_view path) {
  for (std::size_t i = 0; i < shell_page_scripts_count; ++i)
    if (path == shell_page_scripts[i].path)
      return {reinterpret_cast<const char*>(shell_page_scripts[i].data), shell_page_scripts[i].size};
  return {};
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` cannot loop
  // forever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void append_module(std::string& out, const page_module& module) {
  out += "__SHELL__.core.load(";
  out += nlohmann::json(module.first).dump();
  out += ", function (__SHELL__) {\n";
  out += module.second;
  // The line feed in front keeps a closing "//" comment in the module from swallowing the bracket.
  out += "\n});\n";
}

// The origin a remote grant's pattern stands for, if it is one: literal scheme, host and port.
std::optional<std::string> pattern_origin(std::string_view pattern) {
  auto sep = pattern.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  auto end = pattern.find_first_of("/?#", sep + 3);
  auto head = pattern.substr(0, end == std::string_view::npos ? pattern.size() : end);
  if (head.find_first_of("*?@{}()\\+") != std::string_view::npos) return std::nullopt;
  auto u = url::parse(std::string(head) + "/");
  if (!u || u->host.empty()) return std::nullopt;
  std::string origin = u->scheme + "://" + u->host;
  if (u->port != -1) origin += ":" + std::to_string(u->port);  // given only when not the default
  return origin;
}

std::string origins_json(const std::optional<std::vector<std::string>>& origins) {
  return origins ? nlohmann::json(*origins).dump() : "null";
}

}  // namespace

std::optional<std::vector<std::string>> granted_origins(const permission_data& table, std::string_view label,
                                                        std::string_view asset_origin) {
  std::vector<std::string> out;
  auto add = [&out](std::string origin) {
    if (std::find(out.begin(), out.end(), origin) == out.end()) out.push_back(std::move(origin));
  };
  for (const auto& [key, grants] : table.allow) {
    for (const auto& g : grants) {
      // A window's webview bears the window's label.
      auto matches = [label](const std::string& p) { return glob_match(p, label); };
      if (std::none_of(g.window_patterns.begin(), g.window_patterns.end(), matches) &&
          std::none_of(g.webview_patterns.begin(), g.webview_patterns.end(), matches))
        continue;
      if (g.origin == origin_kind::local) {
        add(std::string(asset_origin));
        continue;
      }
      auto origin = pattern_origin(g.url_pattern);
      if (!origin) return std::nullopt;
      add(std::move(*origin));
    }
  }
  return out;
}

script_names::script_names(std::string_view word) : name(word), world(std::string(word) + "-bridge") {
  global = "__";
  // "my-app" becomes "__MY_APP__": a dash cannot stand in a JavaScript identifier.
  for (char c : word) global += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c == '-' ? '_' : c;
  global += "__";
}

std::string script_names::apply(std::string script) const {
  replace_all(script, "__NAME__", name);
  replace_all(script, "__GLOBAL__", global);
  return script;
}

std::string world_script(const script_names& names, const std::optional<std::vector<std::string>>& origins) {
  std::string script(embedded("/world.js"));
  replace_all(script, "__ORIGINS__", origins_json(origins));
  replace_all(script, "__HANDLER__", names.name);
  replace_all(script, "__MAX_BYTES__", std::to_string(max_message_bytes));
  return names.apply(std::move(script));
}

std::optional<world_message> parse_world_message(std::string_view text) {
  std::string_view part[3];
  // Cuts three parts at line feeds and leaves the rest whole: "a\nb\nc\nd\ne" has the body "d\ne".
  // The parts are views into the caller's text, which must outlive them.
  for (auto& p : part) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    p = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  return world_message{part[0], part[1], part[2], text};
}

std::string page_bundle(const script_names& names, bool global, std::string_view label,
                        const std::vector<page_module>& services,
                        const std::optional<std::vector<std::string>>& origins) {
  // Read before any script of the page has run: the document's origin is still its own.
  std::string out = "(function () {\n'use strict';\nconst __SHELL_ORIGINS__ = ";
  out += origins_json(origins);
  out += ";\nif (__SHELL_ORIGINS__ !== null && !__SHELL_ORIGINS__.includes(self.origin)) return;\n";
  out += "const __SHELL_CONFIG__ = ";
  const auto& rules = platform::platform_path_rules();
  out += nlohmann::json{{"global", global},
                        {"label", std::string(label)},
                        {"path", {{"sep", rules.sep()}, {"delimiter", rules.delimiter()}}}}
             .dump();
  out += ";\n";
  out += embedded("/core.js");
  out += "\n";
  // The general modules; window builds on dpi, and webview.js also gives webviewWindow, which
  // builds on window.
  for (const char* name :
       {"app", "dpi", "window", "event", "path", "image", "menu", "tray", "webview", "mocks"})
    append_module(out, {name, std::string(embedded(std::string("/") + name + ".js"))});
  for (const auto& m : services) append_module(out, m);
  out += "})();\n";
  return names.apply(std::move(out));
}

std::string late_module(const script_names& names, const page_module& module) {
  // The wrapping function makes the early return legal and keeps the constant out of the page's
  // global scope.
  std::string out =
      "(function () {\n'use strict';\nconst __SHELL__ = window.__GLOBAL__;\nif (!__SHELL__) return;\n";
  append_module(out, module);
  out += "})();\n";
  return names.apply(std::move(out));
}

}  // namespace shell::detail
