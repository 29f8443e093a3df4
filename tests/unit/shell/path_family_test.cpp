// Path text operations and the well-known directories of the path family.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "families/path.hpp"

namespace {

namespace paths = shell::detail::paths;

// These operations work on the text as given. Just normalize resolves dots; dirname of
// "/a/./b/../../.." merely cuts off the last part and leaves "/a/./b/../..".
TEST(PathText, Operations) {
  struct row {
    std::string path, base, dir, ext, normal;
  };
  // Trailing slashes do not count as a part, so "/a/b/" has the base "b". In normalize, ".."
  // removes the part before it, stops at the root of an absolute path and is kept at the front of
  // a relative one: in "../x/../../y" the x is cancelled and "../../y" remains. A leading dot
  // starts no extension, but a final one is an extension of its own.
  const std::vector<row> rows = {
      {"/a/b/c.txt", "c.txt", "/a/b", ".txt", "/a/b/c.txt"},
      {"/a/b/", "b", "/a", "", "/a/b"},
      {"/", "", "/", "", "/"},
      {"", "", ".", "", "."},
      {"file", "file", ".", "", "file"},
      {".bashrc", ".bashrc", ".", "", ".bashrc"},
      {"a/archive.tar.gz", "archive.tar.gz", "a", ".gz", "a/archive.tar.gz"},
      {"name.", "name.", ".", ".", "name."},
      {"//a//b//", "b", "//a", "", "/a/b"},
      {"/a/./b/../../..", "..", "/a/./b/../..", "", "/"},
      {"../x/../../y", "y", "../x/../..", "", "../../y"},
      {"a/..", "..", "a", "", "."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(paths::basename(r.path), r.base);
    EXPECT_EQ(paths::dirname(r.path), r.dir);
    EXPECT_EQ(paths::extname(r.path), r.ext);
    EXPECT_EQ(paths::normalize(r.path), r.normal);
  }
  EXPECT_EQ(paths::basename("/a/c.txt", ".txt"), "c");
  EXPECT_EQ(paths::basename("/a/.txt", ".txt"), ".txt");  // never strips to nothing
  EXPECT_TRUE(paths::is_absolute("/x"));
  EXPECT_FALSE(paths::is_absolute("x/y"));
  EXPECT_FALSE(paths::is_absolute(""));
}

TEST(PathText, JoinAndResolve) {
  // The parts are joined with slashes, the empty one is skipped, and the result is normalized:
  // "/a/b/../c/d" becomes "/a/c/d".
  EXPECT_EQ(paths::join({"/a", "b/", "../c", "", "d"}), "/a/c/d");
  EXPECT_EQ(paths::join({}), ".");
  EXPECT_EQ(paths::join({"a", "/b"}), "a/b");  // joining is text: an absolute part is not a restart
  EXPECT_EQ(paths::resolve({"a", "b"}, "/cwd"), "/cwd/a/b");
  // Unlike join, resolve starts again at the last absolute part, so "/x" is dropped; the working
  // folder counts only when no part is absolute.
  EXPECT_EQ(paths::resolve({"/x", "/y", "z"}, "/cwd"), "/y/z");
  EXPECT_EQ(paths::resolve({"/x", "../../.."}, "/cwd"), "/");
  EXPECT_EQ(paths::resolve({}, "/cwd"), "/cwd");
}

// Where a page's path leads beneath a folder, from the text alone.
TEST(PathText, Beneath) {
  struct row {
    std::string root, path;
    // No value when the path ends up outside the root; otherwise the rest below it, with "." for
    // the root itself.
    std::optional<std::string> want;
  };
  // What counts is where the path ends, not its way there: "../app/icon.png" leaves "/d/app" and
  // comes back, so it is accepted, while "a/../../app2/x" ends in "/d/app2" and is refused
  // although the names begin alike.
  const std::vector<row> rows = {
      {"/d/app", "icon.png", "icon.png"},
      {"/d/app", "./x//y/./z", "x/y/z"},
      {"/d/app", "a/../icon.png", "icon.png"},
      {"/d/app", "../app/icon.png", "icon.png"},
      {"/d/app", "../other/x", std::nullopt},
      {"/d/app", "a/../../app2/x", std::nullopt},
      {"/d/app", "/d/app/x/y", "x/y"},
      {"/d/app", "/d/apple/x", std::nullopt},  // a longer name, not a folder inside
      {"/d/app", "/etc/passwd", std::nullopt},
      {"/d/app", "/d/app/../app/x", "x"},
      {"/d/app", "", "."},
      {"/d/app", "/d/app", "."},
      {"/d/app/", "x", "x"},
      {"/", "/etc", "etc"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.root + " + " + r.path);
    EXPECT_EQ(paths::beneath(r.root, r.path), r.want);
  }
}

TEST(PathDirectories, ByNumberAndName) {
  paths::user_dirs d;
  d.home = "/home/p";
  d.cache = "/home/p/.cache";
  d.config = "/home/p/.config";
  d.data = "/home/p/.local/share";
  d.temp = "/tmp";
  d.download = "/home/p/Downloads";
  d.audio = "/home/p/Music";
  using json = nlohmann::json;
  struct row {
    json id;
    std::string want;  // empty: an error
  };
  // The application's own folders are a user folder plus the identifier, and the log folder adds
  // "logs" below that. Names are taken in both spellings, as "appData" and "app_config" show. A
  // user folder left empty in d is an error, not an empty path.
  const std::vector<row> rows = {
      {1, "/home/p/Music"},
      {2, "/home/p/.cache"},
      {7, "/home/p/Downloads"},
      {"download", "/home/p/Downloads"},
      {12, "/tmp"},
      {"temp", "/tmp"},
      {14, "/home/p/.local/share/com.example.game"},
      {"appData", "/home/p/.local/share/com.example.game"},
      {"app_config", "/home/p/.config/com.example.game"},
      {16, "/home/p/.cache/com.example.game"},
      {17, "/home/p/.local/share/com.example.game/logs"},
      {21, "/home/p"},
      {"document", ""},  // the desktop names none here
      {11, ""},          // resources live inside the program
      {0, ""},
      {24, ""},
      {"nowhere", ""},
      {true, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id.dump());
    auto got = paths::base_directory(r.id, d, "com.example.game");
    if (r.want.empty()) {
      EXPECT_FALSE(got) << *got;
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, r.want);
    }
  }
  // Without an identifier the path would be the data folder that all applications share, so this
  // is an error. Folders such as fonts, which do not contain the identifier, are still found
  // without one below.
  EXPECT_FALSE(paths::base_directory("appData", d, ""));
  // Fonts and programs of the user's own, where the desktop has such folders.
  EXPECT_FALSE(paths::base_directory("font", d, "com.example.game"));
  EXPECT_FALSE(paths::base_directory(19, d, "com.example.game"));
  // Changes the d used above; the checks from here on depend on it.
  d.fonts = "/home/p/.local/share/fonts";
  d.executables = "/home/p/.local/bin";
  EXPECT_EQ(paths::base_directory("font", d, "").value_or("(error)"), "/home/p/.local/share/fonts");
  EXPECT_EQ(paths::base_directory(19, d, "").value_or("(error)"), "/home/p/.local/bin");
  // Where the desktop keeps local data apart (Windows), the local ones are there.
  d.local_data = "/home/p/.local/state";
  // While local_data was empty, the logs lay under the data folder; once it is set they move there
  // with the other local folders, and "appData" and number 4 stay where they were.
  for (const auto& [id, want] :
       std::vector<std::pair<json, std::string>>{{5, "/home/p/.local/state"},
                                                 {"appLocalData", "/home/p/.local/state/com.example.game"},
                                                 {"appData", "/home/p/.local/share/com.example.game"},
                                                 {"appLog", "/home/p/.local/state/com.example.game/logs"},
                                                 {4, "/home/p/.local/share"}}) {
    SCOPED_TRACE(id.dump());
    EXPECT_EQ(paths::base_directory(id, d, "com.example.game").value_or("(error)"), want);
  }
  // A number past the signed range is named as the page wrote it.
  for (const auto& id : {json(-3), json(18446744073709551615ull), json(9223372036854775809ull)}) {
    auto got = paths::base_directory(id, d, "com.example.game");
    ASSERT_FALSE(got);
    // The number has to be printed from the JSON value: read as a signed 64-bit integer,
    // 18446744073709551615 would show as -1.
    EXPECT_EQ(got.error().message, "no directory has the number " + id.dump());
  }
}

}  // namespace
