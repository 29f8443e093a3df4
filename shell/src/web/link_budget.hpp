#pragma once

// The links one application's pages may open with the desktop's handlers: a few handlers running
// at a time, and about the pace of a person clicking links (a short burst, then two a second).
// Beyond either, an opening is refused. UI thread only.

#include <chrono>

#include "shell/error.hpp"

namespace shell::detail {

class link_budget {
 public:
  link_budget();
  // Takes one opening, refused with the reason when none is left; `done` gives back its handler's
  // place when the handler ends (or did not start).
  result<void> take();
  void done();

 private:
  double tokens_;
  int running_ = 0;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace shell::detail
