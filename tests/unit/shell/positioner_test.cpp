/*
 * Checks where a window is placed on a given monitor for a named position, such as a corner or the
 * centre. A table of cases runs through one parameterized test that compares both coordinates, and
 * a separate test covers a position that cannot be worked out from monitor and window alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/positioner.hpp"

namespace {

struct placement {
  // Has to be unique in the list and made of letters, digits and underscores, as GoogleTest builds
  // the test's name from it.
  const char* name;  // of the case in test names
  shell::position where;
  shell::monitor on;
  shell::size window;
  shell::point expected;
};

shell::monitor mon(int x, int y, int w, int h) {
  return shell::monitor{"", {x, y}, {w, h}, 1.0};
}

class Placement : public ::testing::TestWithParam<placement> {};

TEST_P(Placement, LandsWhereExpected) {
  const auto& c = GetParam();
  auto p = shell::compute_position(c.where, c.on, c.window);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, c.expected.x);
  EXPECT_EQ(p->y, c.expected.y);
}

using enum shell::position;
// Each size is halved before subtracting, which can differ from halving the difference: a height
// of 431 on 768 gives 384 - 215 = 169, not 337/2 = 168. The monitor's origin is added, so 1400
// wide on the second monitor starts at 1280 + 512 - 700 = 1092.
INSTANTIATE_TEST_SUITE_P(
    Positions, Placement,
    ::testing::Values(
        // Odd sizes round each half down: 1365/2 - 600/2 = 682 - 300.
        placement{"CentreRoundsHalvesDown", center, mon(0, 0, 1365, 768), {600, 430}, {382, 169}},
        placement{"CentreOddWindowRoundsDown", center, mon(0, 0, 1365, 768), {601, 431}, {382, 169}},
        // Centred on the monitor that holds the window, not the first one.
        placement{"CentreOnTheHoldingMonitor", center, mon(1280, 0, 1024, 768), {600, 430}, {1492, 169}},
        // A window larger than its monitor starts before the monitor's origin.
        placement{"LargerThanMonitorStartsBefore", center, mon(0, 0, 800, 600), {1001, 701}, {-100, -50}},
        placement{"LargerThanSecondMonitor", center, mon(1280, 0, 1024, 768), {1400, 900}, {1092, -66}},
        placement{"TopLeft", top_left, mon(10, 20, 800, 600), {100, 50}, {10, 20}},
        placement{"BottomRight", bottom_right, mon(0, 0, 800, 600), {100, 50}, {700, 550}},
        placement{"TopCentre", top_center, mon(0, 0, 801, 600), {100, 50}, {350, 0}},
        placement{"RightCentre", right_center, mon(0, 0, 800, 601), {100, 51}, {700, 275}}),
    [](const ::testing::TestParamInfo<placement>& info) { return std::string(info.param.name); });

TEST(Placement, TrayPositionsNeedTheTrayIcon) {
  auto p = shell::compute_position(tray_center, mon(0, 0, 800, 600), {100, 50});
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message.find("tray"), std::string::npos);
  EXPECT_EQ(p.error().kind, shell::error_kind::unavailable);
}

}  // namespace
