// The packaging checks' program where vlmr.exe is left out: a GUI program built as vlmr.exe is,
// with its resources, that ends at once.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return 0;
}
