// The "path" family: path text operations (the platform's rules) and the well-known directories by
// XDG rules.

#include "families/path.hpp"

#include <array>
#include <cctype>

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "families/builtin.hpp"
#include "families/path_rules.hpp"
#include "shell/app.hpp"

namespace shell::detail {

namespace paths {

std::string basename(std::string_view path, std::string_view ext) {
  return platform::platform_path_rules().basename(path, ext);
}
std::string dirname(std::string_view path) {
  return platform::platform_path_rules().dirname(path);
}
std::string extname(std::string_view path) {
  return platform::platform_path_rules().extname(path);
}
bool is_absolute(std::string_view path) {
  return platform::platform_path_rules().is_absolute(path);
}
bool has_root(std::string_view path) {
  return platform::platform_path_rules().has_root(path);
}
std::string normalize(std::string_view path) {
  return platform::platform_path_rules().normalize(path);
}
std::string join(const std::vector<std::string>& parts) {
  return platform::platform_path_rules().join(parts);
}
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  return platform::platform_path_rules().resolve(parts, cwd);
}
std::optional<std::string> beneath(std::string_view root, std::string_view path) {
  return platform::platform_path_rules().beneath(root, path);
}

namespace {

// The page modules' directory numbers, in order from 1.
constexpr std::array<std::string_view, 23> directory_names = {
    "audio",  "cache",   "config",     "data", "localdata", "document", "download",     "picture",
    "public", "video",   "resource",   "temp", "appconfig", "appdata",  "applocaldata", "appcache",
    "applog", "desktop", "executable", "font", "home",      "runtime",  "template"};

std::string fold(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != '_' && c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

result<std::string> present(const std::string& dir, std::string_view what) {
  if (dir.empty())
    return fail(error_kind::not_found, "the desktop names no " + std::string(what) + " directory");
  return dir;
}

}  // namespace

result<std::string> base_directory(const nlohmann::json& id, const platform::user_dirs& d,
                                   std::string_view identifier) {
  std::string name;
  if (id.is_number_integer()) {
    // Unsigned first: a number past the signed range must not read as a negative one.
    constexpr auto count = directory_names.size();
    const bool in_range = id.is_number_unsigned()
                              ? id.get<std::uint64_t>() - 1 < count
                              : id.get<std::int64_t>() >= 1 && std::size_t(id.get<std::int64_t>()) <= count;
    if (!in_range) return fail(error_kind::invalid_argument, "no directory has the number " + id.dump());
    name = directory_names[id.get<std::size_t>() - 1];
  } else if (id.is_string()) {
    name = fold(id.get<std::string>());
    if (name == "pictures") name = "picture";
    if (name == "documents") name = "document";
    if (name == "downloads") name = "download";
    if (name == "videos") name = "video";
    if (name == "tmp") name = "temp";
  } else {
    return fail(error_kind::invalid_argument, "a directory is named by a number or a name");
  }
  std::string app(identifier);
  if (app.empty() && name.starts_with("app"))
    return fail(error_kind::unavailable, "the application has no identifier");
  auto under = [&](const std::string& base, std::string_view what,
                   std::string_view tail) -> result<std::string> {
    auto dir = present(base, what);
    if (!dir) return dir;
    return join({*dir, app, std::string(tail)});
  };
  if (name == "audio") return present(d.audio, "audio");
  if (name == "cache") return present(d.cache, "cache");
  if (name == "config") return present(d.config, "config");
  const std::string& local_data = d.local_data.empty() ? d.data : d.local_data;
  if (name == "data") return present(d.data, "data");
  if (name == "localdata") return present(local_data, "data");
  if (name == "document") return present(d.document, "document");
  if (name == "download") return present(d.download, "download");
  if (name == "picture") return present(d.picture, "picture");
  if (name == "public") return present(d.public_share, "public");
  if (name == "video") return present(d.video, "video");
  if (name == "desktop") return present(d.desktop, "desktop");
  if (name == "template") return present(d.templates, "template");
  if (name == "temp") return present(d.temp, "temp");
  if (name == "home") return present(d.home, "home");
  if (name == "runtime") return present(d.runtime, "runtime");
  if (name == "font") return present(d.fonts, "font");
  if (name == "executable") return present(d.executables, "executable");
  if (name == "appconfig") return under(d.config, "config", "");
  if (name == "appdata") return under(d.data, "data", "");
  if (name == "applocaldata") return under(local_data, "data", "");
  if (name == "appcache") return under(d.cache, "cache", "");
  if (name == "applog") return under(local_data, "data", "logs");
  if (name == "resource")
    return fail(error_kind::not_found,
                "the program keeps its resources inside itself: no resource directory");
  return fail(error_kind::invalid_argument, "no directory is named " + id.get<std::string>());
}

}  // namespace paths

namespace {

constexpr std::size_t max_path_bytes = 64 * 1024;
constexpr std::size_t max_parts = 256;

std::unexpected<error> bad_arg(const invocation& inv, std::string_view name, std::string_view why) {
  return fail(error_kind::invalid_argument, invalid_argument(inv.key(), name, why));
}

result<std::string> path_arg(const invocation& inv, std::string_view name) {
  auto p = inv.string_arg(name);
  if (!p) return p;
  if (p->size() > max_path_bytes) return bad_arg(inv, name, "the path is too long");
  if (p->find('\0') != std::string::npos) return bad_arg(inv, name, "the path holds a NUL");
  return p;
}

result<std::vector<std::string>> paths_arg(const invocation& inv) {
  auto it = inv.args().find("paths");
  if (it == inv.args().end() || !it->is_array()) return bad_arg(inv, "paths", "expected a list of paths");
  if (it->size() > max_parts) return bad_arg(inv, "paths", "more than 256 paths");
  std::vector<std::string> out;
  out.reserve(it->size());
  for (const auto& p : *it) {
    if (!p.is_string()) return bad_arg(inv, "paths", "expected a list of paths");
    const auto& s = p.get_ref<const std::string&>();
    if (s.size() > max_path_bytes || s.find('\0') != std::string::npos)
      return bad_arg(inv, "paths", "a path is too long or holds a NUL");
    out.push_back(s);
  }
  return out;
}

// A command on one path argument.
template <class Op>
reply on_path(invocation& inv, Op op) {
  auto path = path_arg(inv, "path");
  if (!path) return std::move(path).error();
  return op(*path);
}

reply basename(path_family&, invocation& inv) {
  auto path = path_arg(inv, "path");
  if (!path) return std::move(path).error();
  auto ext = inv.optional_string_arg("ext");
  if (!ext) return std::move(ext).error();
  return paths::basename(*path, ext->value_or(""));
}

reply join(path_family&, invocation& inv) {
  auto parts = paths_arg(inv);
  if (!parts) return std::move(parts).error();
  return paths::join(*parts);
}

reply resolve(path_family&, invocation& inv) {
  auto parts = paths_arg(inv);
  if (!parts) return std::move(parts).error();
  return paths::resolve(*parts, platform::current_directory());
}

reply resolve_directory(path_family&, invocation& inv) {
  auto it = inv.args().find("directory");
  if (it == inv.args().end()) return bad_arg(inv, "directory", "missing required key");
  auto base = paths::base_directory(*it, platform::current_user_dirs(), inv.app().config().identifier);
  if (!base) return bad_arg(inv, "directory", base.error().message);
  auto tail = inv.optional_string_arg("path");
  if (!tail) return std::move(tail).error();
  if (!*tail || (*tail)->empty()) return *base;
  if (paths::has_root(**tail)) return bad_arg(inv, "path", "expected a relative path");
  return paths::join({*base, **tail});
}

const command<path_family> commands[] = {
    {"basename", basename},
    {"dirname", [](path_family&, invocation& inv) { return on_path(inv, paths::dirname); }},
    {"extname", [](path_family&, invocation& inv) { return on_path(inv, paths::extname); }},
    {"is_absolute", [](path_family&, invocation& inv) { return on_path(inv, paths::is_absolute); }},
    {"join", join},
    {"normalize", [](path_family&, invocation& inv) { return on_path(inv, paths::normalize); }},
    {"resolve", resolve},
    {"resolve_directory", resolve_directory},
};

}  // namespace

bool path_family::handle(invocation& inv) {
  return dispatch<path_family>(*this, commands, inv);
}

}  // namespace shell::detail
