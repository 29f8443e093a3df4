// The per-document table of what pages make: caps count per document, and everything a document
// made is released when it ends, also what a worker registers after that. What pages make is their
// application's: two in one process share nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/documents.hpp"
#include "core/app_state.hpp"
#include "families/builtin.hpp"

namespace {

using shell::detail::document_ref;
using shell::detail::document_table;
using shell::detail::page_thing;

TEST(DocumentTable, CapsCountPerDocumentAndEndReleasesEverything) {
  document_table table;
  const document_ref page{"main", 7}, reloaded{"main", 9}, other{"side", 8};
  std::vector<std::string> released;
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(
        table.add(page, page_thing::tray_icon, [&, i] { released.push_back("tray" + std::to_string(i)); }));
  auto ninth = table.add(page, page_thing::tray_icon, [] {});
  ASSERT_FALSE(ninth);
  EXPECT_NE(ninth.error().message.find("8 tray icons"), std::string::npos) << ninth.error().message;
  EXPECT_FALSE(table.room(page, page_thing::tray_icon));
  // Other kinds and other documents have room of their own.
  EXPECT_TRUE(table.room(page, page_thing::menu, 64));
  EXPECT_FALSE(table.room(page, page_thing::menu, 65));
  EXPECT_TRUE(table.add(other, page_thing::tray_icon, [&] { released.push_back("other"); }));
  auto key = table.add(page, page_thing::hot_key, [&] { released.push_back("key"); });
  ASSERT_TRUE(key);

  table.end(page);
  // Newest first; the other window's document keeps its icon.
  std::vector<std::string> expected{"key"};
  for (int i = 7; i >= 0; --i) expected.push_back("tray" + std::to_string(i));
  EXPECT_EQ(released, expected);
  EXPECT_EQ(table.count(page, page_thing::tray_icon), 0u);
  EXPECT_EQ(table.count(other, page_thing::tray_icon), 1u);
  EXPECT_FALSE(table.forget(*key));  // released with its document

  // A late add for the ended document (a decode finishing after a reload) is refused; the next
  // document of the window starts with whole caps.
  EXPECT_TRUE(table.ended(page));
  EXPECT_FALSE(table.add(page, page_thing::image, [] {}));
  EXPECT_FALSE(table.add(document_ref{"main", 0}, page_thing::image, [] {}));
  EXPECT_TRUE(table.room(reloaded, page_thing::tray_icon, 8));
  EXPECT_FALSE(table.ended(reloaded));
}

TEST(DocumentTable, ForgetDropsWithoutReleasingAndReleasesMayCallBack) {
  document_table table;
  const document_ref page{"main", 3}, next{"main", 4};
  int released = 0;
  auto image = table.add(page, page_thing::image, [&] { ++released; });
  ASSERT_TRUE(image);
  EXPECT_TRUE(table.forget(*image));
  EXPECT_FALSE(table.forget(*image));
  EXPECT_EQ(table.count(page, page_thing::image), 0u);
  // A release runs without the table's lock: it may forget or add things itself.
  auto first = table.add(page, page_thing::menu, [] {});
  ASSERT_TRUE(first);
  ASSERT_TRUE(table.add(page, page_thing::menu_item, [&] {
    ++released;
    table.forget(*first);
    EXPECT_TRUE(table.add(next, page_thing::menu, [] {}));
  }));
  table.end(page);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(table.count(next, page_thing::menu), 1u);
}

// One call of the game's page (document 7 of window main) to the family `name` of `app`, answered at
// once.
std::pair<bool, std::string> call(const std::shared_ptr<shell::detail::app_state>& app, std::string_view name,
                                  const std::string& command, nlohmann::json args) {
  std::pair<bool, std::string> answer{false, "<no answer>"};
  auto* family = shell::detail::families_of(*app).find(name);
  if (!family) return {false, "no family " + std::string(name)};
  auto c = std::make_shared<shell::detail::call_state>();
  c->app = app;
  c->key = "plugin:" + std::string(name) + "|" + command;
  c->command = command;
  c->args = std::move(args);
  c->from = {"main", "main", "https://www.korvane.com/vlmr/client/main.php", false, false};
  c->document = 7;
  c->respond = [&](bool ok, std::string text) { answer = {ok, std::move(text)}; };
  shell::invocation inv(c);
  EXPECT_TRUE(family->handle(inv));
  return answer;
}

TEST(PageThings, BelongToTheApplicationOfThePageThatMadeThem) {
  std::shared_ptr<shell::detail::app_state> apps[2];
  for (auto& a : apps) {
    a = std::make_shared<shell::detail::app_state>();
    a->ui_thread = std::this_thread::get_id();
  }
  auto made = call(apps[0], "menu", "new", {{"id", "m"}});
  ASSERT_TRUE(made.first) << made.second;
  auto rid = nlohmann::json::parse(made.second).at("rid").get<std::uint32_t>();

  // The same page of the other application holds nothing under that number, nor that name.
  EXPECT_EQ(call(apps[1], "resources", "close", {{"rid", rid}}),
            std::pair(false, "no resource has the id " + std::to_string(rid)));
  EXPECT_TRUE(call(apps[1], "menu", "new", {{"id", "m"}}).first);
  const document_ref page{"main", 7};
  for (auto& a : apps) EXPECT_EQ(a->documents.count(page, page_thing::menu), 1u);
  EXPECT_EQ(call(apps[0], "resources", "close", {{"rid", rid}}), std::pair(true, std::string("null")));
  EXPECT_EQ(apps[0]->documents.count(page, page_thing::menu), 0u);

  // Listeners too: each application numbers its own.
  for (auto& a : apps)
    EXPECT_EQ(call(a, "event", "listen", {{"event", "tick"}, {"handler", "__CHANNEL__:1"}}),
              std::pair(true, std::string("1")));
}

}  // namespace
