// The notification area on Win32, run for real under wine: icons added, changed and removed (as the
// shell answers for them), their pictures, the model's menus, clicks and picks (also while a modal
// dialog waits), a taskbar that restarts, and notifications as balloons. The suites on a display
// run in wine's virtual desktop, whose taskbar has a notification area.

#include <windows.h>
// Needs windows.h first.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.hpp"
#include "menus/menu_model.hpp"
#include "menus/menu_service.hpp"
#include "menus/tray_host.hpp"
#include "platform/menus.hpp"
#include "platform/services.hpp"
#include "shell/menu.hpp"
#include "shell/tray.hpp"
#include "win32/tray.hpp"

namespace {

namespace d = shell::detail;
namespace platform = shell::platform;
namespace w = shell::win32;
using shell::menu_item_kind;

TEST(Win32Tray, TextIsCutToTheFieldAtAWholeCharacter) {
  struct text_case {
    const char* utf8;
    std::size_t units;
    std::wstring wide;
  } cases[] = {
      {"", 10, L""},
      {"tip", 0, L""},
      {"tip", 2, L"ti"},
      {"静音模式", 3, L"静音模"},
      {"a\xF0\x9F\x98\x80", 2, L"a"},  // U+1F600 is two units: not half of it
      {"a\xF0\x9F\x98\x80", 3, L"a\xD83D\xDE00"},
      {"a\xFF"
       "b",
       10,
       L"a\xFFFD"
       L"b"},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(w::fit_utf16(c.utf8, c.units), c.wide) << c.utf8 << " " << c.units;
  wchar_t field[4];
  w::copy_field(field, "toolong");
  EXPECT_EQ(std::wstring(field), L"too");
}

// Runs the thread's messages until `done`, as the UI thread's loop would.
void pump_until(const std::function<bool()>& done) {
  MSG msg;
  while (!done() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Runs the thread's messages up to one posted now: whatever was posted before it has been handled.
void settle() {
  constexpr UINT marker = WM_APP + 99;
  PostThreadMessageW(GetCurrentThreadId(), marker, 0, 0);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!msg.hwnd && msg.message == marker) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Whether the taskbar holds icon `id` of `hwnd`: it changes only an icon it has.
bool taskbar_has(HWND hwnd, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = id;
  data.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void report(HWND hwnd, UINT id, UINT event, int x = 0, int y = 0) {
  PostMessageW(hwnd, w::notify_callback, MAKEWPARAM(x, y), MAKELPARAM(event, id));
}

std::wstring item_text(HMENU menu, UINT position) {
  wchar_t text[64] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = text;
  info.cch = 63;
  GetMenuItemInfoW(menu, position, TRUE, &info);
  return text;
}

// What the menu shows, one line an entry: its text and marks, as GetMenuItemInfoW reads them back.
std::vector<std::wstring> read_menu(HMENU menu) {
  std::vector<std::wstring> lines;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      lines.push_back(L"---");
      continue;
    }
    std::wstring line = item_text(menu, static_cast<UINT>(i));
    if (info.fState & MFS_CHECKED) line += L" [x]";
    if (info.fState & MFS_DISABLED) line += L" (off)";
    if (info.hSubMenu)
      for (const auto& inner : read_menu(info.hSubMenu)) line += L" > " + inner;
    lines.push_back(line);
  }
  return lines;
}

class TrayOnADisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    s->ui_thread = std::this_thread::get_id();
    auto add = [&](const char* id, const char* text, menu_item_kind kind, bool enabled = true,
                   bool checked = false) {
      shell::menu_item_options o;
      o.id = id;
      o.text = text;
      o.kind = kind;
      o.enabled = enabled;
      o.checked = checked;
      ASSERT_TRUE(model->add_item(o));
    };
    add("mute", "静音模式", menu_item_kind::check, true, true);
    add("line", "", menu_item_kind::separator);
    add("off", "Save & quit", menu_item_kind::normal, false);
    add("inner", "里面", menu_item_kind::normal);
    add("more", "更多", menu_item_kind::submenu);
    ASSERT_TRUE(model->insert("more", "inner", 0));
    add("quit", "退出", menu_item_kind::normal);
    ASSERT_TRUE(model->add_menu("menu", {"mute", "line", "off", "more", "quit"}));
  }

  // An icon in the notification area whose clicks are logged; a right click opens its menu, as
  // the tray service has it open.
  std::unique_ptr<d::tray_host> make_icon(d::tray_hosts& hosts) {
    d::tray_host_events events;
    events.click = [this](shell::mouse_button button, shell::point at) {
      const char* name = button == shell::mouse_button::left    ? "left"
                         : button == shell::mouse_button::right ? "right"
                                                                : "middle";
      log.push_back(std::string(name) + " " + std::to_string(at.x) + "," + std::to_string(at.y));
      if (button == shell::mouse_button::right) icon->open_menu("menu", at);
    };
    events.pick = [this](const std::string& entry) { log.push_back("pick " + entry); };
    d::tray_look look;
    look.name = "vlmr.test-tray";
    look.title = "Game";
    look.tooltip = "静音模式的游戏";
    look.menu = "menu";
    auto host = hosts.make(d::tray_kind::preferred, look, std::move(events));
    return host;
  }

  std::shared_ptr<d::app_state> s = std::make_shared<d::app_state>();
  std::shared_ptr<d::menu_model> model = std::make_shared<d::menu_model>();
  std::vector<std::string> log;
  std::unique_ptr<d::tray_host> icon;
};

TEST_F(TrayOnADisplay, TheMenuShowsTheModelWithItsMarks) {
  auto built = w::built_menu::of(*model, "menu");
  ASSERT_TRUE(built);
  EXPECT_EQ(
      read_menu(built->menu()),
      (std::vector<std::wstring>{L"静音模式 [x]", L"---", L"Save && quit (off)", L"更多 > 里面", L"退出"}));
  // Commands name the entries they pick, in the order they are shown.
  EXPECT_EQ(built->entry(1), "mute");
  EXPECT_EQ(built->entry(3), "inner");
  EXPECT_EQ(built->entry(4), "quit");
  EXPECT_FALSE(built->entry(0));  // the menu closed without a pick
  EXPECT_FALSE(built->entry(5));
  EXPECT_FALSE(w::built_menu::of(*model, "quit"));  // an entry, not a menu
  EXPECT_FALSE(w::built_menu::of(*model, "absent"));

  ASSERT_TRUE(model->set_checked("mute", false));
  EXPECT_EQ(read_menu(w::built_menu::of(*model, "menu")->menu()).front(), L"静音模式");
}

TEST_F(TrayOnADisplay, PicturesAreTheBestFitOfTheSizesInTheirColours) {
  const int side = GetSystemMetrics(SM_CXSMICON);
  auto square = [](std::uint32_t n, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    shell::rgba_image image{.width = n, .height = n, .rgba = {}};
    for (std::uint32_t i = 0; i < n * n; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
  };
  // The icon's size and its first pixel as red, green, blue.
  auto read = [](HICON icon) {
    ICONINFO info{};
    EXPECT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<std::uint8_t> bgra(std::size_t(bm.bmWidth) * bm.bmHeight * 4);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, bgra.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    return std::vector<int>{bm.bmWidth, bgra[2], bgra[1], bgra[0]};
  };
  auto small = square(std::uint32_t(side) / 2, 10, 0, 0), exact = square(std::uint32_t(side), 20, 0, 0),
       twice = square(std::uint32_t(side) * 2, 30, 40, 50), big = square(std::uint32_t(side) * 4, 60, 0, 0);
  struct pick_case {
    std::vector<const shell::rgba_image*> images;
    std::vector<int> read;
  } cases[] = {
      {{&big, &small, &twice}, {side, 30, 40, 50}},  // the smallest at least the area's size, scaled
      {{&small, &exact, &big}, {side, 20, 0, 0}},
      {{&small}, {side / 2, 10, 0, 0}},  // nothing large enough: the largest there is
  };
  for (const auto& c : cases) EXPECT_EQ(read(w::notify_icon_of(c.images)), c.read);
  shell::rgba_image short_rows{.width = 4, .height = 4, .rgba = {1, 2, 3}};
  HICON fallback = w::notify_icon_of({&short_rows});  // the system's or the program's icon
  EXPECT_NE(fallback, nullptr);
  DestroyIcon(fallback);
}

TEST_F(TrayOnADisplay, IconsComeGoAndComeBackWithTheTaskbar) {
  auto hosts = platform::make_tray_hosts(*s, model, {});
  ASSERT_EQ(hosts->preferred(), d::tray_hosts::state::ready);
  EXPECT_FALSE(hosts->has_fallback());
  icon = make_icon(*hosts);
  ASSERT_TRUE(icon);
  HWND window = FindWindowW(w::notify_window_class, nullptr);
  ASSERT_TRUE(window);
  EXPECT_TRUE(taskbar_has(window, 1));
  EXPECT_TRUE(icon->shown());
  auto second = make_icon(*hosts);
  EXPECT_TRUE(taskbar_has(window, 2));
  second.reset();
  EXPECT_FALSE(taskbar_has(window, 2));

  // A taskbar that restarts has lost every icon, and says so to every top-level window.
  NOTIFYICONDATAW lost{};
  lost.cbSize = sizeof lost;
  lost.hWnd = window;
  lost.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &lost));
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(taskbar_has(window, 1));
  EXPECT_FALSE(taskbar_has(window, 2));  // a removed icon stays removed

  icon->set_tooltip(std::string(300, 'x'));  // cut to the field
  icon->set_icon(std::nullopt);
  icon->set_visible(false);
  EXPECT_FALSE(icon->shown());
  EXPECT_TRUE(taskbar_has(window, 1));  // hidden, not removed
  icon.reset();
  EXPECT_FALSE(taskbar_has(window, 1));
}

// While the menu is open, the next timer tick reads it and picks the `down`th entry that is not a
// separator (1 is the first; 0 closes the menu) as a player would with the keyboard.
struct menu_driver {
  static inline std::vector<std::wstring> seen;
  static inline int down = 0;
  static void start(int entry) {
    seen.clear();
    down = entry;
    SetTimer(nullptr, 0, 20, tick);
  }
  static void CALLBACK tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (!menu || !IsWindowVisible(menu)) return;
    KillTimer(nullptr, id);
    constexpr UINT get_hmenu = 0x01E1;  // MN_GETHMENU
    seen = read_menu(reinterpret_cast<HMENU>(SendMessageW(menu, get_hmenu, 0, 0)));
    for (int i = 0; i < down; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, down ? VK_RETURN : VK_ESCAPE, 0);
  }
};

TEST_F(TrayOnADisplay, ClicksAndPicksReachTheHandlers) {
  auto hosts = platform::make_tray_hosts(*s, model, {});
  icon = make_icon(*hosts);
  HWND window = FindWindowW(w::notify_window_class, nullptr);
  ASSERT_TRUE(window);

  report(window, 1, NIN_SELECT, 10, 20);
  report(window, 1, NIN_KEYSELECT, 11, 21);
  report(window, 1, WM_MBUTTONUP, 12, 22);
  report(window, 7, NIN_SELECT);    // no such icon
  report(window, 1, WM_MOUSEMOVE);  // not a click
  settle();
  EXPECT_EQ(log, (std::vector<std::string>{"left 10,20", "left 11,21", "middle 12,22"}));
  log.clear();

  menu_driver::start(4);  // 退出: the keys pass over the separator, not over the disabled entry
  report(window, 1, WM_CONTEXTMENU, 30, 40);
  pump_until([&] { return log.size() >= 2; });
  EXPECT_EQ(log, (std::vector<std::string>{"right 30,40", "pick quit"}));
  EXPECT_EQ(menu_driver::seen.front(), L"静音模式 [x]");
  log.clear();

  menu_driver::start(0);  // closed without a pick
  report(window, 1, WM_CONTEXTMENU, 30, 40);
  report(window, 1, NIN_SELECT, 1, 2);  // after the menu: the click that closed it, say
  pump_until([&] { return log.size() >= 2; });
  EXPECT_EQ(log, (std::vector<std::string>{"right 30,40", "left 1,2"}));
}

// The close confirmation is a modal dialog: its loop serves the tray as the main loop does, so the
// icon restores the game and its menu's 退出 ends it while the question waits, as on Linux.
TEST_F(TrayOnADisplay, TheTrayIsServedWhileAModalDialogWaits) {
  auto hosts = platform::make_tray_hosts(*s, model, {});
  icon = make_icon(*hosts);
  HWND window = FindWindowW(w::notify_window_class, nullptr);
  ASSERT_TRUE(window);
  static std::vector<std::string>* heard;
  static HWND tray_window;
  heard = &log;
  tray_window = window;
  // Once the dialog is up: a left click, then 退出 from the menu, then the dialog is answered.
  SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = FindWindowW(L"#32770", L"请确认");
    if (!dialog) return;
    if (heard->empty()) {
      report(tray_window, 1, NIN_SELECT, 5, 5);
      menu_driver::start(4);
      report(tray_window, 1, WM_CONTEXTMENU, 30, 40);
      return;
    }
    if (heard->size() < 3) return;
    KillTimer(nullptr, id);
    heard->push_back("dialog still open");
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  MessageBoxW(nullptr, L"关闭游戏？", L"请确认", MB_OKCANCEL);
  EXPECT_EQ(log, (std::vector<std::string>{"left 5,5", "right 30,40", "pick quit", "dialog still open"}));
}

// The same through the tray service on the UI thread's loop: while the close confirmation (a modal
// dialog) waits, the icon's left click reaches its handler, and 退出 from its menu ends the game,
// the dialog's loop with it.
TEST_F(TrayOnADisplay, TheServiceHearsTheTrayWhileTheCloseConfirmationWaits) {
  static std::vector<std::string>* heard;
  heard = &log;
  s->setup = [this](shell::app& a) -> shell::result<void> {
    std::vector<shell::menu_item> items;
    for (auto [id, text] : {std::pair{"mute", "静音模式"}, {"quit", "退出"}}) {
      shell::menu_item_options o;
      o.id = id;
      o.text = text;
      o.kind = std::string_view(id) == "mute" ? menu_item_kind::check : menu_item_kind::normal;
      auto item = shell::menu_item::create(a, o);
      if (!item) return std::unexpected(item.error());
      items.push_back(*item);
    }
    auto menu = shell::menu::create(a, shell::menu_options{.id = "menu", .items = std::move(items)});
    if (!menu) return std::unexpected(menu.error());
    shell::tray_icon_options o;
    o.id = "tray";
    o.menu = "menu";
    o.menu_on_left_click = false;
    o.on_icon_event = [](const shell::tray_icon&, const shell::tray_icon_event& e) {
      if (e.button == shell::mouse_button::left && e.state == shell::button_state::up)
        heard->push_back(FindWindowW(L"#32770", L"请确认") ? "restored during the dialog" : "restored");
    };
    o.on_menu_event = [](const shell::app& owner, const shell::menu_event& e) {
      heard->push_back("picked " + e.id);
      if (e.id == "quit") owner.exit(0);
    };
    auto icon = shell::tray_icon::create(a, std::move(o));
    if (!icon) return std::unexpected(icon.error());
    a.post([] {
      SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        if (!FindWindowW(L"#32770", L"请确认")) return;
        KillTimer(nullptr, id);
        HWND tray = FindWindowW(w::notify_window_class, nullptr);
        report(tray, 1, NIN_SELECT, 5, 5);
        menu_driver::start(2);
        report(tray, 1, WM_CONTEXTMENU, 30, 40);
      });
      // Returns only when the loop's end ends it: the test answers nothing.
      MessageBoxW(nullptr, L"关闭游戏？", L"请确认", MB_OKCANCEL);
      heard->push_back("dialog ended");
    });
    return {};
  };
  auto code = shell::platform::run_loop(*s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"restored during the dialog", "picked quit", "dialog ended"}));
  EXPECT_EQ(menu_driver::seen, (std::vector<std::wstring>{L"静音模式", L"退出"}));
}

// A page's popup opens once its call has returned, and its pick goes to the page's handler.
TEST_F(TrayOnADisplay, APagesPopupOpensAfterItsCallAndReportsItsPick) {
  auto& m = d::menus_of(*s);
  for (const char* id : {"copy", "paste"}) {
    shell::menu_item_options o;
    o.id = id;
    o.text = id;
    ASSERT_TRUE(m.add_item(o));
  }
  ASSERT_TRUE(m.add_menu("page", {"copy", "paste"}));
  shell::app app = d::app_of(s);
  std::vector<std::string> picked;
  EXPECT_EQ(shell::platform::popup_page_menu(app, "absent", shell::point{1, 1}, {}).error().kind,
            shell::error_kind::not_found);

  menu_driver::start(2);
  auto popup = shell::platform::popup_page_menu(app, "page", shell::point{50, 60},
                                                [&](const std::string& entry) { picked.push_back(entry); });
  ASSERT_TRUE(popup) << popup.error().message;
  EXPECT_TRUE(picked.empty());  // nothing can be picked before the call has returned
  pump_until([&] { return !picked.empty(); });
  EXPECT_EQ(picked, std::vector<std::string>{"paste"});
  EXPECT_EQ(menu_driver::seen, (std::vector<std::wstring>{L"copy", L"paste"}));

  // Let go before it opens, it never does.
  auto dropped = shell::platform::popup_page_menu(
      app, "page", std::nullopt, [&](const std::string& entry) { picked.push_back("late " + entry); });
  ASSERT_TRUE(dropped);
  dropped->reset();
  settle();
  EXPECT_EQ(picked.size(), 1u);

  // The icon a menu entry shows: a PNG of at most 32 pixels a side.
  shell::rgba_image big{.width = 64, .height = 32, .rgba = std::vector<std::uint8_t>(64 * 32 * 4, 200)};
  auto png = shell::platform::menu_icon_png(big);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ((png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), 32);  // IHDR's width
  EXPECT_EQ((png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), 16);
}

TEST_F(TrayOnADisplay, NotificationsShowAsBalloonsAndTellHowTheyEnded) {
  std::vector<std::string> heard;
  d::notification_bus::events on;
  on.closed = [&](std::uint32_t id) { heard.push_back("closed " + std::to_string(id)); };
  on.action = [&](std::uint32_t id, const std::string& action) {
    heard.push_back("action " + std::to_string(id) + " " + action);
  };
  auto bus = platform::make_notification_bus("Game", "vlmr.test", on);
  std::vector<std::uint32_t> ids;
  auto send = [&](std::string title, std::string body) {
    const auto before = ids.size();
    bus->send({std::move(title), std::move(body), ""}, [&](shell::result<std::uint32_t> id) {
      ASSERT_TRUE(id) << id.error().message;
      ids.push_back(*id);
    });
    EXPECT_EQ(ids.size(), before);  // answered from the loop, as a server answers
    settle();
    EXPECT_EQ(ids.size(), before + 1);
    return ids.empty() ? 0u : ids.back();
  };

  const auto first = send("新消息", "正文");
  HWND window = FindWindowW(w::notify_window_class, nullptr);
  ASSERT_TRUE(window);
  EXPECT_TRUE(taskbar_has(window, first));
  report(window, first, NIN_BALLOONUSERCLICK);
  settle();
  EXPECT_EQ(heard, (std::vector<std::string>{"action " + std::to_string(first) + " default",
                                             "closed " + std::to_string(first)}));
  EXPECT_FALSE(taskbar_has(window, first));  // its icon goes with it
  heard.clear();

  // A new one replaces the one showing; a late word of the old balloon is nobody's.
  const auto second = send("", "一");
  const auto third = send("标题", "");
  EXPECT_NE(second, third);
  settle();
  EXPECT_EQ(heard, std::vector<std::string>{"closed " + std::to_string(second)});
  EXPECT_FALSE(taskbar_has(window, second));
  EXPECT_TRUE(taskbar_has(window, third));
  report(window, second, NIN_BALLOONTIMEOUT);
  bus->close(second);
  bus->close(third);
  settle();
  EXPECT_EQ(heard, (std::vector<std::string>{"closed " + std::to_string(second),
                                             "closed " + std::to_string(third)}));
  heard.clear();

  const auto fourth = send("标题", "正文");
  report(window, fourth, NIN_BALLOONTIMEOUT);
  settle();
  EXPECT_EQ(heard, std::vector<std::string>{"closed " + std::to_string(fourth)});

  bus->stop();
  bool refused = false;
  bus->send({"t", "b", ""}, [&](shell::result<std::uint32_t> id) { refused = !id; });
  EXPECT_TRUE(refused);
}

}  // namespace
