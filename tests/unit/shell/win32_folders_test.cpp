// The user's folders, the working directory and reading a file beneath a folder on Win32, run
// under wine in the build's prefix.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "families/path_rules.hpp"
#include "platform/desktop.hpp"

namespace d = shell::detail;
namespace platform = shell::platform;
namespace fs = std::filesystem;

namespace {

std::string utf8(const std::wstring& w) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The same folders through the older interface, which knows them by other numbers.
std::string csidl(int id) {
  wchar_t path[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path))) return "(none)";
  return utf8(path);
}

TEST(Win32Folders, TheUsersKnownFolders) {
  const auto dirs = platform::current_user_dirs();
  struct row {
    const char* what;
    const std::string& got;
    std::string want;
  };
  wchar_t temp[MAX_PATH + 1];
  std::wstring temp_path(temp, GetTempPathW(MAX_PATH + 1, temp));
  temp_path.pop_back();  // its trailing separator
  const std::vector<row> rows = {
      {"home", dirs.home, csidl(CSIDL_PROFILE)},
      {"documents", dirs.document, csidl(CSIDL_PERSONAL)},
      {"pictures", dirs.picture, csidl(CSIDL_MYPICTURES)},
      {"music", dirs.audio, csidl(CSIDL_MYMUSIC)},
      {"videos", dirs.video, csidl(CSIDL_MYVIDEO)},
      {"desktop", dirs.desktop, csidl(CSIDL_DESKTOPDIRECTORY)},
      {"templates", dirs.templates, csidl(CSIDL_TEMPLATES)},
      {"data", dirs.data, csidl(CSIDL_APPDATA)},
      {"config", dirs.config, csidl(CSIDL_APPDATA)},
      {"local data", dirs.local_data, csidl(CSIDL_LOCAL_APPDATA)},
      {"cache", dirs.cache, csidl(CSIDL_LOCAL_APPDATA)},
      {"temp", dirs.temp, utf8(temp_path)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.got, r.want);
    EXPECT_TRUE(d::paths::windows_rules().is_absolute(r.got)) << r.got;
  }
  // Downloads has no older number; it is one of the profile's folders.
  EXPECT_TRUE(d::paths::windows_rules().beneath(dirs.home, dirs.download)) << dirs.download;
  EXPECT_NE(dirs.data, dirs.local_data);
  // Windows has none.
  EXPECT_EQ(dirs.runtime, "");
  EXPECT_EQ(dirs.fonts, "");
  EXPECT_EQ(dirs.executables, "");
}

// A folder of the test's own, removed when done; its name is not ASCII, as a player's may not be.
struct scratch {
  fs::path root;
  scratch() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    root = fs::path(temp) / (L"vlmr 测试 " + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(root);
    fs::create_directories(root / L"图片");
    fs::create_directories(root / L"dir");
    write(L"a.txt", "hello");
    write(L"图片\\b.png", "pixels");
  }
  ~scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void write(const std::wstring& name, const std::string& bytes) const {
    std::ofstream out(root / name, std::ios::binary);
    out << bytes;
  }
  std::string text() const { return utf8(root.wstring()); }
};

TEST(Win32Folders, TheWorkingDirectoryInUtf8) {
  scratch s;
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW((s.root / L"图片").c_str()));
  const auto got = platform::current_directory();
  SetCurrentDirectoryW(before);
  EXPECT_EQ(got, s.text() + "\\图片");
}

TEST(Win32Folders, ReadsAFileBeneathAFolderAndNothingElse) {
  scratch s;
  using why = platform::beneath_failure;
  struct row {
    std::string relative;
    std::size_t max;
    std::string bytes;  // when read
    why failure = why::failed;
  };
  const std::vector<row> rows = {
      {"a.txt", 100, "hello"},
      {"图片\\b.png", 100, "pixels"},
      {"图片/b.png", 100, "pixels"},
      {".\\a.txt", 100, "hello"},
      {"a.txt", 5, "hello"},
      {"a.txt", 4, "", why::too_large},
      {"missing.txt", 100, "", why::missing},
      {"a.txt\\x", 100, "", why::missing},
      {"nowhere\\x", 100, "", why::missing},
      {"dir", 100, "", why::not_a_file},
      {"", 100, "", why::not_a_file},
      {"..\\a.txt", 100, "", why::leaves},
      {"图片\\..\\a.txt", 100, "", why::leaves},
      {"a.txt:hidden", 100, "", why::leaves},
      {"C:a.txt", 100, "", why::leaves},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.relative);
    auto got = platform::read_file_beneath(s.text(), r.relative, r.max);
    if (!r.bytes.empty()) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(std::string(got->begin(), got->end()), r.bytes);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(static_cast<int>(got.error().why), static_cast<int>(r.failure)) << got.error().message;
    }
  }
  // The folder itself named with the other separator and a trailing one.
  auto slashed = s.text() + "/";
  for (auto& c : slashed)
    if (c == '\\') c = '/';
  EXPECT_TRUE(platform::read_file_beneath(slashed, "a.txt", 100));
  EXPECT_FALSE(platform::read_file_beneath(s.text() + "\\nothing", "a.txt", 100));
}

TEST(Win32Folders, ALinkOnTheWayLeavesButTheFoldersOwnLinkIsFollowed) {
  scratch s;
  fs::create_directories(s.root / L"outside");
  s.write(L"outside\\secret.txt", "secret");
  fs::create_directories(s.root / L"inside");
  constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW((s.root / L"inside" / L"way").c_str(), (s.root / L"outside").c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged))
    GTEST_SKIP() << "this system makes no links here (error " << GetLastError() << ")";
  // Wine says it made one and makes nothing (and shows the build machine's own links as what
  // they lead to): this runs on Windows only.
  if (GetFileAttributesW((s.root / L"inside" / L"way").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system says it made a link and made none (wine)";
  ASSERT_TRUE(CreateSymbolicLinkW((s.root / L"inside" / L"file.txt").c_str(),
                                  (s.root / L"outside" / L"secret.txt").c_str(), unprivileged))
      << GetLastError();
  const auto inside = utf8((s.root / L"inside").wstring());
  for (const char* path : {"way\\secret.txt", "file.txt"}) {
    SCOPED_TRACE(path);
    auto got = platform::read_file_beneath(inside, path, 100);
    ASSERT_FALSE(got);
    EXPECT_EQ(static_cast<int>(got.error().why), static_cast<int>(platform::beneath_failure::leaves))
        << got.error().message;
  }
  // The folder's own path may hold links: read as where it leads.
  auto through = platform::read_file_beneath(inside + "\\way", "secret.txt", 100);
  ASSERT_TRUE(through) << through.error().message;
  EXPECT_EQ(std::string(through->begin(), through->end()), "secret");
}

// The private Xvfb the display suites run on is one 1024 x 768 screen at 96 dpi.
TEST(Win32MonitorsOnADisplay, TheScreenAndThePointerInPhysicalPixels) {
  d::app_state s;
  const auto all = platform::list_monitors(s);
  ASSERT_EQ(all.size(), 1u);
  const auto& m = all.front();
  EXPECT_EQ(m.position.x, 0);
  EXPECT_EQ(m.position.y, 0);
  EXPECT_EQ(m.size.width, 1024);
  EXPECT_EQ(m.size.height, 768);
  EXPECT_DOUBLE_EQ(m.scale_factor, 1.0);
  EXPECT_FALSE(m.name.empty());
  auto primary = platform::primary_monitor(s);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->name, m.name);
  auto at = platform::monitor_at(s, {1023, 767});
  ASSERT_TRUE(at);
  EXPECT_EQ(at->name, m.name);
  EXPECT_FALSE(platform::monitor_at(s, {1024, 10}));
  EXPECT_FALSE(platform::monitor_at(s, {-1, 10}));
  ASSERT_TRUE(SetCursorPos(300, 200));
  auto cursor = platform::cursor_position(s);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->x, 300);
  EXPECT_EQ(cursor->y, 200);
}

}  // namespace
