// The "path" family: path text operations (POSIX rules) and the well-known directories by XDG rules.

#include "path.hpp"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "shell/app.hpp"

namespace shell::detail {

namespace paths {

namespace {

std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

std::string basename(std::string_view path, std::string_view ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  path = path.substr(0, slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path.empty() ? "/" : std::string(path);
}

std::string extname(std::string_view path) {
  std::string base = basename(path);
  if (base == "..") return "";
  auto dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = is_absolute(path);
  std::vector<std::string_view> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!absolute) {
        out.push_back(part);  // a relative path keeps the steps above its start
      }
      continue;
    }
    out.push_back(part);
  }
  std::string joined = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) joined += '/';
    joined += out[i];
  }
  return joined.empty() ? "." : joined;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(out); ++it) {
    if (it->empty()) continue;
    out = out.empty() ? *it : *it + "/" + out;
  }
  if (!is_absolute(out)) out = out.empty() ? std::string(cwd) : std::string(cwd) + "/" + out;
  return normalize(out);
}

user_dirs current_user_dirs() {
  auto s = [](const char* v) { return v ? std::string(v) : std::string(); };
  user_dirs d;
  d.home = s(g_get_home_dir());
  d.cache = s(g_get_user_cache_dir());
  d.config = s(g_get_user_config_dir());
  d.data = s(g_get_user_data_dir());
  d.runtime = s(g_get_user_runtime_dir());
  d.temp = s(g_get_tmp_dir());
  d.audio = s(g_get_user_special_dir(G_USER_DIRECTORY_MUSIC));
  d.desktop = s(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP));
  d.document = s(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
  d.download = s(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
  d.picture = s(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES));
  d.public_share = s(g_get_user_special_dir(G_USER_DIRECTORY_PUBLIC_SHARE));
  d.templates = s(g_get_user_special_dir(G_USER_DIRECTORY_TEMPLATES));
  d.video = s(g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS));
  return d;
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
  if (dir.empty()) return fail("the desktop names no " + std::string(what) + " directory");
  return dir;
}

}  // namespace

result<std::string> base_directory(const nlohmann::json& id, const user_dirs& d,
                                   std::string_view identifier) {
  std::string name;
  if (id.is_number_integer()) {
    auto n = id.get<std::int64_t>();
    if (n < 1 || n > static_cast<std::int64_t>(directory_names.size()))
      return fail("no directory has the number " + std::to_string(n));
    name = directory_names[n - 1];
  } else if (id.is_string()) {
    name = fold(id.get<std::string>());
    if (name == "pictures") name = "picture";
    if (name == "documents") name = "document";
    if (name == "downloads") name = "download";
    if (name == "videos") name = "video";
    if (name == "tmp") name = "temp";
  } else {
    return fail("a directory is named by a number or a name");
  }
  std::string app(identifier);
  if (app.empty() && name.starts_with("app")) return fail("the application has no identifier");
  auto under = [&](const std::string& base, std::string_view what,
                   std::string_view tail) -> result<std::string> {
    auto dir = present(base, what);
    if (!dir) return dir;
    return join({*dir, app, std::string(tail)});
  };
  if (name == "audio") return present(d.audio, "audio");
  if (name == "cache") return present(d.cache, "cache");
  if (name == "config") return present(d.config, "config");
  if (name == "data" || name == "localdata") return present(d.data, "data");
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
  if (name == "font") {
    auto dir = present(d.data, "data");
    if (!dir) return dir;
    return join({*dir, "fonts"});
  }
  if (name == "executable") {
    auto dir = present(d.home, "home");
    if (!dir) return dir;
    return join({*dir, ".local/bin"});
  }
  if (name == "appconfig") return under(d.config, "config", "");
  if (name == "appdata" || name == "applocaldata") return under(d.data, "data", "");
  if (name == "appcache") return under(d.cache, "cache", "");
  if (name == "applog") return under(d.data, "data", "logs");
  if (name == "resource") return fail("the program keeps its resources inside itself: no resource directory");
  return fail("no directory is named " + id.get<std::string>());
}

}  // namespace paths

namespace {

using json = nlohmann::json;

constexpr std::size_t max_path_bytes = 64 * 1024;
constexpr std::size_t max_parts = 256;

result<std::string> path_arg(const invocation& inv, std::string_view name) {
  auto p = inv.string_arg(name);
  if (!p) return p;
  if (p->size() > max_path_bytes) return fail(invalid_argument(inv.key(), name, "the path is too long"));
  if (p->find('\0') != std::string::npos)
    return fail(invalid_argument(inv.key(), name, "the path holds a NUL"));
  return p;
}

result<std::vector<std::string>> paths_arg(const invocation& inv) {
  auto it = inv.args().find("paths");
  if (it == inv.args().end() || !it->is_array())
    return fail(invalid_argument(inv.key(), "paths", "expected a list of paths"));
  if (it->size() > max_parts) return fail(invalid_argument(inv.key(), "paths", "more than 256 paths"));
  std::vector<std::string> out;
  for (const auto& p : *it) {
    if (!p.is_string()) return fail(invalid_argument(inv.key(), "paths", "expected a list of paths"));
    auto s = p.get<std::string>();
    if (s.size() > max_path_bytes || s.find('\0') != std::string::npos)
      return fail(invalid_argument(inv.key(), "paths", "a path is too long or holds a NUL"));
    out.push_back(std::move(s));
  }
  return out;
}

class path_family final : public plugin {
 public:
  std::string_view name() const override { return "path"; }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    if (cmd == "join" || cmd == "resolve") {
      auto parts = paths_arg(inv);
      if (!parts) return inv.reject(parts.error().message), true;
      if (cmd == "join") return inv.resolve(paths::join(*parts)), true;
      std::string cwd = "/";
      if (auto* dir = g_get_current_dir()) {
        cwd = dir;
        g_free(dir);
      }
      return inv.resolve(paths::resolve(*parts, cwd)), true;
    }
    if (cmd == "resolve_directory") {
      auto it = inv.args().find("directory");
      if (it == inv.args().end())
        return inv.reject(invalid_argument(inv.key(), "directory", "missing required key")), true;
      auto base = paths::base_directory(*it, paths::current_user_dirs(), inv.app().config().identifier);
      if (!base) return inv.reject(invalid_argument(inv.key(), "directory", base.error().message)), true;
      auto tail = inv.optional_string_arg("path");
      if (!tail) return inv.reject(tail.error().message), true;
      if (!*tail || (*tail)->empty()) return inv.resolve(*base), true;
      if (paths::is_absolute(**tail))
        return inv.reject(invalid_argument(inv.key(), "path", "expected a relative path")), true;
      return inv.resolve(paths::join({*base, **tail})), true;
    }
    if (cmd != "basename" && cmd != "dirname" && cmd != "extname" && cmd != "is_absolute" &&
        cmd != "normalize")
      return false;
    auto path = path_arg(inv, "path");
    if (!path) return inv.reject(path.error().message), true;
    if (cmd == "basename") {
      auto ext = inv.optional_string_arg("ext");
      if (!ext) return inv.reject(ext.error().message), true;
      inv.resolve(paths::basename(*path, ext->value_or("")));
    } else if (cmd == "dirname") {
      inv.resolve(paths::dirname(*path));
    } else if (cmd == "extname") {
      inv.resolve(paths::extname(*path));
    } else if (cmd == "is_absolute") {
      inv.resolve(paths::is_absolute(*path));
    } else {
      inv.resolve(paths::normalize(*path));
    }
    return true;
  }
};

}  // namespace

plugin* path_family_instance() {
  static path_family instance;
  return &instance;
}

}  // namespace shell::detail
