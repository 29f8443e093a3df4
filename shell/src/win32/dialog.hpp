#pragma once

// Pieces of the Win32 dialogs that tests read on their own.

#include <string>
#include <vector>

#include "families/dialog.hpp"

namespace shell::detail {

// The ids of our two buttons in a task dialog; its close box gives IDCANCEL (2).
inline constexpr int dialog_ok_id = 100;
inline constexpr int dialog_cancel_id = 101;

// The file types of a file dialog: each filter's name and its pattern ("*.png;*.jpg"), extensions
// that would change the pattern's meaning (";") left out, and filters left with none dropped.
struct file_type {
  std::wstring name;
  std::wstring pattern;
};
std::vector<file_type> file_types(const std::vector<file_options::filter>& filters);

}  // namespace shell::detail
