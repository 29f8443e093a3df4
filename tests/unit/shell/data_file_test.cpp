// Files read from the application's data folder: opened once beneath it, through no link, never
// from a folder the renderers can write, and read from what was opened.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "families/image.hpp"
#include "gtk/files.hpp"
#include "platform/desktop.hpp"

namespace {

namespace fs = std::filesystem;
namespace d = shell::detail;
using d::files::resolution;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// tmp/data/app is the data folder; tmp/outside holds what a link planted inside leads to.
class DataFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vlmr-data-file-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    tmp = pattern;
    root = tmp / "data" / "app";
    write(root / "icon.png", "ICON");
    write(root / "sub" / "deep.png", "DEEP");
    write(root / "mediakeys" / "v1" / "planted.png", "PLANTED");
    write(root / "big.png", std::string(100, 'x'));
    write(tmp / "outside" / "secret.png", "SECRET");
    fs::create_symlink(root / "icon.png", root / "link.png");  // leads inside, absolute
    fs::create_symlink("icon.png", root / "rel.png");          // leads inside, relative
    fs::create_symlink(tmp / "outside" / "secret.png", root / "out.png");
    fs::create_symlink(tmp / "outside" / "none.png", root / "dangling.png");
    fs::create_symlink(root / "sub", root / "linkdir");
    fs::create_symlink(tmp / "outside", root / "outdir");
    fs::create_symlink("../icon.png", root / "sub" / "up.png");
    fs::create_symlink("/proc/self/root/etc/passwd", root / "magic.png");
    fs::create_symlink(root, tmp / "rootlink");
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0) << std::strerror(errno);
  }
  static void TearDownTestSuite() { fs::remove_all(tmp); }

  static inline fs::path tmp, root;
};

// What opening `relative` beneath `dir` gives: the text read, "not a file", or the errno's name.
std::string outcome(const std::string& dir, const std::string& relative, resolution how) {
  int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return "no folder";
  int fd = d::files::open_beneath(folder, relative, how);
  close(folder);
  if (fd < 0) {
    const char* name = strerrorname_np(-fd);
    return name ? name : "errno " + std::to_string(-fd);
  }
  struct stat st;
  fstat(fd, &st);
  std::string text;
  if (S_ISREG(st.st_mode)) {
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    text.assign(buf, n > 0 ? std::size_t(n) : 0);
  } else {
    text = "not a file";
  }
  close(fd);
  return text;
}

class OpenBeneath : public DataFolder, public ::testing::WithParamInterface<resolution> {};

// The kernel's resolution and the step-by-step one for kernels without openat2 agree on each case.
TEST_P(OpenBeneath, FollowsNoLinkAndStaysBeneath) {
  struct row {
    std::string relative, want;
  };
  const std::vector<row> rows = {
      {"icon.png", "ICON"},
      {"sub/deep.png", "DEEP"},
      {"./sub/./deep.png", "DEEP"},
      {"sub/../icon.png", "ICON"},
      {"sub//deep.png", "DEEP"},
      // A link in any step, wherever it leads, whether or not that exists.
      {"link.png", "ELOOP"},
      {"rel.png", "ELOOP"},
      {"out.png", "ELOOP"},
      {"dangling.png", "ELOOP"},
      {"magic.png", "ELOOP"},
      {"linkdir/deep.png", "ELOOP"},
      {"outdir/secret.png", "ELOOP"},
      {"sub/up.png", "ELOOP"},
      {"linkdir/", "ELOOP"},
      // Above the folder, or outside it from the start.
      {"../outside/secret.png", "EXDEV"},
      {"sub/../../outside/secret.png", "EXDEV"},
      {"..", "EXDEV"},
      {tmp.string() + "/outside/secret.png", "EXDEV"},
      {"/etc/passwd", "EXDEV"},
      // Nothing there, or no file.
      {"missing.png", "ENOENT"},
      {"icon.png/x", "ENOTDIR"},
      {"sub", "not a file"},
      {".", "not a file"},
      {"sub/..", "not a file"},
      {"fifo", "not a file"},  // opened without waiting for a writer
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.relative);
    EXPECT_EQ(outcome(root, r.relative, GetParam()), r.want);
  }
  EXPECT_EQ(outcome("/dev", "null", GetParam()), "not a file");
  // The folder's own path may go through a link: the player's, not a page's.
  EXPECT_EQ(outcome(tmp / "rootlink", "icon.png", GetParam()), "ICON");
}

INSTANTIATE_TEST_SUITE_P(Resolutions, OpenBeneath, ::testing::Values(resolution::kernel, resolution::steps),
                         [](const auto& info) {
                           return info.param == resolution::kernel ? "Kernel" : "Steps";
                         });

TEST_F(DataFolder, KernelResolutionHereIsOpenat2) {
  // This machine's kernel has openat2; the step-by-step resolution is tested on its own above.
  EXPECT_EQ(d::files::available_resolution(), resolution::kernel);
}

// What a page is told for each path, by the family's words.
TEST_F(DataFolder, PagePathsAnswered) {
  const std::string outside = "images are read only from the application's data directory";
  const std::string writable = "images are not read from folders the web content can write";
  const std::vector<std::string> closed = {(root / "mediakeys").string(), (tmp / "cache").string()};
  struct row {
    std::string path;
    std::string want;  // the bytes, or the error's message
    shell::error_kind kind = shell::error_kind::failed;
  };
  const std::vector<row> rows = {
      {"icon.png", "ICON"},
      {(root / "sub" / "deep.png").string(), "DEEP"},
      {"../app/sub/../icon.png", "ICON"},
      {"/etc/passwd", outside, shell::error_kind::refused},
      {"/etc/no-such-file", outside, shell::error_kind::refused},
      {"../outside/secret.png", outside, shell::error_kind::refused},
      {(tmp / "rootlink" / "icon.png").string(), outside, shell::error_kind::refused},
      {"link.png", outside, shell::error_kind::refused},
      {"out.png", outside, shell::error_kind::refused},
      {"dangling.png", outside, shell::error_kind::refused},
      {"linkdir/deep.png", outside, shell::error_kind::refused},
      {"mediakeys/v1/planted.png", writable, shell::error_kind::refused},
      {"sub/../mediakeys/v1/planted.png", writable, shell::error_kind::refused},
      {(root / "mediakeys").string(), writable, shell::error_kind::refused},
      {"mediakeys2/x.png", "no such file: mediakeys2/x.png", shell::error_kind::not_found},
      {"missing.png", "no such file: missing.png", shell::error_kind::not_found},
      {"sub", "not a file: sub", shell::error_kind::invalid_argument},
      {"fifo", "not a file: fifo", shell::error_kind::invalid_argument},
      {"big.png", "the file is larger than 64 bytes", shell::error_kind::refused},
      {std::string("icon.png\0/x", 11), "the path holds a NUL", shell::error_kind::invalid_argument},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    auto got = d::read_data_file(root, r.path, closed, 64);
    if (r.kind == shell::error_kind::failed) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(std::string(got->begin(), got->end()), r.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, r.want);
      EXPECT_EQ(got.error().kind, r.kind);
    }
  }
  // A data folder reached through a link of the player's: either spelling of a path inside serves.
  auto through_link = d::read_data_file(tmp / "rootlink", (root / "icon.png").string(), closed, 64);
  ASSERT_TRUE(through_link) << through_link.error().message;
  // A data folder inside a folder the renderers write gives nothing.
  auto inside_closed = d::read_data_file(root, "icon.png", {tmp.string()}, 64);
  ASSERT_FALSE(inside_closed);
  EXPECT_EQ(inside_closed.error().message, writable);
  // No data folder: paths inside are answered so, paths outside as ever.
  EXPECT_EQ(d::read_data_file(tmp / "gone", "x.png", closed, 64).error().message,
            "the application's data directory does not exist");
  EXPECT_EQ(d::read_data_file(tmp / "gone", "/etc/passwd", closed, 64).error().message, outside);
}

// What a renderer that writes into the data folder would do: swap a name there between a file and
// a link to the player's own file, as fast as it can, while the page asks for that name.
TEST_F(DataFolder, NameSwappedForALinkIsNeverFollowed) {
  const auto name = root / "swap.png";
  write(root / "plain.png", "PLAIN");
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    const auto as_file = root / ".swap-file";
    const auto as_link = root / ".swap-link";
    while (!stop) {
      fs::copy_file(root / "plain.png", as_file, fs::copy_options::overwrite_existing);
      fs::rename(as_file, name);
      fs::remove(as_link);
      fs::create_symlink(tmp / "outside" / "secret.png", as_link);
      fs::rename(as_link, name);
    }
  });
  int plain = 0, refused = 0, other = 0;
  for (int i = 0; i < 4000; ++i) {
    auto got = d::read_data_file(root, "swap.png", {}, 64);
    if (!got) {
      ++refused;
    } else if (std::string(got->begin(), got->end()) == "PLAIN") {
      ++plain;
    } else {
      ++other;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(other, 0) << "the player's file was read";
  // Both sides of the race were met, so the check above saw it.
  EXPECT_GT(plain, 0);
  EXPECT_GT(refused, 0);
}

// The caches earlier versions left where renderers write go, and nothing a link there leads to.
TEST(RemoveFolder, RemovesLinksNotWhatTheyLeadTo) {
  char pattern[] = "/tmp/vlmr-remove-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const fs::path tmp = pattern;
  const auto old = tmp / "cache" / "app";
  write(tmp / "keep" / "canary.txt", "kept");
  write(old / "WebKitCache" / "Version 17" / "Records" / "a" / "b" / "record", "old");
  fs::create_symlink(tmp / "keep", old / "escape");
  fs::create_symlink(tmp / "keep" / "canary.txt", old / "WebKitCache" / "canary-link");
  ASSERT_EQ(mkfifo((old / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(d::files::remove_folder((tmp / "cache").string(), "app"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
  EXPECT_TRUE(fs::is_regular_file(tmp / "keep" / "canary.txt"));
  // The folder itself a link: the link goes.
  fs::create_symlink(tmp / "keep", old);
  EXPECT_TRUE(d::files::remove_folder((tmp / "cache").string(), "app"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
  EXPECT_TRUE(fs::is_regular_file(tmp / "keep" / "canary.txt"));
  // Nothing there, or no folder above it: nothing to do.
  EXPECT_TRUE(d::files::remove_folder((tmp / "cache").string(), "app"));
  EXPECT_TRUE(d::files::remove_folder((tmp / "none").string(), "app"));
  EXPECT_FALSE(d::files::remove_folder((tmp / "cache").string(), ".."));
  fs::remove_all(tmp);
}

}  // namespace
