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
using shell::win32::create_environment;
using shell::win32::find_installed_runtime;
using shell::win32::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using shell::win32::ICoreWebView2Environment;
using shell::win32::load_runtime_engine;
using shell::win32::to_string;

// Looked up on its own before anything is written, to tell whether cleaning up may delete the
// updater's whole key or just the client state.
constexpr wchar_t updater_key[] = L"SOFTWARE\\Microsoft\\EdgeUpdate";
constexpr wchar_t client_state_key[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// A registry root with the view flag that has to be added to the access mask of every open, create
// and delete; without it a 64-bit process would work on the 64-bit keys of HKLM.
struct hive {
  HKEY root;
  REGSAM view;
};
const hive machine{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const hive user{HKEY_CURRENT_USER, 0};

bool key_exists(hive h, const wchar_t* path) {
  HKEY key = nullptr;
  // Any failure to open counts as absent, a refused access included.
  if (RegOpenKeyExW(h.root, path, 0, KEY_READ | h.view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The key, and the updater's whole key if these cases made it.
void remove_key(hive h, bool with_updater) {
  if (!with_updater) {
    // The result is ignored, since a case may have registered nothing under this root.
    RegDeleteKeyExW(h.root, client_state_key, h.view, 0);
    return;
  }
  // RegDeleteTreeW takes no view flag, so the parent is opened in the right view first and the
  // tree is deleted relative to that handle.
  HKEY microsoft = nullptr;
  if (RegOpenKeyExW(h.root, L"SOFTWARE\\Microsoft", 0, KEY_ALL_ACCESS | h.view, &microsoft) != ERROR_SUCCESS)
    return;
  RegDeleteTreeW(microsoft, L"EdgeUpdate");
  RegCloseKey(microsoft);
}

void register_folder(hive h, const std::wstring& folder) {
  HKEY key = nullptr;
  // Creates the missing parents as well, or opens the key if it is there, so registering again
  // under the same root replaces the folder.
  ASSERT_EQ(RegCreateKeyExW(h.root, client_state_key, 0, nullptr, 0, KEY_SET_VALUE | h.view, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: an empty folder is written as 2 bytes.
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
    // Has to be noted before a case registers anything, because register_folder creates the
    // updater's key on the way.
    made_machine_updater_ = !key_exists(machine, updater_key);
    made_user_updater_ = !key_exists(user, updater_key);
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    // The process id keeps concurrent runs apart; a folder left behind under a reused id is
    // cleared before use.
    root_ = std::filesystem::path(temp) / ("vlmr-webview2-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // Set last: TearDown also runs after a skip or a failed assertion in SetUp, and must then
    // delete neither keys nor folders.
    cleanup_ = true;
  }

  void TearDown() override {
    if (!cleanup_) return;
    remove_key(machine, made_machine_updater_);
    remove_key(user, made_user_updater_);
    // The overload with an error code does not throw, so a file that cannot be deleted does not
    // fail the case.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  enum class engine { none, junk, stub, without_entry };

  // A version folder, with a file where the engine's DLL goes unless told otherwise: by default two bytes
  // that only look like a program; for the loading cases our stand-in engine, or a DLL of the system.
  std::wstring runtime_folder(const std::wstring& version, engine kind = engine::junk) {
    const auto folder = root_ / L"Application" / version;
    const auto dll = folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    // Made for engine::none too, so that case has the complete folder tree and lacks only the DLL.
    std::filesystem::create_directories(dll.parent_path());
    if (kind == engine::junk) std::ofstream(dll) << "MZ";
    if (kind == engine::stub) std::filesystem::copy_file(VLMR_ENGINE_STUB, dll);
    if (kind == engine::without_entry) {
      wchar_t system[MAX_PATH + 1];
      GetSystemDirectoryW(system, MAX_PATH + 1);
      // A DLL that every Windows system has and that loads properly, so the refusal can only come
      // from the missing entry. copy_file throws if the target exists, so a version folder can
      // take a copied DLL only once.
      std::filesystem::copy_file(std::filesystem::path(system) / L"version.dll", dll);
    }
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
  // 0x80070002 is the HRESULT form of ERROR_FILE_NOT_FOUND, Win32 error 2.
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
  // The machine's runtime wins although the user's is newer: 120 is taken over 131.
  register_folder(machine, runtime_folder(L"120.0.2210.91"));
  register_folder(user, runtime_folder(L"131.0.2903.146"));
  auto found = find_installed_runtime();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(to_string(found->version), "120.0.2210.91");

  // Replaces the machine's entry with one below the oldest version taken, 86.0.616.0. The search
  // must then go on to the user's 131 and not stop at the refusal.
  register_folder(machine, runtime_folder(L"85.0.564.70"));
  found = find_installed_runtime();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(to_string(found->version), "131.0.2903.146");
}

TEST_F(WebView2RuntimeLookup, ARuntimeOlderThanTheOldestTakenIsRefusedByName) {
  register_folder(user, runtime_folder(L"85.0.564.70"));
  const auto found = find_installed_runtime();
  ASSERT_FALSE(found);
  // Too old is reported differently from absent, and the message names both the version found and
  // the oldest one taken.
  EXPECT_EQ(kind_name(found.error().kind), "unavailable");
  EXPECT_NE(found.error().message.find("85.0.564.70"), std::string::npos) << found.error().message;
  EXPECT_NE(found.error().message.find("86.0.616.0"), std::string::npos) << found.error().message;
}

TEST_F(WebView2RuntimeLookup, ALeftoverKeyIsNoRuntime) {
  // What an uninstall or a broken update can leave: no engine, an empty value, a zero version, no version.
  for (const std::wstring& folder : {runtime_folder(L"131.0.2903.146", engine::none), std::wstring(),
                                     runtime_folder(L"0.0.0.0"), (root_ / L"Application").wstring()}) {
    // Each pass overwrites the value of the one before. The list was built before the first pass,
    // so the Application folder exists by then and is turned down for its name, which is no
    // version.
    register_folder(user, folder);
    const auto found = find_installed_runtime();
    ASSERT_FALSE(found) << std::filesystem::path(folder).string();
    // The zero version has a DLL in place and is below the oldest one taken, yet it counts as not
    // found, not as too old.
    EXPECT_EQ(kind_name(found.error().kind), "not found");
  }
}

// The completion handler as the client gives it: answered once, on the stack here.
struct environment_answer final : ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    // COM asks for a null out pointer along with a refusal, as set just above.
    return E_NOINTERFACE;
  }
  // The object lives on the stack and must not delete itself, so the counts are fixed and never
  // reach zero.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT code, ICoreWebView2Environment* environment) override {
    // Counted so that a missing or a second answer shows up in the test.
    ++calls;
    answer = code;
    // Kept without a reference of its own, so it must not be used once the engine may have
    // released the environment.
    result = environment;
    return S_OK;
  }

  int calls = 0;
  HRESULT answer = S_OK;
  ICoreWebView2Environment* result = nullptr;
};

TEST_F(WebView2RuntimeLookup, TheEnginesEntryIsCalledForAnInstalledRuntimeWithOurProfile) {
  register_folder(user, runtime_folder(L"131.0.2903.146", engine::stub));
  const auto runtime = find_installed_runtime();
  ASSERT_TRUE(runtime) << runtime.error().message;
  const auto engine = load_runtime_engine(*runtime);
  ASSERT_TRUE(engine) << engine.error().message;

  environment_answer handler;
  EXPECT_EQ(create_environment(*engine, L"C:\\profile", nullptr, &handler), S_OK);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(handler.answer, E_NOTIMPL);

  using calls_entry = int (*)(bool*, int*, const wchar_t**, IUnknown**);
  // The detour through void* avoids a direct cast between unrelated function pointer types, which
  // compilers warn about.
  const auto stub_calls = reinterpret_cast<calls_entry>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(engine->module), "StubCalls")));
  ASSERT_NE(stub_calls, nullptr);
  bool check_running_instance = false;
  int runtime_type = -1;
  const wchar_t* user_data_folder = nullptr;
  IUnknown* options = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(stub_calls(&check_running_instance, &runtime_type, &user_data_folder, &options), 1);
  EXPECT_TRUE(check_running_instance);
  EXPECT_EQ(runtime_type, 0);
  EXPECT_EQ(std::wstring(user_data_folder), L"C:\\profile");
  EXPECT_EQ(options, nullptr);
  // Unloaded only after the last look at user_data_folder, which may point into the module, and
  // before TearDown, since Windows does not delete a DLL that is still loaded.
  FreeLibrary(static_cast<HMODULE>(engine->module));
}

TEST_F(WebView2RuntimeLookup, AnEngineThatIsNoDllOrLacksTheEntryIsRefusedSayingWhich) {
  struct example {
    engine kind;
    std::string says;
  };
  for (const auto& [kind, says] :
       {example{engine::junk, "cannot be loaded"},
        example{engine::without_entry, "has no CreateWebViewEnvironmentWithOptionsInternal"}}) {
    // Drops the previous pass's client state but leaves the updater's key, which TearDown removes
    // if these cases made it.
    remove_key(user, false);
    // Each kind gets its own version folder, because the first pass leaves its junk DLL in the 146
    // one and copy_file would not overwrite it.
    register_folder(user, runtime_folder(kind == engine::junk ? L"131.0.2903.146" : L"131.0.2903.147", kind));
    const auto runtime = find_installed_runtime();
    // The lookup succeeds for both kinds: it does not try to load the engine, so a bad DLL is
    // noticed only in load_runtime_engine.
    ASSERT_TRUE(runtime) << runtime.error().message;
    const auto engine = load_runtime_engine(*runtime);
    ASSERT_FALSE(engine) << says;
    EXPECT_EQ(kind_name(engine.error().kind), "unavailable");
    EXPECT_NE(engine.error().message.find(says), std::string::npos) << engine.error().message;
  }
}

}  // namespace
