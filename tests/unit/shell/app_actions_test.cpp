// Application actions are checked before anything starts: a name the desktop's tools could not
// pass on, one given twice, or actions with no single instance to export them fail run() at once.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace {

struct actions_case {
  const char* what;
  std::vector<std::string> names;
  bool single_instance;
  const char* error;  // part of the error run() answers
};

class ActionRules : public ::testing::TestWithParam<actions_case> {};

TEST_P(ActionRules, RunRefusesBeforeStarting) {
  const auto& c = GetParam();
  shell::builder builder;
  if (c.single_instance) builder.single_instance([](shell::app&) {});
  int ran = 0;
  for (const auto& name : c.names) builder.action(name, [&ran](shell::app&) { ++ran; });
  auto result = builder.run(shell::context{});
  ASSERT_FALSE(result) << c.what;
  EXPECT_EQ(result.error().kind, shell::error_kind::invalid_argument);
  EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
  EXPECT_EQ(ran, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionRules,
    ::testing::Values(actions_case{"no single instance", {"boss-key"}, false, "single instance"},
                      actions_case{"a space", {"boss key"}, true, "\"boss key\" cannot name"},
                      actions_case{"empty", {""}, true, "\"\" cannot name"},
                      actions_case{"GLib's target syntax", {"boss-key::x"}, true, "cannot name"},
                      actions_case{"not ASCII", {"老板键"}, true, "cannot name"},
                      actions_case{"twice", {"boss-key", "full-screen", "boss-key"}, true, "given twice"}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
