// WebKit's processes are started with our most-looked-up libraries preloaded, after the user's own.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helper_preload.hpp"

namespace {

using shell::detail::helper_preload;

TEST(HelperPreload, UsersEntriesFirstThenOursInOrder) {
  const std::vector<std::string_view> order = {"libflite.so.1", "libjsc.so.0", "libglib.so.0"};
  const std::vector<std::pair<std::string, std::string>> loaded = {
      {"libc.so.6", "/lib/libc.so.6"},
      {"libglib.so.0", "/lib/libglib.so.0"},
      {"libflite.so.1", "/usr/lib/libflite.so.1"},
      {"libodd.so", "/opt/a:b/libodd.so"},
  };
  struct row {
    const char* what;
    std::optional<std::string_view> user;
    std::vector<std::string_view> order;
    std::string want;
  };
  const row rows[] = {
      {"ours only, loaded ones in their order", std::nullopt, order,
       "/usr/lib/libflite.so.1:/lib/libglib.so.0"},
      {"an empty user value adds no separator", "", order, "/usr/lib/libflite.so.1:/lib/libglib.so.0"},
      {"the user's own come first", "/opt/hud/libhud.so", order,
       "/opt/hud/libhud.so:/usr/lib/libflite.so.1:/lib/libglib.so.0"},
      {"one the user names is not repeated", "/elsewhere/libglib.so.0 libhud.so", order,
       "/elsewhere/libglib.so.0 libhud.so:/usr/lib/libflite.so.1"},
      {"nothing of ours loaded", "libhud.so", {"libjsc.so.0"}, "libhud.so"},
      {"a path the list would split is left out",
       std::nullopt,
       {"libodd.so", "libglib.so.0"},
       "/lib/libglib.so.0"},
  };
  for (const auto& r : rows) EXPECT_EQ(helper_preload(r.user, r.order, loaded), r.want) << r.what;
}

// What we set for WebKit's processes reaches them, but a program we start gets what we were given:
// the old value back, or nothing where there was none, even after a second change.
TEST(HelperPreload, ProgramsGetTheEnvironmentWeWereGiven) {
  using shell::detail::environment_for_programs;
  using shell::detail::set_for_helpers;
  setenv("VLMR_TEST_GIVEN", "player's", 1);
  unsetenv("VLMR_TEST_UNSET");
  setenv("VLMR_TEST_OTHER", "left alone", 1);
  set_for_helpers("VLMR_TEST_GIVEN", "ours");
  set_for_helpers("VLMR_TEST_GIVEN", "ours again");
  set_for_helpers("VLMR_TEST_UNSET", "ours");
  EXPECT_STREQ(std::getenv("VLMR_TEST_GIVEN"), "ours again");
  EXPECT_STREQ(std::getenv("VLMR_TEST_UNSET"), "ours");

  char** env = environment_for_programs();
  EXPECT_STREQ(g_environ_getenv(env, "VLMR_TEST_GIVEN"), "player's");
  EXPECT_EQ(g_environ_getenv(env, "VLMR_TEST_UNSET"), nullptr);
  EXPECT_STREQ(g_environ_getenv(env, "VLMR_TEST_OTHER"), "left alone");
  g_strfreev(env);
}

}  // namespace
