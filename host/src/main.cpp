#include "lib.hpp"

#ifdef _WIN32
#include <windows.h>

// A GUI program: Windows enters it here, with no console. The program takes no options.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return vlmr::run();
}
#else
int main() {
  return vlmr::run();
}
#endif
