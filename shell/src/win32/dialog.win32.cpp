// Native dialogs on Win32: task dialogs for messages with our own button labels, the system's
// message box for a plain one, and the common item dialogs for files and folders. UI thread only.
//
// Each runs a modal loop of its own on the UI thread, as Windows' dialogs do: posted tasks,
// timers, hot keys, tray clicks and the webview's events go on meanwhile. A dialog asked for
// without waiting (open_message, open_file_chooser) starts from the loop's next turn, so the
// caller goes on at once; one opened while another is up runs inside the other's loop and must
// close before the one beneath can return. An exit ends every dialog's loop.

#include "win32/dialog.hpp"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "core/app_state.hpp"
#include "families/path_rules.hpp"
#include "platform/desktop.hpp"
#include "platform/services.hpp"
#include "win32/backend.hpp"
#include "win32/com_handler.hpp"
#include "win32/wide_text.hpp"

namespace shell::detail {

std::vector<file_type> file_types(const std::vector<file_options::filter>& filters) {
  std::vector<file_type> out;
  for (const auto& f : filters) {
    std::wstring pattern;
    for (const auto& ext : f.extensions) {
      auto wide = to_wide(ext);
      if (!wide || wide->empty() || wide->find(L';') != std::wstring::npos) continue;
      if (!pattern.empty()) pattern += L';';
      pattern += *wide == L"*" ? std::wstring(L"*.*") : L"*." + *wide;
    }
    if (pattern.empty()) continue;
    out.push_back({wide_or_empty(f.name), std::move(pattern)});
  }
  return out;
}

namespace {

using task_dialog_fn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Task dialogs are in version 6 of the common controls, which the program's manifest asks for;
// looked up when first needed, so that a system without them gets a clear refusal, not a program
// that cannot start.
task_dialog_fn find_task_dialog() {
  static const task_dialog_fn found = [] {
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    if (!controls) controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return controls ? reinterpret_cast<task_dialog_fn>(
                          reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                    : nullptr;
  }();
  return found;
}

PCWSTR task_icon(message_kind kind) {
  switch (kind) {
    case message_kind::warning:
      return TD_WARNING_ICON;
    case message_kind::error:
      return TD_ERROR_ICON;
    case message_kind::info:
      break;
  }
  return TD_INFORMATION_ICON;
}

UINT box_icon(message_kind kind) {
  switch (kind) {
    case message_kind::warning:
      return MB_ICONWARNING;
    case message_kind::error:
      return MB_ICONERROR;
    case message_kind::info:
      break;
  }
  return MB_ICONINFORMATION;
}

// A dialog with no owner in the middle of the screen the player is looking at (the pointer's), as
// the other platforms place it; Windows would leave it where its default puts it (a corner, for
// some).
void centre_on_screen(HWND dialog) {
  POINT cursor{};
  GetCursorPos(&cursor);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &info)) return;
  RECT r{};
  if (!GetWindowRect(dialog, &r)) return;
  const RECT& area = info.rcWork;
  const int x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
  const int y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

using win32::com_ptr;

result<std::string> item_path(IShellItem* item) {
  wchar_t* path = nullptr;
  HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(hr)) return fail("the chosen item is not a file of this computer");
  auto text = to_utf8(path);
  CoTaskMemFree(path);
  if (!text) return fail("the chosen path is not valid text");
  return *text;
}

std::unexpected<error> dialog_failed(std::string_view what, HRESULT hr) {
  return fail(std::string(what) + " (" + system_message(static_cast<unsigned long>(hr)) + ")");
}

class win32_dialogs final : public dialog_toolkit {
 public:
  explicit win32_dialogs(const app& a) : app_(a) {}
  ~win32_dialogs() override {
    close_all();
    *alive_ = false;
  }

  bool run_message(const message_dialog& d) override {
    const handle h = track();
    const bool ok = show_message(d, nullptr, h);
    open_.erase(h);
    return ok;
  }

  handle open_message(const message_dialog& d, std::string_view parent,
                      std::function<void(bool)> done) override {
    const handle h = track();
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    later(
        h,
        [this, h, d, parent = std::string(parent), answer](bool dismissed) {
          const bool ok = !dismissed && show_message(d, owner(parent), h);
          open_.erase(h);
          if (*answer) (*answer)(ok);
        },
        [answer] {
          if (*answer) (*answer)(false);
        });
    return h;
  }

  handle open_file_chooser(const file_options& o, bool save, std::string_view parent,
                           std::function<void(result<nlohmann::json>)> done) override {
    const handle h = track();
    auto answer = std::make_shared<std::function<void(result<nlohmann::json>)>>(std::move(done));
    later(
        h,
        [this, h, o, save, parent = std::string(parent), answer](bool dismissed) {
          result<nlohmann::json> chosen = nullptr;
          if (!dismissed) chosen = show_file_dialog(o, save, owner(parent), h);
          open_.erase(h);
          if (*answer) (*answer)(std::move(chosen));
        },
        [answer] {
          if (*answer) (*answer)(nullptr);
        });
    return h;
  }

  void close(handle h) override {
    auto it = open_.find(h);
    if (it == open_.end()) return;
    dismiss(it->second);
  }

  void close_all() override {
    for (auto& [h, d] : open_) dismiss(d);
  }

 private:
  struct shown {
    bool dismissed = false;
    HWND window = nullptr;           // a message dialog's, once it is up
    bool box = false;                // that window is a plain message box
    IFileDialog* chooser = nullptr;  // a file dialog's, while it is up
  };

  // What a task dialog's callback needs.
  struct task_context {
    win32_dialogs* self;
    handle h;
    bool centre;
  };

  handle track() {
    const handle h = next_handle_++;
    open_.emplace(h, shown{});
    return h;
  }

  // Runs `show` from the loop's next turn, told whether the dialog was dismissed before it came up.
  // When the loop has ended, or the toolkit gone, `gone` runs instead: every caller gets its
  // result.
  void later(handle h, std::function<void(bool)> show, std::function<void()> gone) {
    auto& state = *detail::app_state_of(app_);
    std::weak_ptr<bool> alive = alive_;
    auto steps = std::make_shared<std::pair<std::function<void(bool)>, std::function<void()>>>(
        std::move(show), std::move(gone));
    if (!platform::post_to_ui(state, [this, alive, h, steps] {
          if (!alive.lock()) return steps->second();
          auto it = open_.find(h);
          steps->first(it == open_.end() || it->second.dismissed);
        })) {
      open_.erase(h);
      steps->second();
    }
  }

  // As its close box would. A plain box has only its OK, which some systems' boxes need pressed;
  // the result is the dismissal's all the same.
  static void close_window(const shown& d) {
    if (!d.window) return;
    if (d.box)
      PostMessageW(d.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    else
      PostMessageW(d.window, WM_CLOSE, 0, 0);
  }

  static void dismiss(shown& d) {
    d.dismissed = true;
    close_window(d);
    if (d.chooser) d.chooser->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
  }

  HWND owner(const std::string& label) const {
    auto& state = *detail::app_state_of(app_);
    if (label.empty() || !state.native) return nullptr;
    auto* w = state.native->find(label);
    return w ? w->hwnd : nullptr;
  }

  static HRESULT CALLBACK on_task_event(HWND hwnd, UINT event, WPARAM, LPARAM, LONG_PTR data) {
    auto* ctx = reinterpret_cast<task_context*>(data);
    auto it = ctx->self->open_.find(ctx->h);
    if (event == TDN_CREATED) {
      if (ctx->centre) centre_on_screen(hwnd);
      if (it != ctx->self->open_.end()) {
        it->second.window = hwnd;
        if (it->second.dismissed) close_window(it->second);
      }
    } else if (event == TDN_DESTROYED && it != ctx->self->open_.end()) {
      it->second.window = nullptr;
    }
    return S_OK;
  }

  // A plain message box's window, caught as it is made, so that it can be dismissed.
  struct box_catch {
    win32_dialogs* self;
    handle h;
    HHOOK hook = nullptr;
  };
  static thread_local box_catch* catching;

  static LRESULT CALLBACK on_box_made(int code, WPARAM wparam, LPARAM lparam) {
    box_catch* c = catching;
    if (c && code == HCBT_ACTIVATE) {
      auto it = c->self->open_.find(c->h);
      if (it != c->self->open_.end() && !it->second.window) {
        it->second.window = reinterpret_cast<HWND>(wparam);
        it->second.box = true;
        if (it->second.dismissed) close_window(it->second);
      }
    }
    return CallNextHookEx(c ? c->hook : nullptr, code, wparam, lparam);
  }

  // Whether the dialog's result is the dismissal whatever was pressed: closed by us, or its loop
  // ended by the application's exit (which leaves the quit for the loops around it, and which some
  // systems end as if the default button were pressed).
  bool dismissed_or_quit(handle h) const {
    auto it = open_.find(h);
    if (it == open_.end() || it->second.dismissed) return true;
    MSG quit;
    return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
  }

  bool show_message(const message_dialog& d, HWND parent, handle h) {
    auto& state = *detail::app_state_of(app_);
    if (!state.running.load()) return false;
    const std::wstring title = wide_or_empty(d.title);
    const std::wstring message = wide_or_empty(d.message);
    int pressed = 0;

    if (!d.ok_label && !d.cancel_label) {
      // The system's own box, its own OK.
      box_catch c{this, h};
      box_catch* outer = catching;
      catching = &c;
      c.hook = SetWindowsHookExW(WH_CBT, on_box_made, nullptr, GetCurrentThreadId());
      pressed =
          MessageBoxW(parent, message.c_str(), title.c_str(), MB_OK | box_icon(d.kind) | MB_SETFOREGROUND);
      if (c.hook) UnhookWindowsHookEx(c.hook);
      catching = outer;
      return pressed == IDOK && !dismissed_or_quit(h);
    }

    auto task_dialog = find_task_dialog();
    if (!task_dialog) {
      say_once(
          "cannot show a dialog: this system's common controls have no task dialogs (version 6 is missing)");
      return false;
    }
    std::wstring ok_text = d.ok_label ? wide_or_empty(*d.ok_label) : std::wstring();
    std::wstring cancel_text = d.cancel_label ? wide_or_empty(*d.cancel_label) : std::wstring();
    // Left to right as on the other platforms: the cancelling button first, then the confirming one.
    std::vector<TASKDIALOG_BUTTON> buttons;
    if (d.cancel_label) buttons.push_back({dialog_cancel_id, cancel_text.c_str()});
    if (d.ok_label) buttons.push_back({dialog_ok_id, ok_text.c_str()});
    task_context ctx{this, h, parent == nullptr};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = parent;
    // Its close box (and, where the system lets it, Esc) cancels.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (parent ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
    if (!d.ok_label) config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = task_icon(d.kind);
    config.pszContent = message.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = d.ok_label ? dialog_ok_id : IDOK;
    config.pfCallback = on_task_event;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&ctx);
    HRESULT hr = task_dialog(&config, &pressed, nullptr, nullptr);
    if (FAILED(hr)) {
      say_once("cannot show a dialog (" + system_message(static_cast<unsigned long>(hr)) + ")");
      return false;
    }
    return pressed == (d.ok_label ? dialog_ok_id : IDOK) && !dismissed_or_quit(h);
  }

  result<nlohmann::json> show_file_dialog(const file_options& o, bool save, HWND parent, handle h) {
    com_ptr<IFileDialog> dialog;
    HRESULT hr = CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                  CLSCTX_INPROC_SERVER, save ? IID_IFileSaveDialog : IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.put()));
    if (FAILED(hr)) return dialog_failed("cannot make the file dialog", hr);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    if (save) options |= FOS_OVERWRITEPROMPT;
    if (!save && o.directory) options |= FOS_PICKFOLDERS;
    if (!save && o.multiple) options |= FOS_ALLOWMULTISELECT;
    if (!save && !o.directory) options |= FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
    dialog->SetOptions(options);
    if (o.title) dialog->SetTitle(wide_or_empty(*o.title).c_str());
    const auto types = file_types(o.filters);
    if (!types.empty() && !(o.directory && !save)) {
      std::vector<COMDLG_FILTERSPEC> specs;
      for (const auto& t : types) specs.push_back({t.name.c_str(), t.pattern.c_str()});
      dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    }
    if (o.default_path) apply_default_path(dialog.get(), *o.default_path, save);

    auto it = open_.find(h);
    if (it != open_.end()) {
      it->second.chooser = dialog.get();
      dialog.get()->AddRef();
    }
    hr = dialog->Show(parent);
    it = open_.find(h);
    if (it != open_.end() && it->second.chooser) {
      it->second.chooser->Release();
      it->second.chooser = nullptr;
    }
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return nullptr;
    if (FAILED(hr)) return dialog_failed("the file dialog failed", hr);
    if (dismissed_or_quit(h)) return nullptr;

    if (!save && o.multiple) {
      com_ptr<IShellItemArray> items;
      if (FAILED(hr = static_cast<IFileOpenDialog*>(dialog.get())->GetResults(items.put())))
        return dialog_failed("cannot read the chosen files", hr);
      DWORD count = 0;
      items->GetCount(&count);
      nlohmann::json paths = nlohmann::json::array();
      for (DWORD i = 0; i < count; ++i) {
        com_ptr<IShellItem> item;
        if (FAILED(items->GetItemAt(i, item.put()))) continue;
        auto path = item_path(item.get());
        if (!path) return std::unexpected(path.error());
        paths.push_back(std::move(*path));
      }
      if (paths.empty()) return nullptr;
      return paths;
    }
    com_ptr<IShellItem> item;
    if (FAILED(hr = dialog->GetResult(item.put()))) return dialog_failed("cannot read the chosen file", hr);
    auto path = item_path(item.get());
    if (!path) return std::unexpected(path.error());
    return *path;
  }

  // Starts in the folder of the path, and with its name where a name is given.
  static void apply_default_path(IFileDialog* dialog, const std::string& path, bool save) {
    const auto& rules = platform::platform_path_rules();
    auto wide = to_wide(path);
    if (!wide || path.find('\0') != std::string::npos) return;
    auto folder_of = [&](const std::wstring& where) {
      com_ptr<IShellItem> item;
      if (SUCCEEDED(SHCreateItemFromParsingName(where.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(item.put()))))
        dialog->SetFolder(item.get());
    };
    if (!rules.is_absolute(path)) {
      if (save) dialog->SetFileName(wide->c_str());
      return;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      folder_of(*wide);
      return;
    }
    if (auto dir = to_wide(rules.dirname(path))) folder_of(*dir);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (save || exists) dialog->SetFileName(wide_or_empty(rules.basename(path, "")).c_str());
  }

  static void say_once(const std::string& line) {
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

  app app_;
  std::map<handle, shown> open_;
  handle next_handle_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

thread_local win32_dialogs::box_catch* win32_dialogs::catching = nullptr;

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::unique_ptr<dialog_toolkit> make_dialog_toolkit(const app& a) {
  return std::make_unique<win32_dialogs>(a);
}

}  // namespace shell::platform
