// Finding the runtime through the registry, against keys these cases write in the wine prefix of the
// build tree (and remove): the stable channel's client state under HKLM's 32-bit view and HKCU.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "win32/webview2_runtime.hpp"

namespace {

using shell::kind_name;
using shell::win32::find_installed_runtime;
using shell::win32::to_string;

constexpr wchar_t updater_key[] = L"SOFTWARE\\Microsoft\\EdgeUpdate";
constexpr wchar_t client_state_key[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct hive {
  HKEY root;
  REGSAM view;
};
const hive machine{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const hive user{HKEY_CURRENT_USER, 0};

bool key_exists(hive h, const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(h.root, path, 0, KEY_READ | h.view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The key, and the updater's whole key if these cases made it.
void remove_key(hive h, bool with_updater) {
  if (!with_updater) {
    RegDeleteKeyExW(h.root, client_state_key, h.view, 0);
    return;
  }
  HKEY microsoft = nullptr;
  if (RegOpenKeyExW(h.root, L"SOFTWARE\\Microsoft", 0, KEY_ALL_ACCESS | h.view, &microsoft) != ERROR_SUCCESS)
    return;
  RegDeleteTreeW(microsoft, L"EdgeUpdate");
  RegCloseKey(microsoft);
}

void register_folder(hive h, const std::wstring& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(h.root, client_state_key, 0, nullptr, 0, KEY_SET_VALUE | h.view, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Runtime folders of a made-up install, and the keys, gone when the case ends however it ends.
class WebView2RuntimeLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never touch a machine's real runtime: these cases run in a test prefix only.
    if (key_exists(machine, client_state_key) || key_exists(user, client_state_key))
      GTEST_SKIP() << "a WebView2 Runtime is registered here";
    made_machine_updater_ = !key_exists(machine, updater_key);
    made_user_updater_ = !key_exists(user, updater_key);
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    root_ = std::filesystem::path(temp) / ("vlmr-webview2-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    cleanup_ = true;
  }

  void TearDown() override {
    if (!cleanup_) return;
    remove_key(machine, made_machine_updater_);
    remove_key(user, made_user_updater_);
    std::filesystem::remove_all(root_);
  }

  // A version folder, with the engine's DLL in it unless told otherwise.
  std::wstring runtime_folder(const std::wstring& version, bool with_engine = true) {
    const auto folder = root_ / L"Application" / version;
    std::filesystem::create_directories(folder / L"EBWebView" / L"x64");
    if (with_engine) std::ofstream(folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll") << "MZ";
    return folder.wstring();
  }

  std::filesystem::path root_;
  bool cleanup_ = false;
  bool made_machine_updater_ = false;
  bool made_user_updater_ = false;
};

TEST_F(WebView2RuntimeLookup, NoneRegisteredIsNotFound) {
  const auto found = find_installed_runtime();
  ASSERT_FALSE(found);
  EXPECT_EQ(kind_name(found.error().kind), "not found");
  EXPECT_NE(found.error().message.find("0x80070002"), std::string::npos) << found.error().message;
}

TEST_F(WebView2RuntimeLookup, FindsThePerUserRuntimeAndItsEngine) {
  const auto folder = runtime_folder(L"131.0.2903.146");
  register_folder(user, folder);
  const auto found = find_installed_runtime();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->folder, folder);
  EXPECT_EQ(found->engine, folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(to_string(found->version), "131.0.2903.146");
}

TEST_F(WebView2RuntimeLookup, TheMachinesRuntimeComesFirstUnlessTooOld) {
  register_folder(machine, runtime_folder(L"120.0.2210.91"));
  register_folder(user, runtime_folder(L"131.0.2903.146"));
  auto found = find_installed_runtime();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(to_string(found->version), "120.0.2210.91");

  register_folder(machine, runtime_folder(L"85.0.564.70"));
  found = find_installed_runtime();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(to_string(found->version), "131.0.2903.146");
}

TEST_F(WebView2RuntimeLookup, ARuntimeOlderThanTheOldestTakenIsRefusedByName) {
  register_folder(user, runtime_folder(L"85.0.564.70"));
  const auto found = find_installed_runtime();
  ASSERT_FALSE(found);
  EXPECT_EQ(kind_name(found.error().kind), "unavailable");
  EXPECT_NE(found.error().message.find("85.0.564.70"), std::string::npos) << found.error().message;
  EXPECT_NE(found.error().message.find("86.0.616.0"), std::string::npos) << found.error().message;
}

TEST_F(WebView2RuntimeLookup, ALeftoverKeyIsNoRuntime) {
  // What an uninstall or a broken update can leave: no engine, an empty value, a zero version, no version.
  for (const std::wstring& folder : {runtime_folder(L"131.0.2903.146", false), std::wstring(),
                                     runtime_folder(L"0.0.0.0"), (root_ / L"Application").wstring()}) {
    register_folder(user, folder);
    const auto found = find_installed_runtime();
    ASSERT_FALSE(found) << std::filesystem::path(folder).string();
    EXPECT_EQ(kind_name(found.error().kind), "not found");
  }
}

}  // namespace
