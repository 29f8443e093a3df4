// Path text rules: POSIX, and Windows as Node's path.win32 gives them.

#include "families/path_rules.hpp"

#include <array>
#include <cstddef>

namespace shell::detail::paths {

namespace {

// The steps of `text` with "." and empty steps dropped and ".." taken back; above the start ".."
// steps are kept when `keep_above`, else dropped (at a root). Joined with `sep`.
template <class IsSep>
std::string steps(std::string_view text, bool keep_above, char sep, IsSep is_sep) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && !is_sep(text[end])) ++end;
    std::string_view part = text.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (keep_above) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  std::string joined;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k) joined += sep;
    joined += out[k];
  }
  return joined;
}

// ---- POSIX ----

bool posix_sep(char c) {
  return c == '/';
}

std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

std::string strip_ext(std::string_view base, std::string_view ext) {
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string ext_of(const std::string& base) {
  if (base == "..") return "";
  auto dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

class posix final : public rules {
 public:
  std::string_view sep() const override { return "/"; }
  std::string_view delimiter() const override { return ":"; }

  std::string basename(std::string_view path, std::string_view ext) const override {
    path = strip_trailing_slashes(path);
    if (path == "/") return "";
    auto slash = path.rfind('/');
    return strip_ext(slash == std::string_view::npos ? path : path.substr(slash + 1), ext);
  }

  std::string dirname(std::string_view path) const override {
    if (path.empty()) return ".";
    path = strip_trailing_slashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    path = path.substr(0, slash);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path.empty() ? "/" : std::string(path);
  }

  std::string extname(std::string_view path) const override { return ext_of(basename(path, {})); }

  bool is_absolute(std::string_view path) const override { return !path.empty() && path.front() == '/'; }
  bool has_root(std::string_view path) const override { return is_absolute(path); }

  std::string normalize(std::string_view path) const override {
    if (path.empty()) return ".";
    const bool absolute = is_absolute(path);
    std::string joined = (absolute ? "/" : "") + steps(path, !absolute, '/', posix_sep);
    return joined.empty() ? "." : joined;
  }

  std::string join(const std::vector<std::string>& parts) const override {
    std::string joined;
    for (const auto& p : parts) {
      if (p.empty()) continue;
      if (!joined.empty()) joined += '/';
      joined += p;
    }
    return normalize(joined);
  }

  std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) const override {
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(out); ++it) {
      if (it->empty()) continue;
      out = out.empty() ? *it : *it + "/" + out;
    }
    if (!is_absolute(out)) out = out.empty() ? std::string(cwd) : std::string(cwd) + "/" + out;
    return normalize(out);
  }

  std::optional<std::string> beneath(std::string_view root, std::string_view path) const override {
    const std::string folder = normalize(root);
    const std::string full =
        is_absolute(path) ? normalize(path) : normalize(folder + "/" + std::string(path));
    if (full == folder) return ".";
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (!full.starts_with(prefix)) return std::nullopt;
    return full.substr(prefix.size());
  }
};

// ---- Windows ----

bool win_sep(char c) {
  return c == '/' || c == '\\';
}

bool drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive(std::string_view p) {
  return p.size() >= 2 && drive_letter(p[0]) && p[1] == ':';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// What a path starts from. `device` is "C:", "\\server\share" or "\\?" / "\\." (a device path's
// root is the device namespace alone), empty for none; `end` is where the rest begins.
struct win_root {
  std::string device;
  std::size_t end = 0;
  bool absolute = false;
  bool share_only = false;  // "\\server\share" and nothing after it
};

win_root parse_root(std::string_view p) {
  win_root r;
  const std::size_t len = p.size();
  if (len == 0) return r;
  if (win_sep(p[0])) {
    r.absolute = true;
    r.end = 1;
    if (len < 2 || !win_sep(p[1])) return r;
    // Two separators: a share, a device path, or only a rooted path with separators to spare.
    std::size_t j = 2;
    while (j < len && !win_sep(p[j])) ++j;
    if (j == len || j == 2) return r;
    const std::string_view first = p.substr(2, j - 2);
    while (j < len && win_sep(p[j])) ++j;
    if (j == len) return r;
    if (first == "." || first == "?") {
      r.device = "\\\\" + std::string(first);
      r.end = 4;
      return r;
    }
    const std::size_t share = j;
    while (j < len && !win_sep(p[j])) ++j;
    r.device = "\\\\" + std::string(first) + "\\" + std::string(p.substr(share, j - share));
    r.end = j;
    r.share_only = j == len;
  } else if (has_drive(p)) {
    r.device = std::string(p.substr(0, 2));
    r.end = 2;
    if (len > 2 && win_sep(p[2])) {
      r.absolute = true;
      r.end = 3;
    }
  }
  return r;
}

std::string win_steps(std::string_view text, bool keep_above) {
  return steps(text, keep_above, '\\', win_sep);
}

// Device names Windows opens in any folder, with or without an extension.
bool reserved_name(std::string_view name) {
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (auto n : plain)
    if (same_ignoring_case(name, n)) return true;
  if (name.size() < 4) return false;
  const std::string_view stem = name.substr(0, 3);
  if (!same_ignoring_case(stem, "com") && !same_ignoring_case(stem, "lpt")) return false;
  const std::string_view digit = name.substr(3);
  // 0 to 9, and the superscripts ¹ ² ³ in UTF-8.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Whether Windows takes every step of `text` as written: no stream or drive (":"), no wildcard or
// other character a name cannot hold, no device name, and no trailing dot or space, which Windows
// drops (so that ".. " or "x." would lead elsewhere than the text says).
bool plain_steps(std::string_view text) {
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t end = i;
    while (end < text.size() && !win_sep(text[end])) ++end;
    const std::string_view part = text.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == "." || part == "..") continue;
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20 ||
          std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
        return false;
    if (part.back() == '.' || part.back() == ' ' || reserved_name(part)) return false;
  }
  return true;
}

class windows final : public rules {
 public:
  std::string_view sep() const override { return "\\"; }
  std::string_view delimiter() const override { return ";"; }

  std::string basename(std::string_view path, std::string_view ext) const override {
    std::size_t start = has_drive(path) ? 2 : 0;
    std::size_t end = path.size();
    while (end > start && win_sep(path[end - 1])) --end;
    std::size_t begin = end;
    while (begin > start && !win_sep(path[begin - 1])) --begin;
    return strip_ext(path.substr(begin, end - begin), ext);
  }

  std::string dirname(std::string_view path) const override {
    const std::size_t len = path.size();
    if (len == 0) return ".";
    if (len == 1) return win_sep(path[0]) ? std::string(path) : ".";
    std::size_t root_end = std::string_view::npos;  // none
    std::size_t offset = 0;
    if (win_sep(path[0])) {
      root_end = offset = 1;
      if (win_sep(path[1])) {
        std::size_t j = 2;
        while (j < len && !win_sep(path[j])) ++j;
        if (j < len && j != 2) {
          std::size_t last = j;
          while (j < len && win_sep(path[j])) ++j;
          if (j < len && j != last) {
            last = j;
            while (j < len && !win_sep(path[j])) ++j;
            if (j == len) return std::string(path);  // a share and nothing more is its own folder
            root_end = offset = j + 1;
          }
        }
      }
    } else if (has_drive(path)) {
      root_end = offset = len > 2 && win_sep(path[2]) ? 3 : 2;
    }
    std::size_t end = std::string_view::npos;
    bool in_name = false;
    for (std::size_t i = len; i-- > offset;) {
      if (win_sep(path[i])) {
        if (in_name) {
          end = i;
          break;
        }
      } else {
        in_name = true;
      }
    }
    if (end == std::string_view::npos) {
      if (root_end == std::string_view::npos) return ".";
      end = root_end;
    }
    return std::string(path.substr(0, end));
  }

  std::string extname(std::string_view path) const override { return ext_of(basename(path, {})); }

  bool is_absolute(std::string_view path) const override {
    return !path.empty() && (win_sep(path[0]) || (path.size() > 2 && has_drive(path) && win_sep(path[2])));
  }

  bool has_root(std::string_view path) const override {
    return !path.empty() && (win_sep(path[0]) || has_drive(path));
  }

  std::string normalize(std::string_view path) const override {
    const std::size_t len = path.size();
    if (len == 0) return ".";
    if (len == 1) return path[0] == '/' ? "\\" : std::string(path);
    const win_root r = parse_root(path);
    if (r.share_only) return r.device + "\\";
    std::string tail = r.end < len ? win_steps(path.substr(r.end), !r.absolute) : "";
    if (tail.empty() && !r.absolute) tail = ".";
    if (!tail.empty() && win_sep(path.back())) tail += '\\';
    // A relative path must not come out as a drive path ("a\..\C:x") or a stream of one: it is
    // marked as relative instead.
    if (!r.absolute && r.device.empty() && path.find(':') != std::string_view::npos) {
      if (has_drive(tail)) return ".\\" + tail;
      for (auto at = path.find(':'); at != std::string_view::npos; at = path.find(':', at + 1))
        if (at + 1 == len || win_sep(path[at + 1])) return ".\\" + tail;
    }
    if (r.device.empty()) return r.absolute ? "\\" + tail : tail;
    return r.absolute ? r.device + "\\" + tail : r.device + tail;
  }

  std::string join(const std::vector<std::string>& parts) const override {
    std::string joined;
    const std::string* first = nullptr;
    for (const auto& p : parts) {
      if (p.empty()) continue;
      if (!first) {
        first = &p;
      } else {
        joined += '\\';
      }
      joined += p;
    }
    if (!first) return ".";
    // Separators that only meet at the start ("\" + "\x") must not make a share: only a first part
    // that starts with exactly two separators and a name does.
    const bool share =
        first->size() > 2 && win_sep((*first)[0]) && win_sep((*first)[1]) && !win_sep((*first)[2]);
    if (!share) {
      std::size_t n = 0;
      while (n < joined.size() && win_sep(joined[n])) ++n;
      if (n >= 2) joined = "\\" + joined.substr(n);
    }
    return normalize(joined);
  }

  std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) const override {
    std::string device, tail;
    bool absolute = false;
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(parts.size()) - 1; i >= -1; --i) {
      std::string path;
      if (i >= 0) {
        path = parts[static_cast<std::size_t>(i)];
        if (path.empty()) continue;
      } else if (device.empty() || same_ignoring_case(parse_root(cwd).device, device)) {
        path = cwd;
      } else {
        // A drive-relative path on another drive than the working folder's: from that drive's root.
        path = device + "\\";
      }
      const win_root r = parse_root(path);
      if (!r.device.empty()) {
        if (device.empty()) {
          device = r.device;
        } else if (!same_ignoring_case(r.device, device)) {
          continue;  // another drive's path says nothing about this one
        }
      }
      if (absolute) {
        if (!device.empty()) break;
      } else {
        tail = path.substr(r.end) + "\\" + tail;
        absolute = r.absolute;
        if (absolute && !device.empty()) break;
      }
    }
    tail = win_steps(tail, !absolute);
    if (absolute) return device + "\\" + tail;
    std::string out = device + tail;
    return out.empty() ? "." : out;
  }

  std::optional<std::string> beneath(std::string_view root, std::string_view path) const override {
    const win_root base = parse_root(root);
    if (!base.absolute || base.device.empty()) return std::nullopt;
    std::string folder = normalize(root);
    if (folder.size() > base.device.size() + 1 && folder.back() == '\\') folder.pop_back();
    std::string full;
    std::string_view written = path;
    if (has_root(path)) {
      // Rooted and drive-relative paths lead where the current folder says: not from the text.
      const win_root r = parse_root(path);
      if (!r.absolute || r.device.empty() || !same_ignoring_case(r.device, base.device)) return std::nullopt;
      written.remove_prefix(r.end);
      full = normalize(path);
    } else {
      full = normalize(folder + "\\" + std::string(path));
    }
    if (!plain_steps(written)) return std::nullopt;
    if (full.size() > base.device.size() + 1 && full.back() == '\\') full.pop_back();
    // The device as Windows does (drive letters, servers and shares in any case), the rest exactly.
    const std::size_t d = base.device.size();
    if (full.size() < d || !same_ignoring_case(full.substr(0, d), folder.substr(0, d))) return std::nullopt;
    const std::string_view rest = std::string_view(full).substr(d),
                           folder_rest = std::string_view(folder).substr(d);
    if (rest == folder_rest) return ".";
    const std::string prefix =
        folder_rest == "\\" ? std::string(folder_rest) : std::string(folder_rest) + "\\";
    if (!rest.starts_with(prefix)) return std::nullopt;
    return std::string(rest.substr(prefix.size()));
  }
};

}  // namespace

const rules& posix_rules() {
  static const posix instance;
  return instance;
}

const rules& windows_rules() {
  static const windows instance;
  return instance;
}

}  // namespace shell::detail::paths
