// The path rules of each platform, one table per operation: every row goes through both rule sets,
// with one answer where they agree and two where they differ. The Windows answers are those of
// Node's path.win32 unless a row says otherwise.

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "families/path_rules.hpp"
#include "platform/desktop.hpp"

namespace {

namespace paths = shell::detail::paths;
namespace platform = shell::platform;

const paths::rules& posix = paths::posix_rules();
const paths::rules& windows = paths::windows_rules();

// In a row's Windows column: the Windows rules give the POSIX answer.
struct same_t {};
constexpr same_t same;

template <class Out>
struct windows_answer {
  std::optional<Out> value;  // none: the same
  windows_answer(same_t) {}
  template <class U>
  requires std::constructible_from<Out, U&&> windows_answer(U&& v) : value(Out(std::forward<U>(v))) {}
};

template <class In, class Out>
struct row {
  In in;
  Out posix;
  windows_answer<Out> windows;
};

template <class In, class Out>
void check(const std::vector<row<In, Out>>& rows,
           const std::function<Out(const paths::rules&, const In&)>& op,
           const std::function<std::string(const In&)>& show) {
  for (const auto& r : rows) {
    SCOPED_TRACE(show(r.in));
    EXPECT_EQ(op(posix, r.in), r.posix) << "POSIX";
    EXPECT_EQ(op(windows, r.in), r.windows.value.value_or(r.posix)) << "Windows";
  }
}

using text_row = row<std::string, std::string>;

void check_text(const std::vector<text_row>& rows,
                const std::function<std::string(const paths::rules&, const std::string&)>& op) {
  check<std::string, std::string>(rows, op, [](const std::string& s) { return "\"" + s + "\""; });
}

std::string listed(const std::vector<std::string>& parts) {
  std::string out = "[";
  for (const auto& p : parts) out += "\"" + p + "\" ";
  return out + "]";
}

TEST(PathRules, Normalize) {
  check_text(
      {
          {"/a/b/../c", "/a/c", "\\a\\c"},
          // Node keeps a trailing separator on Windows; the POSIX rules never did.
          {"a/./b//c/", "a/b/c", "a\\b\\c\\"},
          {"", ".", same},
          {"../x/../../y", "../../y", "..\\..\\y"},
          {"/../..", "/", "\\"},
          {"C:\\a\\..\\..\\b", "C:\\a\\..\\..\\b", "C:\\b"},
          {"C:/a\\b", "C:/a\\b", "C:\\a\\b"},
          {"C:\\A\\B", "C:\\A\\B", same},
          {"C:", "C:", "C:."},
          {"C:x\\..\\..\\y", "C:x\\..\\..\\y", "C:..\\y"},
          // A share is a root that ".." cannot leave.
          {"\\\\server\\share\\..\\..\\x", "\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x"},
          {"//server/share", "/server/share", "\\\\server\\share\\"},
          {"\\\\\\x", "\\\\\\x", "\\x"},  // three separators: rooted, no share
          // Device paths: the device namespace is the root.
          {"\\\\?\\C:\\a\\..\\..", "\\\\?\\C:\\a\\..\\..", "\\\\?\\"},
          {"\\\\.\\pipe\\x\\..\\..\\..", "\\\\.\\pipe\\x\\..\\..\\..", "\\\\.\\"},
          // A relative path does not turn into a drive path.
          {"a\\..\\C:x", "a\\..\\C:x", ".\\C:x"},
          {"a/../C:", "C:", ".\\C:"},
      },
      [](const paths::rules& r, const std::string& p) { return r.normalize(p); });
}

TEST(PathRules, Dirname) {
  check_text(
      {
          {"/a/b/c.txt", "/a/b", same},  // Windows keeps the separators as written
          {"/a/b/", "/a", same},
          {"a", ".", same},
          {"", ".", same},
          {"/", "/", same},
          {"//a//b//", "//a", "//a//b/"},
          {"C:\\a\\b", ".", "C:\\a"},
          {"C:\\a", ".", "C:\\"},
          {"C:a", ".", "C:"},
          {"C:", ".", "C:"},
          {"a\\b/c", "a\\b", same},
          {"\\\\server\\share\\x", ".", "\\\\server\\share\\"},
          {"\\\\server\\share", ".", "\\\\server\\share"},
          {"\\\\?\\C:\\x.png", ".", "\\\\?\\C:\\"},
      },
      [](const paths::rules& r, const std::string& p) { return r.dirname(p); });
}

TEST(PathRules, Basename) {
  check_text(
      {
          {"/a/b/c.txt", "c.txt", same},
          {"/a/b/", "b", same},
          {"/", "", same},
          {"", "", same},
          {"a\\b/c", "c", same},
          {"a/b\\c", "b\\c", "c"},
          {"C:\\a\\b.txt", "C:\\a\\b.txt", "b.txt"},
          {"C:", "C:", ""},
          {"C:x", "C:x", "x"},
          {"\\\\server\\share\\", "\\\\server\\share\\", "share"},
      },
      [](const paths::rules& r, const std::string& p) { return r.basename(p, {}); });
  check<std::pair<std::string, std::string>, std::string>(
      {
          {{"/a/c.txt", ".txt"}, "c", same},
          {{"/a/c.txt/", ".txt"}, "c", same},
          {{"/a/.txt", ".txt"}, ".txt", same},  // never strips to nothing (Node gives "" for a whole path)
          {{".txt", ".txt"}, ".txt", same},
          {{"C:\\x.TXT", ".txt"}, "C:\\x.TXT", "x.TXT"},  // case kept, and matched
          {{"C:\\x.txt", ".txt"}, "C:\\x", "x"},
      },
      [](const paths::rules& r, const std::pair<std::string, std::string>& in) {
        return r.basename(in.first, in.second);
      },
      [](const std::pair<std::string, std::string>& in) { return in.first + " less " + in.second; });
}

TEST(PathRules, Extname) {
  check_text(
      {
          {"a/archive.tar.gz", ".gz", same},
          {".bashrc", "", same},
          {"name.", ".", same},
          {"..", "", same},
          {"a\\b.c", ".c", same},
          {"C:\\a.b\\c", ".b\\c", ""},
          {"C:.txt", ".txt", ""},  // after the drive, a leading dot names a hidden file
          {"\\\\?\\C:\\x.png", ".png", same},
      },
      [](const paths::rules& r, const std::string& p) { return r.extname(p); });
}

// Absolute, and starting from a root of any kind, for both rule sets.
TEST(PathRules, AbsoluteAndRooted) {
  struct roots {
    bool absolute, rooted;
    bool operator==(const roots&) const = default;
  };
  check<std::string, roots>(
      {
          {"/x", {true, true}, same},
          {"x/y", {false, false}, same},
          {"", {false, false}, same},
          {"\\x", {false, false}, roots{true, true}},
          {"C:\\x", {false, false}, roots{true, true}},
          {"c:/x", {false, false}, roots{true, true}},
          {"C:x", {false, false}, roots{false, true}},
          {"C:", {false, false}, roots{false, true}},
          {"1:\\x", {false, false}, same},  // only a letter names a drive
          {"\\\\server\\share", {false, false}, roots{true, true}},
          {"\\\\?\\C:\\x", {false, false}, roots{true, true}},
      },
      [](const paths::rules& r, const std::string& p) {
        return roots{r.is_absolute(p), r.has_root(p)};
      },
      [](const std::string& s) { return s; });
}

TEST(PathRules, Join) {
  check<std::vector<std::string>, std::string>(
      {
          {{"/a", "b/", "../c", "", "d"}, "/a/c/d", "\\a\\c\\d"},
          {{}, ".", same},
          {{"", ""}, ".", same},
          {{"a", "/b"}, "a/b", "a\\b"},  // joining is text: a part with a root is not a restart
          {{"a/", "/b\\"}, "a/b\\", "a\\b\\"},
          {{"C:\\a", "C:x"}, "C:\\a/C:x", "C:\\a\\C:x"},
          {{"C:", "x"}, "C:/x", "C:\\x"},
          {{"a", "..", "..", "C:x"}, "../C:x", "..\\C:x"},
          // Separators that meet at the start make no share; a first part written as one does.
          {{"\\", "\\server", "share"}, "\\/\\server/share", "\\server\\share"},
          {{"\\\\server", "share"}, "\\\\server/share", "\\\\server\\share\\"},
      },
      [](const paths::rules& r, const std::vector<std::string>& parts) { return r.join(parts); }, listed);
}

TEST(PathRules, Resolve) {
  // Each platform's own working folder.
  const auto resolve = [](const paths::rules& r, const std::vector<std::string>& parts) {
    return r.resolve(parts, &r == &posix ? "/cwd" : "C:\\cwd");
  };
  check<std::vector<std::string>, std::string>(
      {
          {{"a", "b"}, "/cwd/a/b", "C:\\cwd\\a\\b"},
          {{}, "/cwd", "C:\\cwd"},
          {{"a/"}, "/cwd/a", "C:\\cwd\\a"},
          {{"/x", "/y", "z"}, "/y/z", "C:\\y\\z"},  // rooted: on the working folder's drive
          {{"/x", "../../.."}, "/", "C:\\"},
          {{"\\x"}, "/cwd/\\x", "C:\\x"},
          {{"D:\\a", "b"}, "/cwd/D:\\a/b", "D:\\a\\b"},
          // A drive-relative path skips parts on other drives and takes its drive's folder: the
          // working folder's, or (no per-drive folders here) the drive's root.
          {{"D:\\a", "C:x"}, "/cwd/D:\\a/C:x", "C:\\cwd\\x"},
          {{"c:\\a", "C:y"}, "/cwd/c:\\a/C:y", "C:\\a\\y"},
          {{"D:x"}, "/cwd/D:x", "D:\\x"},
          {{"\\\\srv\\sh\\a", "..\\..\\..\\b"}, "/cwd/\\\\srv\\sh\\a/..\\..\\..\\b", "\\\\srv\\sh\\b"},
          {{"\\\\?\\C:\\a", "..\\..\\.."}, "/cwd/\\\\?\\C:\\a/..\\..\\..", "\\\\?\\"},
      },
      resolve, listed);
  // Not Node's answer, which takes a UNC working folder for a drive-relative path and stays relative.
  EXPECT_EQ(windows.resolve({"D:x"}, "\\\\srv\\sh\\dir"), "D:\\x");
  EXPECT_EQ(windows.resolve({"x"}, "\\\\srv\\sh\\dir"), "\\\\srv\\sh\\dir\\x");
}

// Paths a page gives, relative to the application's folder, read on both platforms.
TEST(PathRules, BeneathRelative) {
  const auto beneath = [](const paths::rules& r, const std::string& p) {
    return r.beneath(&r == &posix ? "/d/app" : "C:\\d\\app", p);
  };
  const std::optional<std::string> none;
  check<std::string, std::optional<std::string>>(
      {
          {"icon.png", "icon.png", same},
          {"./x//y/./z", "x/y/z", "x\\y\\z"},
          {"a/../icon.png", "icon.png", same},
          {"../app/icon.png", "icon.png", same},
          {"../other/x", none, same},
          {"a/../../app2/x", none, same},
          {"", ".", same},
          {"x/", "x", same},
          {"..\\app\\x", "..\\app\\x", "x"},
          {"a\\..\\..\\x", "a\\..\\..\\x", none},
      },
      beneath, [](const std::string& s) { return s; });
}

// Windows' own forms: drives, shares and devices as roots, and names Windows reads otherwise than
// as written, which are refused rather than guessed at.
TEST(PathRules, BeneathOnWindows) {
  struct beneath_row {
    std::string root, path;
    std::optional<std::string> want;
  };
  const std::vector<beneath_row> rows = {
      {"C:\\d\\app", "C:\\d\\app\\x\\y", "x\\y"},
      {"C:\\d\\app", "c:/d/app/x", "x"},  // drive letters in any case, either separator
      {"C:\\d\\app", "C:\\d\\app", "."},
      {"C:\\d\\app\\", "x", "x"},
      {"C:\\", "C:\\x", "x"},
      {"C:\\", "..\\..\\x", "x"},
      {"C:\\d\\app", "C:\\D\\APP\\x", std::nullopt},  // folder names only as written
      {"C:\\d\\app", "C:\\d\\apple\\x", std::nullopt},
      {"C:\\d\\app", "D:\\d\\app\\x", std::nullopt},
      {"C:\\d\\app", "C:\\d\\app\\..\\..\\Windows\\x", std::nullopt},
      // Rooted and drive-relative paths lead where the working folder is.
      {"C:\\d\\app", "\\d\\app\\x", std::nullopt},
      {"C:\\d\\app", "C:x", std::nullopt},
      {"C:\\d\\app", "C:..\\app\\x", std::nullopt},
      // A share is left neither by ".." nor for another share.
      {"\\\\srv\\sh", "..\\..\\x", "x"},
      {"\\\\srv\\sh\\app", "..\\..\\..\\x", std::nullopt},
      {"\\\\SRV\\sh\\app", "\\\\srv\\SH\\app\\x", "x"},
      {"\\\\srv\\sh\\app", "\\\\srv\\other\\app\\x", std::nullopt},
      {"\\\\srv\\sh\\app", "C:\\x", std::nullopt},
      // The same file by a device path is another text: refused.
      {"C:\\d\\app", "\\\\?\\C:\\d\\app\\x", std::nullopt},
      {"C:\\d\\app", "\\\\.\\C:\\d\\app\\x", std::nullopt},
      {"\\\\?\\C:\\d\\app", "x\\y", "x\\y"},
      {"\\\\?\\C:\\d\\app", "..\\..\\..\\..\\D:\\x", std::nullopt},
      // Streams, drives inside, devices, wildcards, and names Windows trims.
      {"C:\\d\\app", "a\\..\\C:x", std::nullopt},
      {"C:\\d\\app", "icon.png:secret", std::nullopt},
      {"C:\\d\\app", "CON", std::nullopt},
      {"C:\\d\\app", "x\\nul.png", std::nullopt},
      {"C:\\d\\app", "Com1.txt", std::nullopt},
      {"C:\\d\\app", "AUX .png", std::nullopt},
      {"C:\\d\\app", "lpt\xC2\xB9", std::nullopt},
      {"C:\\d\\app", "conin$", std::nullopt},
      {"C:\\d\\app", "console.png", "console.png"},
      {"C:\\d\\app", "com10", "com10"},
      {"C:\\d\\app", "*.png", std::nullopt},
      {"C:\\d\\app", "a\x01.png", std::nullopt},
      {"C:\\d\\app", "x.", std::nullopt},
      {"C:\\d\\app", "x \\y", std::nullopt},
      {"C:\\d\\app", ".. \\..\\x", std::nullopt},
      {"C:\\d\\app", "...\\x", std::nullopt},
      // The folder must be absolute with a drive or a share.
      {"d\\app", "x", std::nullopt},
      {"C:d\\app", "x", std::nullopt},
      {"\\d\\app", "x", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.root + " + " + r.path);
    EXPECT_EQ(windows.beneath(r.root, r.path), r.want);
  }
}

TEST(PathRules, Platform) {
#ifdef _WIN32
  const paths::rules& expected = windows;
#else
  const paths::rules& expected = posix;
#endif
  EXPECT_EQ(&platform::platform_path_rules(), &expected);
  EXPECT_EQ(posix.sep(), "/");
  EXPECT_EQ(posix.delimiter(), ":");
  EXPECT_EQ(windows.sep(), "\\");
  EXPECT_EQ(windows.delimiter(), ";");
}

}  // namespace
