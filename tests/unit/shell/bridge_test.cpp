// The bridge's portable core: strict decoding of call messages, typed arguments, routing with its
// error texts, and the page scripts it assembles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/envelope.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/permission_table.hpp"
#include "core/app_state.hpp"
#include "permissions.hpp"

namespace {

using shell::detail::decode_envelope;
using shell::detail::max_message_bytes;
using shell::detail::max_nesting_depth;

std::string nested(std::size_t depth) {
  // The envelope is one level; the rest are arrays inside "args".
  std::string args;
  for (std::size_t i = 1; i < depth - 1; ++i) args += "[";
  for (std::size_t i = 1; i < depth - 1; ++i) args += "]";
  return R"({"cmd":"x","args":{"a":)" + (args.empty() ? std::string("1") : args) + "}}";
}

TEST(Envelope, RefusesWhatIsNotAWellFormedCall) {
  struct row {
    std::string text;
    std::string error;
  };
  const std::vector<row> rows = {
      {"", "malformed message"},
      {"{", "malformed message"},
      {"[]", "malformed message: expected a JSON object"},
      {R"("greet")", "malformed message: expected a JSON object"},
      {R"({"args":{}})", "malformed message: no command name"},
      {R"({"cmd":""})", "malformed message: no command name"},
      {R"({"cmd":1})", "malformed message: \"cmd\" must be a string"},
      {R"({"cmd":null})", "malformed message: \"cmd\" must be a string"},
      {R"({"cmd":"greet","args":[]})", "arguments must be a JSON object"},
      {R"({"cmd":"greet","args":"name"})", "arguments must be a JSON object"},
      {R"({"cmd":"greet","args":null})", "arguments must be a JSON object"},
      {R"({"cmd":"greet","options":3})", "malformed message: \"options\" must be an object"},
      {R"({"cmd":"greet","id":3})", "malformed message: unknown member \"id\""},
      {R"({"cmd":"greet"} x)", "malformed message"},
      {R"(/* hi */ {"cmd":"greet"})", "malformed message"},
      {R"({"cmd":"greet",})", "malformed message"},
      {"{\"cmd\":\"gr\xff"
       "eet\"}",
       "malformed message"},
      {R"({"cmd":"greet","args":{"name":"\ud800"}})", "malformed message"},
      {R"({"cmd":"greet","args":{"n":NaN}})", "malformed message"},
      {"{\"cmd\":\"" + std::string(257, 'k') + "\"}", "command name too long: the limit is 256 bytes"},
      {nested(max_nesting_depth + 1), "message nested too deeply: the limit is 64 levels"},
      {std::string(max_message_bytes + 1, ' '), "message too large: 8388609 bytes, the limit is 8388608"},
  };
  for (const auto& r : rows) {
    auto e = decode_envelope(r.text);
    ASSERT_FALSE(e) << r.text.substr(0, 80);
    EXPECT_TRUE(e.error().message.starts_with(r.error))
        << r.text.substr(0, 80) << " -> " << e.error().message;
  }
}

TEST(Envelope, TheKeyIsReadFromTheStartAlone) {
  using shell::detail::read_key;
  // What follows the key is not looked at: broken, huge or absent.
  for (std::string tail : {std::string(R"(,"args":{"j":[)"), std::string(""), std::string(9 << 20, 'x')}) {
    auto key = read_key(R"({"cmd":"plugin:window|close")" + tail);
    if (tail.size() > max_message_bytes) {
      EXPECT_FALSE(key);
      continue;
    }
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(*key, "plugin:window|close");
  }
  EXPECT_EQ(read_key(" {\n \"cmd\" : \"\\u0067reet\"}").value_or("?"), "greet");
  EXPECT_EQ(read_key(R"({"args":{},"cmd":"greet"})").error().message, "malformed message: no command name");
  for (const auto& text :
       {"{\"cmd\":\"" + std::string(300, 'k') + "\"}", "{\"cmd\":\"" + std::string(2000, 'k')})
    EXPECT_EQ(read_key(text).error().message, "command name too long: the limit is 256 bytes");
  // Escaped, a key may take six characters a byte, and no more than its limit.
  std::string escaped;
  for (int i = 0; i < 256; ++i) escaped += "\\u006b";
  EXPECT_EQ(read_key("{\"cmd\":\"" + escaped + "\"}").value_or("?"), std::string(256, 'k'));
  EXPECT_FALSE(read_key("{\"cmd\":\"" + escaped + "\\u006b\"}"));

  using shell::detail::split_call;
  auto numbered = split_call("42:{}");
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->id, 42u);
  EXPECT_EQ(numbered->envelope, "{}");
  for (std::string_view bad : {":{}", "x:{}", "{}", "12345678901234567:{}", "-1:{}"})
    EXPECT_FALSE(split_call(bad)) << bad;
}

TEST(Envelope, KeepsWhatIsWellFormed) {
  auto e = decode_envelope(R"({"cmd":"greet","args":{"name":"a\u0000b ✓ 𝄞"},"options":null})");
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->key, "greet");
  EXPECT_EQ(e->args["name"].get<std::string>(), std::string("a\0b ✓ 𝄞", 12));
  EXPECT_TRUE(e->options.is_object());

  auto bare = decode_envelope(R"({"cmd":"plugin:app|name"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, nlohmann::json::object());

  EXPECT_TRUE(decode_envelope(nested(max_nesting_depth)));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(decode_envelope(R"({"cmd":"x","args":{"s":")" + std::string(200, '[') + R"("}})"));
  // Exactly at the size limit is fine.
  std::string big = R"({"cmd":"x","args":{"s":")";
  big += std::string(max_message_bytes - big.size() - 3, 'a') + R"("}})";
  ASSERT_EQ(big.size(), max_message_bytes);
  EXPECT_TRUE(decode_envelope(big));
}

// An application whose UI thread is the test's, with the client's permission table.
class Routing : public ::testing::Test {
 protected:
  struct answer {
    bool ok;
    std::string text;
  };

  void SetUp() override {
    app = std::make_shared<shell::detail::app_state>();
    app->ui_thread = std::this_thread::get_id();
    app->ctx.config.product_name = "Vellmora";
    app->ctx.config.version = "1.2.5";
    auto table =
        shell::detail::permission_table::compile(vlmr::command_permissions("https://www.korvane.com"));
    ASSERT_TRUE(table);
    app->permissions = std::move(*table);
  }

  std::shared_ptr<shell::detail::call_state> make(std::string key,
                                                  nlohmann::json args = nlohmann::json::object(),
                                                  shell::caller from = game) {
    auto call = std::make_shared<shell::detail::call_state>();
    call->app = app;
    call->key = std::move(key);
    call->args = std::move(args);
    call->from = std::move(from);
    call->document = 1;
    call->respond = [this](bool ok, std::string text) { answers.push_back({ok, std::move(text)}); };
    return call;
  }

  // A call message as the page core writes it, taken as the bridge takes it from the document
  // `from`, whose verdicts were judged when it committed.
  answer take(std::string_view message, const shell::caller& from = game) {
    answers.clear();
    std::optional<shell::detail::permission_table::judged> verdicts;
    if (app->permissions) verdicts = app->permissions->judge(from);
    shell::detail::take_call(*app, verdicts ? &*verdicts : nullptr, from, 1, message,
                             [this](bool ok, std::string text) {
                               answers.push_back({ok, std::move(text)});
                             });
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? answer{false, "<no answer>"} : answers.front();
  }

  answer route(std::string key, nlohmann::json args = nlohmann::json::object(), shell::caller from = game) {
    return take("{\"cmd\":" + nlohmann::json(key).dump() +
                    ",\"args\":" + (args.is_null() ? std::string("{}") : args.dump()) + "}",
                from);
  }

  static inline const shell::caller game{"main", "main", "https://www.korvane.com/vlmr/client/main.php",
                                         false, false};
  static inline const shell::caller elsewhere{"main", "main", "https://evil.example/", false, false};
  static inline const shell::caller start_page{"main", "main", "vlmr://localhost/index.html", true, false};

  std::shared_ptr<shell::detail::app_state> app;
  std::vector<answer> answers;
};

// A family whose commands do what their names say.
class test_family final : public shell::service {
 public:
  std::string_view name() const override { return "dialog"; }
  bool handle(shell::invocation& inv) override {
    const auto& cmd = inv.command();
    if (cmd == "ask") {
      inv.resolve({{"key", inv.key()}, {"args", inv.args()}, {"url", inv.from().url}});
    } else if (cmd == "confirm") {
      throw std::runtime_error("boom");
    } else if (cmd == "message") {
      // handled, but never answered
    } else if (cmd == "open") {
      inv.resolve(std::string("\xff"));  // not UTF-8
    } else if (cmd == "save") {
      inv.resolve(1);
      inv.reject("late");
    } else {
      return false;
    }
    return true;
  }
};

TEST_F(Routing, FamilyCallsAreCheckedThenRouted) {
  EXPECT_EQ(route("plugin:window|close").text, "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(route("plugin:shell|execute").text, "Command plugin:shell|execute not allowed by ACL");
  EXPECT_EQ(route("plugin:dialog|ask", {}, elsewhere).text, "Command plugin:dialog|ask not allowed by ACL");
  // Allowed, but no family of that name is installed.
  EXPECT_EQ(route("plugin:global-shortcut|register").text, "plugin global-shortcut not found");
  EXPECT_EQ(route("plugin:dialog|ask").text, "plugin dialog not found");

  app->services.push_back(std::make_unique<test_family>());
  auto asked = route("plugin:dialog|ask", {{"message", "hi"}});
  ASSERT_TRUE(asked.ok) << asked.text;
  EXPECT_EQ(nlohmann::json::parse(asked.text),
            (nlohmann::json{{"key", "plugin:dialog|ask"},
                            {"args", {{"message", "hi"}}},
                            {"url", "https://www.korvane.com/vlmr/client/main.php"}}));
  EXPECT_EQ(route("plugin:dialog|confirm").text, "Command plugin:dialog|confirm failed: boom");
  EXPECT_EQ(route("plugin:dialog|message").text,
            "Command plugin:dialog|message was dropped without an answer");
  EXPECT_EQ(route("plugin:dialog|open").text,
            "Command plugin:dialog|open produced an answer that is not valid UTF-8");
  auto saved = route("plugin:dialog|save");  // the first answer wins
  EXPECT_TRUE(saved.ok);
  EXPECT_EQ(saved.text, "1");
}

TEST_F(Routing, ACallIsJudgedBeforeItsArgumentsAreRead) {
  // Arguments that would fail to decode, or cost much to: a refused key is answered as refused
  // all the same, and an allowed one with what is wrong with them.
  std::string wide = R"({"cmd":"plugin:window|close","args":{"j":[)";
  for (std::size_t i = 0; i < shell::detail::max_values + 10; ++i) wide += "{},";
  wide += "{}]}}";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"({"cmd":"plugin:window|close","args":{"j":[}})", "Command plugin:window|close not allowed by ACL"},
      {R"({"cmd":"plugin:window|close","args":[],"url":"vlmr://localhost/"})",
       "Command plugin:window|close not allowed by ACL"},
      {wide, "Command plugin:window|close not allowed by ACL"},
      {R"({"cmd":"greet","args":{"j":[}})", "malformed message"},
      {R"({"cmd":"greet","args":{},"url":"vlmr://localhost/"})", "malformed message: unknown member \"url\""},
      {R"({"cmd":"greet","cmd":"plugin:window|close"})", "malformed message: \"cmd\" given twice"},
      {R"({"args":{},"cmd":"greet"})", "malformed message: no command name"},
  };
  for (const auto& [message, error] : rows) {
    auto a = take(message);
    EXPECT_FALSE(a.ok) << message.substr(0, 80);
    EXPECT_TRUE(a.text.starts_with(error)) << message.substr(0, 80) << " -> " << a.text;
  }
  // A wide message of an allowed command is refused by its size in values, before it is built.
  wide.replace(wide.find("plugin:window|close"), 19, "greet");
  EXPECT_EQ(take(wide).text, "message holds too many values: the limit is 131072");
  // The same document's opaque calls have verdicts of their own.
  EXPECT_EQ(route("plugin:app|name", {}, shell::caller{"main", "main", game.url, false, true}).text,
            "Command plugin:app|name not allowed by ACL");
  EXPECT_EQ(route("plugin:app|name", {}, game).text, R"("Vellmora")");
}

TEST_F(Routing, FamilyThatDoesNotKnowTheCommand) {
  shell::permission_data data;
  data.allow["plugin:dialog|frobnicate"] = {shell::grant{shell::origin_kind::local, "", {"main"}, {}}};
  app->permissions = std::move(*shell::detail::permission_table::compile(data));
  app->services.push_back(std::make_unique<test_family>());
  EXPECT_EQ(route("plugin:dialog|frobnicate", {}, start_page).text,
            "Command plugin:dialog|frobnicate not found");
}

TEST_F(Routing, ApplicationCommandsSkipTheCheck) {
  EXPECT_EQ(route("greet", {{"name", "x"}}, elsewhere).text, "Command greet not found");  // no handler yet
  app->invoke_handler = [](shell::invocation& inv) {
    if (inv.key() != "greet") return false;
    auto name = inv.string_arg("name");
    name ? inv.resolve(*name) : inv.reject(name.error().message);
    return true;
  };
  for (const auto& from : {game, elsewhere, start_page, shell::caller{}}) {
    auto a = route("greet", {{"name", "Ombrevale ✓"}}, from);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, R"("Ombrevale ✓")");
  }
  EXPECT_EQ(route("greet").text, "invalid args `name` for command `greet`: missing required key");
  EXPECT_EQ(route("greet", {{"name", 3}}).text,
            "invalid args `name` for command `greet`: expected a string, got a number");
  EXPECT_EQ(route("Greet", {{"name", "x"}}).text, "Command Greet not found");
}

TEST_F(Routing, WithoutATableFamilyCallsAreRefused) {
  app->permissions.reset();
  EXPECT_EQ(route("plugin:app|name", {}, start_page).text, "Command plugin:app|name not allowed by ACL");
  EXPECT_EQ(route("greet", {}, start_page).text, "Command greet not found");
}

TEST_F(Routing, BuiltInFamilies) {
  auto name = route("plugin:app|name", {}, start_page);
  EXPECT_TRUE(name.ok);
  EXPECT_EQ(name.text, R"("Vellmora")");
  EXPECT_EQ(route("plugin:app|version").text, R"("1.2.5")");
  auto shell_version = route("plugin:app|shell_version");
  EXPECT_TRUE(shell_version.ok);
  EXPECT_TRUE(nlohmann::json::parse(shell_version.text).is_string());
  // Families know their refused commands, so a grant would reach them.
  EXPECT_EQ(route("plugin:app|show").text, "Command plugin:app|show not allowed by ACL");
  // A page addresses its own window only.
  EXPECT_EQ(route("plugin:window|title", {{"label", "other"}}).text,
            "a page may only address its own window");
  EXPECT_EQ(route("plugin:window|title", {{"label", 5}}).text,
            "invalid args `label` for command `plugin:window|title`: expected a string, got a number");
}

TEST_F(Routing, TypedArguments) {
  auto call = make("k", {{"s", "text"},
                         {"n", 3},
                         {"big", 9223372036854775808ull},
                         {"f", 2.5},
                         {"b", true},
                         {"null", nullptr},
                         {"ch", "__CHANNEL__:7"}});
  shell::invocation inv(call);
  EXPECT_EQ(inv.string_arg("s").value(), "text");
  EXPECT_EQ(inv.string_arg("n").error().message,
            "invalid args `n` for command `k`: expected a string, got a number");
  EXPECT_EQ(inv.string_arg("none").error().message,
            "invalid args `none` for command `k`: missing required key");
  EXPECT_EQ(inv.optional_string_arg("null").value(), std::nullopt);
  EXPECT_EQ(inv.optional_string_arg("none").value(), std::nullopt);
  EXPECT_FALSE(inv.optional_string_arg("b"));
  EXPECT_EQ(inv.int_arg("n").value(), 3);
  EXPECT_EQ(inv.int_arg("big").error().message, "invalid args `big` for command `k`: integer out of range");
  for (const auto& e : {inv.string_arg("n").error(), inv.int_arg("f").error(), inv.bool_arg("none").error()})
    EXPECT_EQ(e.kind, shell::error_kind::invalid_argument) << e.message;
  EXPECT_FALSE(inv.int_arg("f"));
  EXPECT_FALSE(inv.int_arg("s"));
  EXPECT_EQ(inv.number_arg("f").value(), 2.5);
  EXPECT_EQ(inv.number_arg("n").value(), 3.0);
  EXPECT_FALSE(inv.number_arg("b"));
  EXPECT_EQ(inv.bool_arg("b").value(), true);
  EXPECT_FALSE(inv.bool_arg("n"));
  auto ch = inv.channel_arg("ch");
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->id(), 7u);
  EXPECT_EQ(ch->text(), "__CHANNEL__:7");

  for (const nlohmann::json& bad :
       {nlohmann::json("__CHANNEL__:"), nlohmann::json("__CHANNEL__:-1"),
        nlohmann::json("__CHANNEL__:4294967296"), nlohmann::json("__CHANNEL__:7x"),
        nlohmann::json("__channel__:7"), nlohmann::json(7), nlohmann::json(nullptr)}) {
    shell::invocation other(make("k", {{"ch", bad}}));
    auto r = other.channel_arg("ch");
    EXPECT_FALSE(r) << bad;
    if (!r) {
      EXPECT_EQ(r.error().message, "invalid args `ch` for command `k`: expected a channel");
    }
    other.resolve();
  }
  inv.resolve();
}

TEST_F(Routing, AnInvocationLetGoUnansweredIsRejected) {
  answers.clear();
  { shell::invocation inv(make("plugin:x|y")); }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].text, "Command plugin:x|y was dropped without an answer");

  // Moving hands the call on; only the last holder answers.
  answers.clear();
  {
    shell::invocation a(make("k"));
    shell::invocation b(std::move(a));
    b.resolve("once");
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, R"("once")");
}

TEST(PageScripts, WorldMessageSplitsAtTheFirstThreeLineFeeds) {
  struct row {
    std::string_view text;
    bool ok;
    std::string_view kind, href, origin, body;
  };
  const row rows[] = {
      {"call\nhttps://a.test/p?q#f\nhttps://a.test\n{\"cmd\":\"greet\"}", true, "call",
       "https://a.test/p?q#f", "https://a.test", R"({"cmd":"greet"})"},
      // The body is last and keeps its own line feeds (a JSON string may not, but the body is not
      // judged here).
      {"call\nh\no\n{\n}\n", true, "call", "h", "o", "{\n}\n"},
      {"fetch\nh\nnull\n", true, "fetch", "h", "null", ""},
      {"call\nh\no", false, "", "", "", ""},
      {"call", false, "", "", "", ""},
      {"", false, "", "", "", ""},
  };
  for (const auto& r : rows) {
    auto parts = shell::detail::parse_world_message(r.text);
    ASSERT_EQ(parts.has_value(), r.ok) << r.text;
    if (!parts) continue;
    EXPECT_EQ(parts->kind, r.kind);
    EXPECT_EQ(parts->href, r.href);
    EXPECT_EQ(parts->origin, r.origin);
    EXPECT_EQ(parts->body, r.body);
  }
}

TEST(PageScripts, ActOnlyWhereTheTableGrantsTheWindowSomething) {
  using shell::grant;
  using shell::origin_kind;
  auto table = [](std::vector<grant> grants) {
    shell::permission_data data;
    data.allow["plugin:app|name"] = std::move(grants);
    return data;
  };
  const grant local{origin_kind::local, "", {"main"}, {}};
  const grant site{origin_kind::remote, "https://www.korvane.com/*", {"main"}, {}};
  using origins = std::optional<std::vector<std::string>>;
  struct row {
    const char* name;
    shell::permission_data data;
    origins expected;
  };
  const row rows[] = {
      {"the game's table", vlmr::command_permissions("https://www.korvane.com"),
       std::vector<std::string>{"vlmr://localhost", "https://www.korvane.com"}},
      {"a port kept, the default one dropped",
       table({{origin_kind::remote, "https://a.test:8443/game/*", {"m*"}, {}},
              {origin_kind::remote, "https://b.test:443/*", {"main"}, {}}}),
       std::vector<std::string>{"https://a.test:8443", "https://b.test"}},
      {"a grant for another window counts nothing",
       table({local, {origin_kind::remote, "https://x.test/*", {"tips"}, {}}}),
       std::vector<std::string>{"vlmr://localhost"}},
      {"a webview label matches too", table({{origin_kind::remote, "https://x.test/*", {}, {"main"}}}),
       std::vector<std::string>{"https://x.test"}},
      {"nothing granted: no page has a bridge", table({}), std::vector<std::string>{}},
      {"a wildcard host stands for no single origin",
       table({site, {origin_kind::remote, "https://*.x.test/*", {"main"}, {}}}), std::nullopt},
      {"nor does a wildcard scheme", table({{origin_kind::remote, "http*://x.test/*", {"main"}, {}}}),
       std::nullopt},
  };
  for (const auto& r : rows)
    EXPECT_EQ(shell::detail::granted_origins(r.data, "main", "vlmr://localhost"), r.expected) << r.name;

  // The scripts themselves carry the list, and step aside in a document of another origin.
  const shell::detail::script_names names("vlmr");
  const origins only_site = std::vector<std::string>{"https://www.korvane.com"};
  for (const auto& script : {shell::detail::world_script(names, only_site),
                             shell::detail::page_bundle(names, true, "main", {}, only_site)}) {
    EXPECT_NE(script.find(R"(["https://www.korvane.com"])"), std::string::npos);
    EXPECT_NE(script.find(".includes(self.origin)) return;"), std::string::npos);
  }
  EXPECT_NE(shell::detail::world_script(names, std::nullopt).find("const ORIGINS = null;"),
            std::string::npos);
}

}  // namespace
