// Without the WebView2 Runtime there is no page to show: the player is told so in a dialog, with
// a button to Microsoft's download page, before the program ends. A line on stderr alone would
// show a player of a program without a console nothing.

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include "win32/backend.hpp"

namespace shell::detail {

namespace {

constexpr wchar_t download_page[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr int download_button = 100;
constexpr int quit_button = 101;

constexpr wchar_t instruction[] = L"缺少 Microsoft Edge WebView2 运行时";
constexpr wchar_t explanation[] =
    L"游戏的页面由 Microsoft Edge WebView2 运行时显示，但这台电脑上没有找到它，或者它的版本太旧。"
    L"请从微软的网站下载并安装它，然后再启动游戏。";

// Shows the dialog; true when the player asks for the download page. TaskDialogIndirect comes
// with Common Controls 6 (the program's manifest asks for it) and is looked up, so that without it
// the plain message box asks the same.
bool ask_to_download(const std::wstring& title, const std::wstring& details) {
  using task_dialog = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto show = controls ? reinterpret_cast<task_dialog>(
                             reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                       : nullptr;
  if (show) {
    const TASKDIALOG_BUTTON buttons[] = {{download_button, L"下载 WebView2 运行时"}, {quit_button, L"退出"}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = instruction;
    config.pszContent = explanation;
    config.pszExpandedInformation = details.empty() ? nullptr : details.c_str();
    config.pButtons = buttons;
    config.cButtons = 2;
    config.nDefaultButton = download_button;
    int pressed = 0;
    if (SUCCEEDED(show(&config, &pressed, nullptr, nullptr))) return pressed == download_button;
  }
  const std::wstring text =
      std::wstring(instruction) + L"\n\n" + explanation + L"\n\n点击“确定”打开下载页面。";
  return MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OKCANCEL | MB_ICONERROR | MB_SETFOREGROUND) ==
         IDOK;
}

}  // namespace

[[noreturn]] void refuse_without_runtime(app_state& s, const error& why) {
  const std::string& product = s.ctx.config.product_name;
  if (ask_to_download(widen(product.empty() ? std::string("WebView2") : product), widen(why.message)))
    ShellExecuteW(nullptr, L"open", download_page, nullptr, nullptr, SW_SHOWNORMAL);
  fatal(why.message);
}

}  // namespace shell::detail
