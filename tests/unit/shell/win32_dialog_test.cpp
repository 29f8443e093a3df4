// The Win32 dialogs, run under wine on a display: the task dialog's own labels and answers, the
// plain message box, dismissing each, the file dialog, and what goes on while one is open.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "families/dialog.hpp"
#include "platform/services.hpp"
#include "win32/dialog.hpp"
#include "win32/keys.hpp"

namespace d = shell::detail;
namespace platform = shell::platform;

namespace {

std::wstring text_of(HWND w) {
  wchar_t buffer[256];
  const int n = GetWindowTextW(w, buffer, 256);
  return std::wstring(buffer, n > 0 ? n : 0);
}

std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// The child control of a dialog with this id.
HWND control(HWND dialog, int id) {
  struct search {
    int id;
    HWND found = nullptr;
  } s{id};
  EnumChildWindows(
      dialog,
      [](HWND w, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<search*>(data);
        if (GetDlgCtrlID(w) != s->id) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Runs an application with no window whose setup step is `script`, on this thread; `script` gets
// the application and its dialog toolkit, and ends the run when done. A run that does not end
// within a generous bound fails.
void run_app(const std::function<void(d::app_state&, d::dialog_toolkit&)>& script) {
  auto s = std::make_shared<d::app_state>();
  std::unique_ptr<d::dialog_toolkit> toolkit;
  s->setup = [&](shell::app& a) -> shell::result<void> {
    toolkit = platform::make_dialog_toolkit(a);
    script(*s, *toolkit);
    return {};
  };
  auto guard = SetTimer(nullptr, 0, 30000, [](HWND, UINT, UINT_PTR, DWORD) {
    ADD_FAILURE() << "the run did not end";
    PostQuitMessage(9);
  });
  auto code = platform::run_loop(*s);
  KillTimer(nullptr, guard);
  toolkit.reset();
  ASSERT_TRUE(code) << code.error().message;
}

// Calls `fn` with the top-level window titled `title` once it is up: from the loop of whatever
// runs, a dialog's included.
void when_shown(const std::wstring& title, std::function<void(HWND)> fn) {
  struct wait {
    std::wstring title;
    std::function<void(HWND)> fn;
  };
  static std::vector<std::unique_ptr<wait>> waits;
  waits.push_back(std::make_unique<wait>(wait{title, std::move(fn)}));
  SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
    for (auto it = waits.begin(); it != waits.end(); ++it) {
      HWND w = FindWindowW(nullptr, (*it)->title.c_str());
      if (!w || !IsWindowVisible(w)) continue;
      auto fn = std::move((*it)->fn);
      waits.erase(it);
      KillTimer(nullptr, id);
      fn(w);
      return;
    }
  });
}

TEST(Win32DialogOnADisplay, MessageDialogsShowTheirLabelsAndAnswer) {
  using clicker = std::function<void(HWND)>;
  auto click = [](int id) -> clicker {
    return [id](HWND dialog) { PostMessageW(control(dialog, id), BM_CLICK, 0, 0); };
  };
  struct row {
    const char* what;
    std::optional<std::string> ok, cancel;
    clicker answer;
    bool want;
  };
  const std::vector<row> rows = {
      {"the confirming button", "关闭游戏", "最小化到系统托盘", click(d::dialog_ok_id), true},
      {"the other button", "关闭游戏", "最小化到系统托盘", click(d::dialog_cancel_id), false},
      {"the close box", "关闭游戏", "最小化到系统托盘",
       [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
      {"one own button", "知道了", std::nullopt, click(d::dialog_ok_id), true},
      {"the system's OK", std::nullopt, std::nullopt, click(IDOK), true},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string title = "请确认 " + std::to_string(++n);
    std::vector<std::wstring> labels;
    bool answered = false, got = !r.want;
    run_app([&](d::app_state& s, d::dialog_toolkit& dialogs) {
      when_shown(wide(title), [&](HWND dialog) {
        for (int id : {d::dialog_ok_id, d::dialog_cancel_id})
          if (HWND b = control(dialog, id)) labels.push_back(text_of(b));
        r.answer(dialog);
      });
      got = dialogs.run_message(
          {.title = title, .message = "确认要关闭该游戏吗?", .ok_label = r.ok, .cancel_label = r.cancel});
      answered = true;
      platform::request_exit(s, 0);
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(got, r.want);
    std::vector<std::wstring> want_labels;
    if (r.ok) want_labels.push_back(wide(*r.ok));
    if (r.cancel) want_labels.push_back(wide(*r.cancel));
    EXPECT_EQ(labels, want_labels);
  }
}

TEST(Win32DialogOnADisplay, HotKeysPostedTasksAndTheExitGoOnWhileADialogIsOpen) {
  struct sink final : d::key_sink {
    int downs = 0;
    void key_down(const std::string&) override { ++downs; }
    void key_up(const std::string&) override {}
  } keys_heard;
  bool task_ran = false, got = true;
  int keys_during = -1;
  run_app([&](d::app_state& s, d::dialog_toolkit& dialogs) {
    auto made = d::win32_hot_keys::make(keys_heard, [](UINT) { return true; });
    ASSERT_TRUE(made);
    std::shared_ptr<d::win32_hot_keys> keys = std::move(*made);
    keys->bind({{"f11", {0, "f11"}, "F11", ""}},
               [](std::vector<d::key_failure> f) { EXPECT_TRUE(f.empty()); });
    when_shown(L"请确认 键", [&, keys](HWND) {
      // A press of the game's key, as the system sends it, and a tray pick's work.
      PostMessageW(keys->window(), WM_HOTKEY, static_cast<WPARAM>(keys->id_of("f11")), 0);
      platform::post_to_ui(s, [&, keys] {
        task_ran = true;
        keys_during = keys_heard.downs;
        // The tray's quit: the dialog's loop ends, the dialog answers as dismissed.
        platform::request_exit(s, 0);
      });
    });
    got = dialogs.run_message(
        {.title = "请确认 键", .message = "?", .ok_label = "关闭游戏", .cancel_label = "最小化到系统托盘"});
  });
  EXPECT_TRUE(task_ran);
  EXPECT_EQ(keys_during, 1) << "the hot key did not act while the dialog was open";
  EXPECT_FALSE(got);
}

TEST(Win32DialogOnADisplay, DialogsOpenedWithoutWaitingAnswerOnceWhenDismissed) {
  std::vector<std::string> answers;
  bool returned_first = false;
  auto done = [&](const char* what) {
    return [&answers, what](bool ok) { answers.push_back(std::string(what) + (ok ? " ok" : " no")); };
  };
  run_app([&](d::app_state& s, d::dialog_toolkit& dialogs) {
    // Dismissed before it comes up: answered, never shown.
    auto early = dialogs.open_message({.title = "早", .message = "x", .ok_label = "好", .cancel_label = "不"},
                                      "", done("early"));
    dialogs.close(early);
    // Dismissed while up: a task dialog, a plain box, a file dialog.
    auto task = dialogs.open_message(
        {.title = "任务", .message = "x", .ok_label = "好", .cancel_label = "不"}, "", done("task"));
    returned_first = answers.empty();
    when_shown(L"任务", [&, task](HWND) {
      dialogs.close(task);
      auto box = dialogs.open_message(
          {.title = "盒子", .message = "x", .ok_label = std::nullopt, .cancel_label = std::nullopt}, "",
          done("box"));
      when_shown(L"盒子", [&, box](HWND) {
        dialogs.close(box);
        d::file_options o;
        o.title = "选择文件 测试";
        o.filters = {{"图片", {"png", "jpg"}}};
        auto chooser = dialogs.open_file_chooser(o, false, "", [&](shell::result<nlohmann::json> chosen) {
          answers.push_back(chosen ? "chooser " + chosen->dump() : "chooser error " + chosen.error().message);
          platform::request_exit(s, 0);
        });
        when_shown(L"选择文件 测试", [&, chooser](HWND) {
          dialogs.close(chooser);
          dialogs.close(chooser);  // closed already: nothing
        });
      });
    });
  });
  EXPECT_TRUE(returned_first);
  EXPECT_EQ(answers, (std::vector<std::string>{"early no", "task no", "box no", "chooser null"}));
}

TEST(Win32Dialog, FileTypesAsTheFileDialogTakesThem) {
  const auto types =
      d::file_types({{"图片", {"png", "JPG"}}, {"全部", {"*"}}, {"bad", {"a;b"}}, {"mixed", {"x;", "txt"}}});
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0].name, L"图片");
  EXPECT_EQ(types[0].pattern, L"*.png;*.JPG");
  EXPECT_EQ(types[1].pattern, L"*.*");
  EXPECT_EQ(types[2].name, L"mixed");
  EXPECT_EQ(types[2].pattern, L"*.txt");
}

}  // namespace
