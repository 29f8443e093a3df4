// The tray's pieces that need no desktop: the menu model, the dbusmenu export on a private bus, the
// icon's pixel format, and the game's official-site address and mute flag.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.hpp"
#include "dbus/dbusmenu.hpp"
#include "dbus/sni.hpp"
#include "menus/menu_model.hpp"
#include "tray.hpp"

namespace {

using shell::menu_item_kind;
using shell::menu_item_options;
using shell::detail::menu_change;
using shell::detail::menu_model;

// The text is the id itself, so a label in a printed layout names its entry. `id` is moved from
// first, which is why the text is copied from `o.id`. Fields not set here keep their defaults, and
// the tests change them on the returned options before adding the entry.
menu_item_options entry(std::string id, menu_item_kind kind = menu_item_kind::normal) {
  menu_item_options o;
  o.id = std::move(id);
  o.text = o.id;
  o.kind = kind;
  return o;
}

// ---- menu model -------------------------------------------------------------------------------

TEST(MenuModel, CheckEntryFlipsItsMarkOnEachPickAndTellsObserversFirst) {
  menu_model m;
  ASSERT_TRUE(m.add_item(entry("mute", menu_item_kind::check)));
  ASSERT_TRUE(m.add_item(entry("quit")));
  std::vector<std::string> told;
  // Subscribed after the entries were added, so only picks are recorded. The observer looks the
  // mark up in the model at the moment it is told, so "mute:on" also proves that the flip was
  // already done by then.
  m.subscribe([&](const menu_change& c) { told.push_back(c.id + (m.find(c.id)->checked ? ":on" : ":off")); });

  ASSERT_TRUE(m.pick("mute"));
  EXPECT_TRUE(m.find("mute")->checked);
  ASSERT_TRUE(m.pick("mute"));
  EXPECT_FALSE(m.find("mute")->checked);
  ASSERT_TRUE(m.pick("quit"));  // a plain entry has no mark to flip
  // Two strings for three picks: picking "quit" succeeds but sends no change.
  EXPECT_EQ(told, (std::vector<std::string>{"mute:on", "mute:off"}));
}

TEST(MenuModel, RefusesPicksThatNoMenuCouldOffer) {
  menu_model m;
  auto off = entry("off");
  off.enabled = false;
  ASSERT_TRUE(m.add_item(off));
  ASSERT_TRUE(m.add_item(entry("line", menu_item_kind::separator)));
  ASSERT_TRUE(m.add_item(entry("more", menu_item_kind::submenu)));
  ASSERT_TRUE(m.add_menu("menu", {"off"}));
  // Each id is refused for a reason of its own: a disabled entry, a separator, a submenu, a menu
  // rather than an entry, and an id that was never added.
  for (const char* id : {"off", "line", "more", "menu", "absent"}) EXPECT_FALSE(m.pick(id)) << id;
}

TEST(MenuModel, IdsAreUniqueAndEntriesMustExist) {
  menu_model m;
  ASSERT_TRUE(m.add_item(entry("a")));
  EXPECT_FALSE(m.add_item(entry("a")));
  // Entries and menus share one set of ids, so a menu cannot take the id of an entry.
  EXPECT_FALSE(m.add_menu("a", {}));
  EXPECT_FALSE(m.add_menu("menu", {"a", "absent"}));
  // The refused add_menu above left nothing behind, although the first of its two ids was good.
  EXPECT_FALSE(m.find("menu"));
  // An empty id asks the model to make one up; the result carries the id it chose.
  auto fresh = m.add_item(entry(""));
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->empty());
  // Options that do not fit the kind.
  auto checked = entry("plain");
  // A mark belongs to check entries, and children to submenus; a normal entry with either is
  // refused rather than stripped of it.
  checked.checked = true;
  EXPECT_FALSE(m.add_item(checked));
  auto holder = entry("holder");
  holder.items = {"a"};
  EXPECT_FALSE(m.add_item(holder));
}

TEST(MenuModel, SubmenusCannotHoldThemselves) {
  menu_model m;
  ASSERT_TRUE(m.add_item(entry("outer", menu_item_kind::submenu)));
  auto inner = entry("inner", menu_item_kind::submenu);
  ASSERT_TRUE(m.add_item(inner));
  ASSERT_TRUE(m.insert("outer", "inner", 0));
  // "inner" already sits in "outer", so this would close a loop that a walk down the menu could
  // never leave. The next line tries the shortest loop, an entry inside itself.
  EXPECT_FALSE(m.insert("inner", "outer", 0));
  EXPECT_FALSE(m.insert("outer", "outer", 0));
  EXPECT_FALSE(m.insert("outer", "inner", 5));  // out of range
}

TEST(MenuModel, AnEntryHasOneParentAndMovesWhenAddedElsewhere) {
  menu_model m;
  ASSERT_TRUE(m.add_item(entry("a")));
  ASSERT_TRUE(m.add_item(entry("b")));
  ASSERT_TRUE(m.add_menu("one", {"a", "b"}));
  std::vector<std::string> layouts;
  // Recording starts after "one" was built, so the list checked at the end holds only what the
  // moves and forgets below cause.
  m.subscribe([&](const menu_change& c) {
    if (c.kind == menu_change::what::layout) layouts.push_back(c.id);
  });
  ASSERT_TRUE(m.add_menu("two", {"a"}));
  EXPECT_EQ(m.find("one")->children, std::vector<std::string>{"b"});
  EXPECT_EQ(m.find("a")->parent, "two");
  // "one" holds just "b" here, so position 1 is its end: the position may equal the number of
  // children. The move also empties "two", since an entry has a single parent.
  ASSERT_TRUE(m.insert("one", "a", 1));
  EXPECT_EQ(m.find("one")->children, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(m.find("two")->children.empty());
  ASSERT_TRUE(m.insert("one", "a", 0));  // within its own menu: only the place changes
  EXPECT_EQ(m.find("one")->children, (std::vector<std::string>{"a", "b"}));
  // The same entry twice in one list is refused before anything moves: "b" still has "one" as its
  // parent afterwards.
  EXPECT_FALSE(m.add_menu("three", {"b", "b"}));
  EXPECT_EQ(m.find("b")->parent, "one");

  // A forgotten entry leaves its menu; a forgotten menu leaves its entries unheld.
  ASSERT_TRUE(m.forget("a"));
  EXPECT_EQ(m.find("one")->children, std::vector<std::string>{"b"});
  ASSERT_TRUE(m.forget("one"));
  // An empty parent means the entry is held by no menu; the entry itself outlives the menu.
  EXPECT_EQ(m.find("b")->parent, "");
  // The comparison fixes the order and the repeats, so notices may not be merged. The refused
  // "three" does not appear in it.
  EXPECT_EQ(layouts, (std::vector<std::string>{"one", "two", "one", "one", "one", "a", "one"}));
  EXPECT_FALSE(m.forget("a"));
}

TEST(MenuModel, WalksStopAtTheirBudget) {
  menu_model m;
  // A chain of submenus deeper than a walk follows, and a menu wider than it visits.
  std::string below = "leaf";
  ASSERT_TRUE(m.add_item(entry(below)));
  // Builds the chain from the bottom up: sub0 holds the leaf, sub1 holds sub0, and so on to sub39,
  // which "deep" holds.
  for (int i = 0; i < 40; ++i) {
    auto sub = entry("sub" + std::to_string(i), menu_item_kind::submenu);
    sub.items = {below};
    ASSERT_TRUE(m.add_item(sub));
    below = sub.id;
  }
  ASSERT_TRUE(m.add_menu("deep", {below}));
  // sub39 is level 1 below "deep", so sub30 is level 10 and must be found, while sub20 at level 20
  // and the leaf at level 41 must not. The depth limit can therefore be changed only between 10
  // and 19 without touching this test.
  EXPECT_TRUE(m.find_below("deep", "sub30"));
  EXPECT_FALSE(m.find_below("deep", "sub20"));
  EXPECT_FALSE(m.find_below("deep", "leaf"));
  // Climbing takes 41 steps here, more than the walk down allows, so `within` must not share that
  // depth limit.
  EXPECT_TRUE(m.within("leaf", "deep"));  // parents up: one step per level

  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) {
    many.push_back("w" + std::to_string(i));
    ASSERT_TRUE(m.add_item(entry(many.back())));
  }
  ASSERT_TRUE(m.add_menu("wide", many));
  // w100 is the 101st child and must be within the budget; w4999 is the 5000th and must be past
  // it. Here the width runs out, not the depth, as every child is at level 1.
  EXPECT_TRUE(m.find_below("wide", "w100"));
  EXPECT_FALSE(m.find_below("wide", "w4999"));
}

// ---- dbusmenu on a private bus ------------------------------------------------------------------

class DbusMenu : public ::testing::Test {
 protected:
  // One bus daemon serves the whole suite. The tests stay apart because each opens connections of
  // its own on it.
  static void SetUpTestSuite() {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }

  void SetUp() override {
    GError* err = nullptr;
    // A new connection for each test, with its own unique name, so an object exported by an
    // earlier test cannot answer here.
    server = connect(&err);
    ASSERT_TRUE(server) << err->message;
  }
  void TearDown() override {
    // The exporter goes first, while the connection it was exported on is still open and
    // referenced.
    exporter.reset();
    g_dbus_connection_close_sync(server, nullptr, nullptr);
    g_object_unref(server);
  }

  static GDBusConnection* connect(GError** err) {
    // Opens a new connection on each call instead of the process's shared one, so server and host
    // are two separate peers. The message bus flag makes GIO register with the daemon, which hands
    // out the unique name that calls are addressed to. The caller owns the result and must close
    // and unref it.
    return g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, err);
  }

  // Exports the model's menu `root` at the path the host calls. Tests fill the model first and
  // then call this once, before as_host.
  void start(std::string root) {
    exporter = std::make_unique<shell::detail::dbusmenu_exporter>(model, [this](const std::string& id) {
      // Noted before the model is asked, so `picked` shows what the exporter passed on whether or
      // not the model accepts the pick.
      picked.push_back(id);
      (void)model->pick(id);
    });
    exporter->set_menu(std::move(root));
    ASSERT_TRUE(exporter->export_on(server, "/MenuBar"));
  }

  // Runs `calls` as a tray host would, from a thread of its own, while this thread serves them.
  // Signals the host receives meanwhile are collected as "name(args)".
  void as_host(const std::function<void(GDBusConnection*)>& calls) {
    // The host gets a connection of its own, so that calls and signals really cross the bus.
    GError* err = nullptr;
    GDBusConnection* host = connect(&err);
    ASSERT_TRUE(host) << err->message;
    GMainContext* context = g_main_context_new();
    // GIO delivers signals to the context that is thread-default at the time of subscribing. With
    // a private one pushed, they wait there instead of being dispatched by the serving loop below,
    // and it can be popped as soon as the subscription is made.
    g_main_context_push_thread_default(context);
    guint sub = g_dbus_connection_signal_subscribe(
        host, nullptr, "com.canonical.dbusmenu", nullptr, "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* args,
           gpointer self) {
          // FALSE leaves out type annotations, so expected strings read "(3, 0)" and not "(uint32
          // 3, 0)". The printed text is a new allocation and has to be freed.
          gchar* text = g_variant_print(args, FALSE);
          static_cast<DbusMenu*>(self)->signals.push_back(std::string(name) + text);
          g_free(text);
        },
        this, nullptr);
    g_main_context_pop_thread_default(context);
    std::atomic<bool> done{false};
    // The host's calls block until they are answered, and the answers come from the loop below.
    // Made on this thread, they would wait for themselves until they timed out.
    std::thread t([&] {
      calls(host);
      // A round trip after the calls: the reply comes after every signal the menu sent before it,
      // and those signals are queued on `context` by the time it arrives.
      GVariant* pong = g_dbus_connection_call_sync(host, g_dbus_connection_get_unique_name(server), "/",
                                                   "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (pong) g_variant_unref(pong);
      // Set before the wakeup: the loop may be asleep in a blocking iteration and tests `done`
      // only after it returns. The other way round, it could wake, see false and go back to sleep
      // with nothing left to wake it.
      done = true;
      g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    t.join();
    // The queued signals are dispatched only now, on this thread and after the join, so `signals`
    // needs no lock. The iteration does not block and returns false once the queue is empty.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_dbus_connection_signal_unsubscribe(host, sub);
    g_dbus_connection_close_sync(host, nullptr, nullptr);
    g_object_unref(host);
    g_main_context_unref(context);
  }

  // Calls the exported menu and returns the reply as text, or "error: " and the message if the
  // call failed, so tests can compare both as strings. `reply` is the expected type, and a reply
  // of another type counts as an error; null accepts any. `args` is a floating variant that the
  // call takes over.
  std::string call(GDBusConnection* host, const char* method, GVariant* args, const char* reply) {
    GError* err = nullptr;
    GVariant* v = g_dbus_connection_call_sync(
        host, g_dbus_connection_get_unique_name(server), "/MenuBar", "com.canonical.dbusmenu", method, args,
        reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!v) {
      std::string m = std::string("error: ") + err->message;
      g_error_free(err);
      return m;
    }
    gchar* text = g_variant_print(v, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(v);
    return out;
  }

  // Shared by all tests of the suite, and valid from SetUpTestSuite to TearDownTestSuite.
  static inline GTestDBus* bus = nullptr;
  GDBusConnection* server = nullptr;
  std::shared_ptr<menu_model> model = std::make_shared<menu_model>();
  std::unique_ptr<shell::detail::dbusmenu_exporter> exporter;
  // Appended to while as_host serves the host; read it after as_host has returned.
  std::vector<std::string> picked;
  std::vector<std::string> signals;
};

TEST_F(DbusMenu, LayoutShowsEntriesAsTheyStand) {
  auto save = entry("save");
  save.text = "Save_as";
  save.accelerator = "CmdOrCtrl+Shift+S";
  ASSERT_TRUE(model->add_item(save));
  auto mute = entry("mute", menu_item_kind::check);
  mute.text = "静音模式";
  mute.checked = true;
  ASSERT_TRUE(model->add_item(mute));
  ASSERT_TRUE(model->add_item(entry("line", menu_item_kind::separator)));
  auto off = entry("off");
  off.enabled = false;
  ASSERT_TRUE(model->add_item(off));
  auto more = entry("more", menu_item_kind::submenu);
  // "off" is reached only through "more", which puts it at depth 2 for the shallow request below.
  more.items = {"off"};
  ASSERT_TRUE(model->add_item(more));
  ASSERT_TRUE(model->add_menu("menu", {"save", "mute", "line", "more"}));
  start("menu");

  std::string layout, shallow, labels_only;
  as_host([&](GDBusConnection* host) {
    // The arguments are the parent, the depth and the wanted properties: 0 is the root, -1 means
    // all levels, and the null builder makes an empty list, which asks for every property.
    layout = call(host, "GetLayout", g_variant_new("(iias)", 0, -1, nullptr), "(u(ia{sv}av))");
    shallow = call(host, "GetLayout", g_variant_new("(iias)", 0, 1, nullptr), "(u(ia{sv}av))");
    const gchar* names[] = {"label", nullptr};
    labels_only = call(host, "GetLayout", g_variant_new("(ii^as)", 0, -1, names), "(u(ia{sv}av))");
  });
  // Underscores doubled (dbusmenu reads one as a mnemonic), the accelerator as dbusmenu's shortcut.
  EXPECT_NE(layout.find("'label': <'Save__as'>"), std::string::npos) << layout;
  EXPECT_NE(layout.find("'shortcut': <[['Control', 'Shift', 'S']]>"), std::string::npos) << layout;
  EXPECT_NE(layout.find("'toggle-type': <'checkmark'>, 'toggle-state': <1>"), std::string::npos) << layout;
  EXPECT_NE(layout.find("'type': <'separator'>"), std::string::npos) << layout;
  EXPECT_NE(layout.find("'label': <'off'>, 'enabled': <false>"), std::string::npos) << layout;
  EXPECT_NE(layout.find("'children-display': <'submenu'>"), std::string::npos) << layout;
  EXPECT_EQ(shallow.find("'off'"), std::string::npos) << shallow;  // depth 1 stops above the submenu
  // With only "label" asked for, no entry may carry another property, not even the disabled one.
  EXPECT_EQ(labels_only.find("enabled"), std::string::npos) << labels_only;
  EXPECT_NE(labels_only.find("'静音模式'"), std::string::npos) << labels_only;
}

TEST_F(DbusMenu, ClickFlipsTheMarkAndTellsTheHost) {
  ASSERT_TRUE(model->add_item(entry("mute", menu_item_kind::check)));
  ASSERT_TRUE(model->add_item(entry("quit")));
  ASSERT_TRUE(model->add_menu("menu", {"mute", "quit"}));
  start("menu");

  std::string unknown, root, group;
  as_host([&](GDBusConnection* host) {
    // Numbers are handed out by the first layout: 1 for mute, 2 for quit.
    call(host, "GetLayout", g_variant_new("(iias)", 0, -1, nullptr), "(u(ia{sv}av))");
    call(host, "Event", g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u), nullptr);
    // Only "clicked" picks an entry. If hovering did too, "quit" would stand twice in `picked`.
    call(host, "Event", g_variant_new("(isvu)", 2, "hovered", g_variant_new_int32(0), 0u), nullptr);
    unknown =
        call(host, "Event", g_variant_new("(isvu)", 99, "clicked", g_variant_new_int32(0), 0u), nullptr);
    root = call(host, "Event", g_variant_new("(isvu)", 0, "clicked", g_variant_new_int32(0), 0u), nullptr);
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    // One good and one unknown number in the same group: the good one is still carried out, and
    // the reply lists only the other.
    g_variant_builder_add(&events, "(isvu)", 2, "clicked", g_variant_new_int32(0), 0u);
    g_variant_builder_add(&events, "(isvu)", 77, "clicked", g_variant_new_int32(0), 0u);
    group = call(host, "EventGroup", g_variant_new("(@a(isvu))", g_variant_builder_end(&events)), "(ai)");
  });
  // One pick from the single event and one from the group; the failed clicks on 99, 0 and 77 reach
  // no handler.
  EXPECT_EQ(picked, (std::vector<std::string>{"mute", "quit"}));
  EXPECT_TRUE(model->find("mute")->checked);
  EXPECT_EQ(unknown.rfind("error:", 0), 0u) << unknown;
  EXPECT_EQ(root.rfind("error:", 0), 0u) << root;
  EXPECT_EQ(group, "([77],)");
  // Exactly one signal: the mark of entry 1 changed, and "quit" has none to change. It already
  // carries the new state 1, and the empty second list says that no property was removed.
  EXPECT_EQ(signals,
            (std::vector<std::string>{"ItemsPropertiesUpdated([(1, {'label': <'mute'>, 'enabled': <true>, "
                                      "'visible': <true>, 'toggle-type': <'checkmark'>, "
                                      "'toggle-state': <1>})], [])"}));
}

TEST_F(DbusMenu, ChangesToTheShownMenuUpdateTheLayout) {
  ASSERT_TRUE(model->add_item(entry("a")));
  ASSERT_TRUE(model->add_item(entry("b")));
  ASSERT_TRUE(model->add_item(entry("c")));
  ASSERT_TRUE(model->add_menu("menu", {"a"}));
  ASSERT_TRUE(model->add_menu("other", {}));
  start("menu");

  std::string after;
  as_host([&](GDBusConnection* host) {
    // The change happens on the serving thread, as every menu change does; the host asks after it.
    struct change {
      menu_model* model;
      std::atomic<bool> done{false};
    } c{model.get()};
    g_main_context_invoke(
        nullptr,
        [](gpointer data) {
          auto* c = static_cast<change*>(data);
          (void)c->model->insert("menu", "b", 1);
          (void)c->model->insert("other", "c", 0);  // a menu nobody shows
          // Set last, so the host thread asks for the layout only after both inserts. `c` lives on
          // that thread's stack and may be gone once this is seen, so nothing here may touch it
          // afterwards.
          c->done = true;
          return G_SOURCE_REMOVE;
        },
        &c);
    while (!c.done) g_usleep(1000);
    after = call(host, "GetLayout", g_variant_new("(iias)", 0, -1, nullptr), "(u(ia{sv}av))");
  });
  // Two inserts but one signal, because "other" is not the exported menu. The 0 is the root, whose
  // children changed, and the 3 is the revision that the later GetLayout has to report as well.
  EXPECT_EQ(signals, (std::vector<std::string>{"LayoutUpdated(3, 0)"}));
  EXPECT_EQ(after.rfind("(3, (0, ", 0), 0u) << after;
  EXPECT_NE(after.find("'label': <'b'>"), std::string::npos) << after;
}

// ---- icon pixels ----------------------------------------------------------------------------------

TEST(IconPixmap, RgbaRowsBecomeArgbInNetworkOrder) {
  // Two pixels of four bytes each. The first, 1 2 3 with alpha 4, becomes 4 1 2 3: alpha moves to
  // the front and the colours keep their order. One byte less than 2 * 1 * 4 = 8 and the result is
  // empty.
  shell::rgba_image image{.width = 2, .height = 1, .rgba = {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(shell::detail::argb32_network_order(image), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  image.rgba.pop_back();  // a short buffer gives no icon rather than garbage
  EXPECT_TRUE(shell::detail::argb32_network_order(image).empty());
}

// ---- which item a watcher names --------------------------------------------------------------------

TEST(WatcherNames, AnItemByItsConnectionAloneOrWithItsPath) {
  // The connection name our item has in this table. The ":1.70" rows are there because a plain
  // prefix test would take another program's item for ours.
  constexpr const char* unique = ":1.7";
  struct row {
    const char* service;
    bool ours;
  } rows[] = {
      {":1.7", true},
      {":1.7/StatusNotifierItem", true},   // KDE's, xfce4-panel's
      {":1.7@/StatusNotifierItem", true},  // GNOME's AppIndicator extension
      {":1.70/StatusNotifierItem", false},
      {":1.70@/StatusNotifierItem", false},
      {":1.7/MenuBar", false},
      {":1.7@/MenuBar", false},
      {":1.7/", false},
      {":1.7@", false},
      {":1.7/StatusNotifierItem/x", false},
      {"/StatusNotifierItem", false},  // a path alone names nobody's item
      {"org.kde.StatusNotifierItem-42-1_7", false},
      {"", false},
  };
  for (const auto& r : rows) EXPECT_EQ(shell::detail::names_item(r.service, unique), r.ours) << r.service;
  // Before the item is on the bus, an empty name matches nothing.
  EXPECT_FALSE(shell::detail::names_item("", ""));
  // With no connection name yet, name plus path would be just the path, so an implementation that
  // only joins the two would wrongly match here.
  EXPECT_FALSE(shell::detail::names_item("/StatusNotifierItem", ""));
}

// ---- the game's tray actions ----------------------------------------------------------------------

struct site_case {
  const char* name;  // of the case in test names
  const char* configured;
  const char* official;
};

class OfficialSite : public ::testing::TestWithParam<site_case> {};

TEST_P(OfficialSite, IsTheConfiguredAddressWithoutTheLoginPage) {
  // A state filled by hand is enough: the address is read from the configuration, so no window or
  // desktop is needed.
  auto state = std::make_shared<shell::detail::app_state>();
  shell::window_config main;
  main.label = "main";
  main.url = GetParam().configured;
  state->ctx.config.windows.push_back(main);
  shell::app app = shell::detail::app_of(state);
  EXPECT_EQ(vlmr::official_site_url(app), GetParam().official);
}

// Dropping the login page removes "client/" along with "login.php", while any other page stays
// whole. The names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Addresses, OfficialSite,
    ::testing::Values(site_case{"LoginPageDropped", "https://www.korvane.com/vlmr/client/login.php",
                                "https://www.korvane.com/vlmr/"},
                      site_case{"OtherPageKept", "https://www.korvane.com/vlmr/index.php",
                                "https://www.korvane.com/vlmr/index.php"}),
    [](const ::testing::TestParamInfo<site_case>& info) { return std::string(info.param.name); });

// Stands in for the page: it remembers the last mute value and lists every call in order, so a
// test can also see a call that repeats the same value. It has no native handle to give.
class FakeWebview final : public shell::native_webview {
 public:
  shell::result<void> set_muted(bool m) override {
    calls.push_back(m);
    muted = m;
    return {};
  }
  bool is_muted() const override { return muted; }
  void* handle() override { return nullptr; }

  std::vector<bool> calls;
  bool muted = false;
};

TEST(Mute, EachToggleFlipsTheFlagAndAppliesIt) {
  FakeWebview view;
  vlmr::tray_state tray;  // mute off at start, like the webview
  vlmr::toggle_mute(tray, view);
  EXPECT_TRUE(tray.muted);
  vlmr::toggle_mute(tray, view);
  EXPECT_FALSE(tray.muted);
  // One call for each toggle, carrying the new flag.
  EXPECT_EQ(view.calls, (std::vector<bool>{true, false}));
}

// Hidden by the boss key, the page stays silent: the pick changes the player's choice only.
TEST(Mute, WhileTheBossKeyHidesTheGameThePickChangesOnlyThePlayersChoice) {
  FakeWebview view;
  vlmr::tray_state tray;
  tray.boss_hidden = true;
  vlmr::toggle_mute(tray, view);
  EXPECT_TRUE(tray.muted);
  vlmr::toggle_mute(tray, view);
  EXPECT_FALSE(tray.muted);
  // The second pick sets the player's choice to false, yet the view is told true again, because
  // the hidden game stays silent. A call is made on each pick all the same.
  EXPECT_EQ(view.calls, (std::vector<bool>{true, true}));
}

}  // namespace
