// What the client sets for WebKit's processes stays out of the programs it opens for the player.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "glib/helper_env.hpp"

namespace {

// What we set for WebKit's processes reaches them, but a program we start gets what we were given:
// the old value back, or nothing where there was none, even after a second change.
TEST(HelperEnv, ProgramsGetTheEnvironmentWeWereGiven) {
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
