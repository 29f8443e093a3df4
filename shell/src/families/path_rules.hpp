#pragma once

// The path text rules of one platform, as the "path" family and the image family read paths. Text
// only: nothing here looks at the file system or the process. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail::paths {

class rules {
 public:
  virtual ~rules() = default;

  // The separator paths are written with, and the one between paths in a list (PATH).
  virtual std::string_view sep() const = 0;
  virtual std::string_view delimiter() const = 0;

  // The last step, without `ext` when it ends so and is longer (a name never shrinks to nothing).
  virtual std::string basename(std::string_view path, std::string_view ext) const = 0;
  virtual std::string dirname(std::string_view path) const = 0;
  // From the last dot of the last step; none for a name that starts with its only dot, or "..".
  virtual std::string extname(std::string_view path) const = 0;
  virtual bool is_absolute(std::string_view path) const = 0;
  // True when the path starts from a root of its own of any kind, so that it cannot be put beneath
  // a folder: absolute, and on Windows also rooted ("\x") or drive-relative ("C:x").
  virtual bool has_root(std::string_view path) const = 0;
  // "." and ".." steps and separator runs taken out; ".." never climbs above a root.
  virtual std::string normalize(std::string_view path) const = 0;
  // The parts, empty ones left out, joined as text (a part with a root does not restart), normalized.
  virtual std::string join(const std::vector<std::string>& parts) const = 0;
  // The parts taken from the right until they make an absolute path, completed with `cwd`.
  virtual std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) const = 0;
  // Where `path` (absolute, or relative to `root`) leads beneath the absolute folder `root`, read from
  // the text alone: a relative path with no "." or ".." step, "." for `root` itself; none when it
  // leads elsewhere, or when the platform would read the text otherwise than as written. Links are
  // not looked at: a path with one leads where its text says, or nowhere.
  virtual std::optional<std::string> beneath(std::string_view root, std::string_view path) const = 0;
};

// "/" and ":", the only root "/".
const rules& posix_rules();

// "\" and ";", "/" read as "\", case kept, as Node's path.win32 reads them: drive letters ("C:\x"
// absolute, "C:x" relative to that drive's current folder), rooted ("\x", on the current drive),
// UNC shares ("\\server\share\" a root that ".." cannot leave) and device paths ("\\?\", "\\.\").
const rules& windows_rules();

}  // namespace shell::detail::paths
