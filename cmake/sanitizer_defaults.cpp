// Compiled into every program of a sanitized build (VLMR_SANITIZE): the sanitizers' settings,
// read before main, so that they hold however the program is started. Variables in the
// environment (ASAN_OPTIONS, ...) still come after these and win.

// The client's leak check is off (see the top-level CMakeLists.txt).
#if defined(VLMR_LEAK_CHECK) && !VLMR_LEAK_CHECK
#define VLMR_DETECT_LEAKS "detect_leaks=0"
#else
#define VLMR_DETECT_LEAKS "detect_leaks=1"
#endif

extern "C" {

// A report ends the program with exit code 1; a leak report likewise at exit. Leak stacks are
// unwound through frame pointers (see the suppressions); fast_unwind_on_malloc=0 in ASAN_OPTIONS
// gives a leak's whole stack. A library the player preloads (LD_PRELOAD, as a test does) may come
// before the sanitizer's runtime.
__attribute__((visibility("default"))) const char* __asan_default_options() {
  return VLMR_DETECT_LEAKS
      ":fast_unwind_on_malloc=1:verify_asan_link_order=0:strict_string_checks=1:check_initialization_order=1";
}

__attribute__((visibility("default"))) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

// Leaks inside system libraries, none of ours. A leak's stack is unwound through frame pointers,
// which the system's libraries lack: it names the function that allocated and stops there, so an
// entry matches only what the library itself allocated, never our code that it called.
__attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return
      // fontconfig's configuration and font sets, read once (by Pango's font-map thread) and kept
      // for the process's life.
      "leak:libfontconfig.so\n"
      // libdbus, used by GTK's accessibility bridge (AT-SPI) alone, for the accessibility bus's
      // address; our D-Bus code is GIO's.
      "leak:libdbus-1.so\n"
      // WebKit's own objects, allocated through WTF's allocator in JavaScriptCore's library: the
      // atom strings and the script context of WebKit's UI-process side, kept until exit.
      "leak:libjavascriptcoregtk-4.1.so\n";
}
}
