/*
 * Assembles the JavaScript for pages by joining embedded files and modules into one string and
 * then replacing placeholders with names made from the application's word. Because that
 * replacement runs last, it also reaches the source of service modules and late modules. In the
 * other direction, a message posted by the world script is split into its parts.
 */
#include "page_scripts.hpp"

#include <cstddef>

#include <nlohmann/json.hpp>

#include "envelope.hpp"
#include "shell/embedded.hpp"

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

}  // namespace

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

std::string world_script(const script_names& names) {
  std::string script(embedded("/world.js"));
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
                        const std::vector<page_module>& services) {
  std::string out = "(function () {\n'use strict';\nconst __SHELL_CONFIG__ = ";
  out += nlohmann::json{{"global", global}, {"label", std::string(label)}}.dump();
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
