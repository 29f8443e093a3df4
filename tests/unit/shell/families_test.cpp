// The shell's own families are the application's: the router finds each by its exact name, and
// what a page made through them belongs to its application and goes with it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bridge/call.hpp"
#include "core/app_state.hpp"
#include "families/builtin.hpp"

namespace {

namespace d = shell::detail;

std::shared_ptr<d::app_state> make_app() {
  auto app = std::make_shared<d::app_state>();
  app->ui_thread = std::this_thread::get_id();
  return app;
}

// One call of the game's page (document 1 of window main), routed as the bridge routes an allowed
// call, answered at once.
std::pair<bool, std::string> route(const std::shared_ptr<d::app_state>& app, const std::string& key,
                                   nlohmann::json args = nlohmann::json::object()) {
  std::pair<bool, std::string> answer{false, "<no answer>"};
  auto call = std::make_shared<d::call_state>();
  call->app = app;
  call->key = key;
  call->args = std::move(args);
  call->from = {"main", "main", "https://www.korvane.com/vlmr/client/main.php", false, false};
  call->document = 1;
  call->respond = [&](bool ok, std::string text) { answer = {ok, std::move(text)}; };
  d::route(std::move(call));
  return answer;
}

TEST(BuiltinFamilies, FoundByTheirExactNameOnly) {
  auto app = make_app();
  for (std::string name :
       {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"}) {
    SCOPED_TRACE(name);
    auto* found = d::families_of(*app).find(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), name);
    // The family itself answers: it knows no such command.
    auto key = "plugin:" + name + "|no_such_command";
    EXPECT_EQ(route(app, key), std::pair(false, "Command " + key + " not found"));
  }
  // Near misses, and names before the first and past the last in order.
  const std::string misses[] = {"Window",
                                "window ",
                                " window",
                                "windo",
                                "windows",
                                "",
                                "a",
                                "apps",
                                "webviews",
                                "zzz",
                                std::string("image\0", 6)};
  for (const auto& name : misses) {
    SCOPED_TRACE(name);
    EXPECT_EQ(d::families_of(*app).find(name), nullptr);
    EXPECT_EQ(route(app, "plugin:" + name + "|title"), std::pair(false, "plugin " + name + " not found"));
  }
}

TEST(BuiltinFamilies, EachApplicationHoldsItsOwnImages) {
  auto first = make_app(), second = make_app();
  const nlohmann::json pixel = {{"width", 1}, {"height", 1}, {"rgba", "AAAA/w=="}};
  auto made = route(first, "plugin:image|new", pixel);
  ASSERT_TRUE(made.first) << made.second;
  const auto rid = nlohmann::json::parse(made.second).get<std::uint32_t>();

  // The other application's page, in the same window and document, sees nothing under that number.
  EXPECT_EQ(route(second, "plugin:image|size", {{"rid", rid}}),
            std::pair(false, "no image has the id " + std::to_string(rid)));
  EXPECT_EQ(route(second, "plugin:resources|close", {{"rid", rid}}),
            std::pair(false, "no resource has the id " + std::to_string(rid)));
  EXPECT_EQ(d::families_of(*second).images().held_bytes(), 0u);
  EXPECT_EQ(route(first, "plugin:image|size", {{"rid", rid}}),
            std::pair(true, std::string(R"({"height":1,"width":1})")));

  // The pixels go with their application.
  std::weak_ptr<const shell::rgba_image> pixels = d::families_of(*first).images().held(rid, {"main", 1});
  ASSERT_FALSE(pixels.expired());
  first.reset();
  EXPECT_TRUE(pixels.expired());
}

}  // namespace
