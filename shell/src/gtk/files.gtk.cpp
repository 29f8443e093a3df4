// Opening and removing files beneath a folder without following links: openat2 where the kernel
// has it (Linux 5.6 on), else one step at a time, each opened with O_NOFOLLOW and checked.

#include "gtk/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace shell::detail {

namespace files {

namespace {

// Non-blocking: a pipe put in the file's place must not hold the worker until someone writes.
constexpr int file_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Levels of folders a removal goes down; a tree deeper than anything WebKit makes is left.
constexpr int max_depth = 64;

class descriptor {
 public:
  explicit descriptor(int n = -1) : n_(n) {}
  descriptor(descriptor&& o) noexcept : n_(std::exchange(o.n_, -1)) {}
  descriptor& operator=(descriptor&& o) noexcept {
    if (this != &o) reset(std::exchange(o.n_, -1));
    return *this;
  }
  ~descriptor() { reset(); }
  int get() const { return n_; }
  int release() { return std::exchange(n_, -1); }
  void reset(int n = -1) {
    if (n_ >= 0) ::close(n_);
    n_ = n;
  }

 private:
  int n_;
};

long call_openat2(int dir, const char* path, const open_how& how) {
  return syscall(SYS_openat2, dir, path, &how, sizeof how);
}

int kernel_beneath(int dir, std::string_view relative) {
  const std::string path(relative);
  open_how how{};
  how.flags = file_flags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename elsewhere raced a ".." step, and the kernel asks for another try.
  for (int tries = 0;; ++tries) {
    long n = call_openat2(dir, path.c_str(), how);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR || (errno == EAGAIN && tries < 16)) continue;
    return -errno;
  }
}

bool is_link(int dir, const std::string& name) {
  struct stat st;
  return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The folders walked into stay open, so ".." goes back to the very folder it came from.
int steps_beneath(int dir, std::string_view relative) {
  if (relative.empty()) return -ENOENT;
  if (relative.front() == '/') return -EXDEV;
  std::vector<descriptor> walked;
  auto current = [&] { return walked.empty() ? dir : walked.back().get(); };
  std::size_t at = 0;
  for (;;) {
    const auto slash = relative.find('/', at);
    const bool last = slash == std::string_view::npos;
    const std::string step(relative.substr(at, last ? std::string_view::npos : slash - at));
    at = last ? relative.size() : slash + 1;
    if (step.empty() || step == ".") {
      if (last) break;
      continue;
    }
    if (step == "..") {
      if (walked.empty()) return -EXDEV;
      walked.pop_back();
      if (last) break;
      continue;
    }
    if (last) {
      int n = openat(current(), step.c_str(), file_flags);
      return n >= 0 ? n : -errno;
    }
    int n = openat(current(), step.c_str(), folder_flags);
    if (n < 0) {
      // Some kernels fail a link opened as a folder with ENOTDIR rather than ELOOP.
      int e = errno;
      if (e == ENOTDIR && is_link(current(), step)) e = ELOOP;
      return -e;
    }
    walked.emplace_back(n);
  }
  // The path ends on a folder ("a/..", "a/."): that folder itself.
  int n = openat(current(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return n >= 0 ? n : -errno;
}

std::unexpected<error> failure(const std::string& what, int e) {
  return fail(what + ": " + std::strerror(e));
}

// Removes `name` in `dir`: a folder with what it holds, anything else (a link among them) itself.
result<void> remove_entry(int dir, const std::string& name, int depth) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? result<void>() : failure("cannot look at " + name, errno);
  if (!S_ISDIR(st.st_mode)) {
    if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
      return failure("cannot remove " + name, errno);
    return {};
  }
  if (depth >= max_depth) return fail("more than " + std::to_string(max_depth) + " levels of folders");
  descriptor folder(openat(dir, name.c_str(), folder_flags));
  if (folder.get() < 0) {
    // Swapped for a link or a file since it was looked at: that goes, and nothing it leads to.
    if (errno == ELOOP || errno == ENOTDIR) return remove_entry(dir, name, max_depth);
    return errno == ENOENT ? result<void>() : failure("cannot open " + name, errno);
  }
  // What is written into the folder while it empties is taken in the next round.
  for (int round = 0; round < 4; ++round) {
    int listing = dup(folder.get());
    if (listing < 0) return failure("cannot list " + name, errno);
    DIR* d = fdopendir(listing);
    if (!d) {
      ::close(listing);
      return failure("cannot list " + name, errno);
    }
    std::vector<std::string> names;
    while (auto* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(d);
    for (const auto& n : names)
      if (auto removed = remove_entry(folder.get(), n, depth + 1); !removed) return removed;
    if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
    if (errno != ENOTEMPTY && errno != EEXIST) return failure("cannot remove " + name, errno);
  }
  return fail(name + " keeps filling while it is removed");
}

}  // namespace

resolution available_resolution() {
  // openat2 returns ENOSYS on kernels before 5.6, and some seccomp filters return EPERM for calls
  // they do not know.
  static const resolution found = [] {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    long n = call_openat2(AT_FDCWD, ".", how);
    if (n >= 0) {
      ::close(static_cast<int>(n));
      return resolution::kernel;
    }
    return errno == ENOSYS || errno == EPERM ? resolution::steps : resolution::kernel;
  }();
  return found;
}

int open_beneath(int dir, std::string_view relative, resolution how) {
  return how == resolution::kernel ? kernel_beneath(dir, relative) : steps_beneath(dir, relative);
}

result<void> remove_folder(const std::string& parent, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail(error_kind::invalid_argument, "not a name in the folder: " + name);
  descriptor top(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top.get() < 0) return errno == ENOENT ? result<void>() : failure("cannot open " + parent, errno);
  return remove_entry(top.get(), name, 0);
}

}  // namespace files

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::expected<std::vector<std::uint8_t>, beneath_error> read_file_beneath(const std::string& root,
                                                                          const std::string& relative,
                                                                          std::size_t max_bytes) {
  auto failed = [](int e) {
    beneath_failure why = beneath_failure::failed;
    if (e == ELOOP || e == EXDEV) why = beneath_failure::leaves;
    if (e == ENOENT || e == ENOTDIR) why = beneath_failure::missing;
    return std::unexpected(beneath_error{why, std::strerror(e)});
  };
  files::descriptor dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failed(errno);
  files::descriptor file(files::open_beneath(dir.get(), relative, files::available_resolution()));
  if (file.get() < 0) return failed(-file.get());
  // From here on only what was opened is looked at.
  struct stat st;
  if (fstat(file.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(beneath_error{beneath_failure::not_a_file, "not a file"});
  auto too_large = [] { return std::unexpected(beneath_error{beneath_failure::too_large, "too large"}); };
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

}  // namespace shell::platform
