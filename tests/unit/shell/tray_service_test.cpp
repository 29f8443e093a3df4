// The tray service's rules through fake trays: which host shows an icon as the desktop's trays
// come and go, what a pick or a click does and when the handlers hear of it, and the icons' ids.

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "menus/menu_service.hpp"
#include "menus/tray_host.hpp"
#include "shell/tray.hpp"

namespace {

namespace d = shell::detail;
using shell::menu_item_kind;
using state = d::tray_hosts::state;

using log_t = std::vector<std::string>;

struct fake_host final : d::tray_host {
  fake_host(std::string kind, log_t& log, const d::tray_look& look, d::tray_host_events events)
      : kind(std::move(kind)), log(log), look(look), events(std::move(events)) {
    log.push_back(this->kind + " made: " + look.name + " \"" + look.tooltip + "\"");
  }
  ~fake_host() override { log.push_back(kind + " gone"); }

  void set_icon(const std::optional<shell::rgba_image>& icon) override { look.icon = icon; }
  void set_tooltip(const std::string& tooltip) override { look.tooltip = tooltip; }
  void set_title(const std::string& title) override { look.title = title; }
  void set_menu(const std::optional<std::string>& menu) override { look.menu = menu; }
  void set_item_is_menu(bool on) override { look.item_is_menu = on; }
  void set_visible(bool on) override { look.visible = on; }
  bool shown() const override { return is_shown; }
  void open_menu(const std::string& menu_id, shell::point) override {
    log.push_back(kind + " opens " + menu_id);
  }
  void follow() override { log.push_back(kind + " follows"); }

  std::string kind;
  log_t& log;
  d::tray_look look;
  d::tray_host_events events;
  bool is_shown = false;
};

struct fake_trays final : d::tray_hosts {
  explicit fake_trays(log_t& log) : log(log) {}
  state preferred() const override { return now; }
  bool has_fallback() const override { return fallback; }
  std::string why_none() const override { return "no fake tray"; }
  std::unique_ptr<d::tray_host> make(d::tray_kind kind, const d::tray_look& look,
                                     d::tray_host_events events) override {
    auto host = std::make_unique<fake_host>(kind == d::tray_kind::preferred ? "sni" : "xembed", log, look,
                                            std::move(events));
    (kind == d::tray_kind::preferred ? sni : xembed) = host.get();
    return host;
  }

  log_t& log;
  state now = state::ready;
  bool fallback = true;
  std::function<void()> changed;
  fake_host* sni = nullptr;  // the last made of each kind
  fake_host* xembed = nullptr;
};

class TrayService : public ::testing::Test {
 protected:
  void SetUp() override {
    s->ui_thread = std::this_thread::get_id();
    s->running = true;
    s->ctx.config.identifier = "vlmr.test";
    s->ctx.config.product_name = "Game";
    auto& m = d::menus_of(*s);
    auto add = [&](const char* id, menu_item_kind kind, bool enabled = true) {
      shell::menu_item_options o;
      o.id = id;
      o.text = id;
      o.kind = kind;
      o.enabled = enabled;
      o.on_pick = [this, id = std::string(id)](const shell::app&, const shell::menu_event& e) {
        log.push_back("entry " + id + " hears " + e.id);
      };
      ASSERT_TRUE(m.add_item(o));
    };
    add("mute", menu_item_kind::check);
    add("quit", menu_item_kind::normal);
    add("off", menu_item_kind::normal, false);
    ASSERT_TRUE(m.add_menu("menu", {"mute", "quit", "off"}));
    ASSERT_TRUE(
        d::use_tray_hosts(*s, [this](std::shared_ptr<d::menu_model>, std::function<void()> on_change) {
          auto t = std::make_unique<fake_trays>(log);
          trays = t.get();
          trays->changed = std::move(on_change);
          return t;
        }));
  }
  void TearDown() override {
    d::close_trays(*s);
    s->running = false;
  }

  shell::result<shell::tray_icon> create(std::string id = "tray", bool menu_on_left = false) {
    shell::tray_icon_options o;
    o.id = std::move(id);
    o.tooltip = "tip";
    o.menu = "menu";
    o.menu_on_left_click = menu_on_left;
    o.on_menu_event = [this](const shell::app&, const shell::menu_event& e) {
      log.push_back("icon hears " + e.id);
    };
    o.on_icon_event = [this](const shell::tray_icon& icon, const shell::tray_icon_event& e) {
      log.push_back(icon.id() + (e.button == shell::mouse_button::left ? " left " : " right ") +
                    (e.state == shell::button_state::down ? "down" : "up"));
    };
    return shell::tray_icon::create(app, std::move(o));
  }

  // The next turns of the loop, where the handlers run.
  static void turn() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  log_t take() { return std::exchange(log, {}); }

  std::shared_ptr<d::app_state> s = std::make_shared<d::app_state>();
  shell::app app = shell::detail::app_of(s);
  log_t log;
  fake_trays* trays = nullptr;
};

TEST_F(TrayService, PicksFlipTheMarkNowAndReachTheEntryThenTheIconOnTheNextTurn) {
  struct pick_case {
    const char* entry;
    bool remove_icon_before_the_turn;
    bool mute_after;  // the mark, read at once after the pick
    log_t heard;
  } cases[] = {
      {"mute", false, true, {"entry mute hears mute", "icon hears mute"}},
      {"mute", false, false, {"entry mute hears mute", "icon hears mute"}},  // and back
      {"quit", false, false, {"entry quit hears quit", "icon hears quit"}},
      {"off", false, false, {}},                        // disabled: no menu could offer it
      {"absent", false, false, {}},                     // an entry gone since the menu opened
      {"mute", true, true, {"entry mute hears mute"}},  // the icon went meanwhile
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(create());
    take();
    trays->sni->events.pick(c.entry);
    EXPECT_EQ(d::menus_of(*s).find("mute")->checked, c.mute_after) << c.entry;
    EXPECT_EQ(log, log_t{}) << "before the turn: " << c.entry;
    if (c.remove_icon_before_the_turn) {
      ASSERT_TRUE(shell::tray_icon::remove(app, "tray"));
    }
    turn();
    auto heard = take();
    std::erase(heard, "sni gone");
    EXPECT_EQ(heard, c.heard) << c.entry;
    (void)shell::tray_icon::remove(app, "tray");
    take();
  }
}

TEST_F(TrayService, ClicksOpenTheMenuOfTheHostThatReportsThem) {
  trays->now = state::waiting;  // both hosts show the icon
  ASSERT_TRUE(create("game", false));
  auto& game = *trays->sni;
  ASSERT_TRUE(create("left", true));
  auto& left_sni = *trays->sni;
  auto& left_xembed = *trays->xembed;
  take();
  const shell::rect none{};

  left_sni.events.click(shell::mouse_button::left, {});  // a whole click: a press and a release
  EXPECT_EQ(take(), log_t{"sni opens menu"});
  turn();
  EXPECT_EQ(take(), (log_t{"left left down", "left left up"}));

  left_xembed.events.button(shell::mouse_button::right, shell::button_state::down, {}, none);
  left_xembed.events.button(shell::mouse_button::right, shell::button_state::up, {}, none);
  EXPECT_EQ(take(), log_t{"xembed opens menu"});  // at the press only
  turn();
  EXPECT_EQ(take(), (log_t{"left right down", "left right up"}));

  // The game's icon: a left click is the icon's alone, the right one opens the menu.
  game.events.click(shell::mouse_button::left, {});
  game.events.click(shell::mouse_button::right, {});
  EXPECT_EQ(take(), log_t{"sni opens menu"});
  turn();
  EXPECT_EQ(take(), (log_t{"game left down", "game left up", "game right down", "game right up"}));
  // Without a menu, no click opens one.
  ASSERT_TRUE(shell::tray_icon::get(app, "game")->set_menu(std::nullopt));
  EXPECT_FALSE(game.look.menu);
  game.events.click(shell::mouse_button::right, {});
  turn();
  EXPECT_EQ(take(), (log_t{"game right down", "game right up"}));
}

TEST_F(TrayService, TheFallbackShowsTheIconOnlyWhileThePreferredTrayHasNone) {
  struct host_case {
    state at_start;
    bool fallback;
    log_t made;  // empty: refused
  } cases[] = {
      {state::ready, true, {"sni made: vlmr.test-tray \"tip\"", "sni follows"}},
      {state::finding_out, true, {"sni made: vlmr.test-tray \"tip\"", "sni follows"}},
      {state::waiting,
       true,
       {"sni made: vlmr.test-tray \"tip\"", "sni follows", "xembed made: vlmr.test-tray \"tip\""}},
      {state::waiting, false, {"sni made: vlmr.test-tray \"tip\"", "sni follows"}},
      {state::none, true, {"xembed made: vlmr.test-tray \"tip\""}},
      {state::none, false, {}},
  };
  for (const auto& c : cases) {
    trays->now = c.at_start;
    trays->fallback = c.fallback;
    auto made = create();
    EXPECT_EQ(take(), c.made) << int(c.at_start) << c.fallback;
    if (c.made.empty()) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().kind, shell::error_kind::unavailable);
      EXPECT_EQ(made.error().message, "no tray host to take the icon: no fake tray");
      continue;
    }
    ASSERT_TRUE(made);
    ASSERT_TRUE(shell::tray_icon::remove(app, "tray"));
    take();
  }

  // The tray comes and goes: the fallback goes while it runs, and comes back with the look as it
  // is then; the preferred host follows each change, to register with the tray that came.
  trays->now = state::waiting;
  trays->fallback = true;
  auto icon = create();
  ASSERT_TRUE(icon);
  take();
  trays->now = state::ready;
  trays->changed();
  EXPECT_EQ(take(), (log_t{"sni follows", "xembed gone"}));
  ASSERT_TRUE(icon->set_tooltip("changed"));
  EXPECT_EQ(trays->sni->look.tooltip, "changed");
  trays->now = state::waiting;
  trays->changed();
  EXPECT_EQ(take(), (log_t{"sni follows", "xembed made: vlmr.test-tray \"changed\""}));
  trays->now = state::none;  // the bus went: the item stays for a bus that comes back
  trays->changed();
  EXPECT_EQ(take(), log_t{"sni follows"});

  EXPECT_EQ(icon->is_shown(), false);
  trays->xembed->is_shown = true;
  EXPECT_EQ(icon->is_shown(), true);
  ASSERT_TRUE(icon->set_visible(false));
  EXPECT_FALSE(trays->sni->look.visible);
  EXPECT_FALSE(trays->xembed->look.visible);
}

TEST_F(TrayService, IdsAreMadeUniqueAndAGoneIconIsNotFound) {
  ASSERT_TRUE(create("tray-icon-1"));
  auto fresh = create("");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->id(), "tray-icon-2");
  EXPECT_EQ(trays->sni->look.name, "vlmr.test-tray-icon-2");
  EXPECT_EQ(trays->sni->look.title, "Game");  // no title: the product's name

  auto twice = create("tray-icon-1");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, shell::error_kind::invalid_argument);
  shell::tray_icon_options no_menu;
  no_menu.menu = "quit";  // an entry, not a menu
  auto refused = shell::tray_icon::create(app, no_menu);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, shell::error_kind::not_found);
  EXPECT_FALSE(fresh->set_menu("absent"));
  EXPECT_EQ(trays->sni->look.menu, "menu");

  ASSERT_TRUE(shell::tray_icon::remove(app, "tray-icon-2"));
  EXPECT_FALSE(shell::tray_icon::get(app, "tray-icon-2"));
  EXPECT_EQ(fresh->set_tooltip("x").error().kind, shell::error_kind::not_found);
  EXPECT_EQ(shell::tray_icon::remove(app, "tray-icon-2").error().kind, shell::error_kind::not_found);

  // Closed with the application: the icons go, and no new one comes.
  d::close_trays(*s);
  EXPECT_EQ(take().back(), "sni gone");
  auto late = create("late");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, shell::error_kind::unavailable);
}

}  // namespace
