// The asset scheme in a real WebKitGTK webview: the start page loads from vlmr://localhost, its
// files arrive with working MIME types, refused paths answer 404, and the greet form works.
// Runs its own Xvfb so it needs no display from the caller.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "assets.hpp"
#include "config.hpp"
#include "core/app_state.hpp"
#include "gtk/backend.hpp"
#include "shell/assets.hpp"

namespace {

// Hang guard only: a step that takes this long has failed, however slow the machine.
constexpr auto step_limit = std::chrono::seconds(60);

bool spin_until(const bool& done) {
  auto deadline = std::chrono::steady_clock::now() + step_limit;
  // A ticking source so a quiet loop still comes back to look at the clock.
  guint tick = g_timeout_add(
      100, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done;
}

// A stand-in for the command bridge, so the page's own script can be driven without it.
constexpr const char* fake_bridge = R"js(
window.__VLMR__ = { core: { invoke: (cmd, args) => {
  (window.__calls = window.__calls || []).push([cmd, args]);
  return cmd === "greet" ? Promise.resolve(args.name) : Promise.reject(new Error("unknown " + cmd));
} } };
)js";

class AssetScheme : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    xvfb_pid = fork();
    ASSERT_GE(xvfb_pid, 0);
    if (xvfb_pid == 0) {
      // Xvfb ends with this process even if it crashes, and keeps none of the caller's output open.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
             nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    state = std::make_shared<shell::detail::app_state>();
    state->ctx.assets = vlmr::builtin_assets();
    state->ctx.config.names = vlmr::app_config().names;
    context = webkit_web_context_new_ephemeral();
    shell::detail::register_asset_scheme(*state, context);
  }

  static void TearDownTestSuite() {
    if (context) g_object_unref(context);
    context = nullptr;
    if (xvfb_pid > 0) {
      kill(xvfb_pid, SIGTERM);
      waitpid(xvfb_pid, nullptr, 0);
    }
  }

  void SetUp() override {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(fake_bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    // A mapped window: WebKit throttles pages it considers hidden.
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
  }

  void TearDown() override { gtk_widget_destroy(window); }

  // Loads `uri` and waits until the load has finished (or failed).
  void load(const std::string& uri) {
    struct wait {
      bool done = false;
    } w;
    gulong id =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                           if (e == WEBKIT_LOAD_FINISHED) static_cast<wait*>(p)->done = true;
                         }),
                         &w);
    webkit_web_view_load_uri(view, uri.c_str());
    ASSERT_TRUE(spin_until(w.done)) << "load of " << uri << " did not finish";
    g_signal_handler_disconnect(view, id);
    // WebKit may report the load finished while the document is still "interactive", before its
    // deferred module ran; wait for the load event.
    run(R"js(
      if (document.readyState !== "complete") await new Promise((ok) => addEventListener("load", ok, { once: true }));
      return null;
    )js");
  }

  // Runs an async function body in the page; it returns a JSON-serialisable value.
  nlohmann::json run(const std::string& body) {
    struct call {
      bool done = false;
      std::string json;
      std::string error;
    };
    // Shared with the callback, which may still come after a timed-out wait.
    auto c = std::make_shared<call>();
    GCancellable* cancel = g_cancellable_new();
    std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, cancel,
        +[](GObject* source, GAsyncResult* res, gpointer p) {
          std::unique_ptr<std::shared_ptr<call>> owner(static_cast<std::shared_ptr<call>*>(p));
          call& c = **owner;
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          if (value) {
            char* s = jsc_value_to_string(value);
            c.json = s;
            g_free(s);
            g_object_unref(value);
          } else {
            c.error = error ? error->message : "unknown error";
            g_clear_error(&error);
          }
          c.done = true;
        },
        new std::shared_ptr<call>(c));
    bool answered = spin_until(c->done);
    if (!answered) g_cancellable_cancel(cancel);
    g_object_unref(cancel);
    EXPECT_TRUE(answered) << "script did not answer";
    EXPECT_EQ(c->error, "");
    if (c->json.empty()) return nullptr;
    return nlohmann::json::parse(c->json);
  }

  static inline pid_t xvfb_pid = -1;
  static inline std::shared_ptr<shell::detail::app_state> state;
  static inline WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

TEST_F(AssetScheme, StartPageLoadsWithItsStylesScriptAndImages) {
  load(shell::asset_url(state->asset_scheme(), "/index.html"));
  EXPECT_EQ(webkit_web_view_get_uri(view), std::string("vlmr://localhost/index.html"));
  auto page = run(R"js(
    const logo = document.querySelector("img.ombrevale");
    const js = document.querySelector("img.javascript");
    await Promise.all([logo, js].map((img) => img.complete ? null : new Promise((ok) => img.onload = img.onerror = ok)));
    return {
      title: document.title,
      lang: document.documentElement.lang,
      charset: document.characterSet,
      secure: window.isSecureContext,
      origin: location.origin,
      background: getComputedStyle(document.documentElement).backgroundColor,
      inputMargin: getComputedStyle(document.getElementById("greet-input")).marginRight,
      logo: [logo.naturalWidth, logo.naturalHeight],
      js: [js.naturalWidth, js.naturalHeight],
    };
  )js");
  EXPECT_EQ(page["title"], "Ombrevale");
  EXPECT_EQ(page["lang"], "en");
  EXPECT_EQ(page["charset"], "UTF-8");
  EXPECT_EQ(page["secure"], true);
  EXPECT_EQ(page["origin"], "vlmr://localhost");
  EXPECT_EQ(page["background"], "rgb(246, 246, 246)") << "stylesheet applied";
  EXPECT_EQ(page["inputMargin"], "5px");
  // Decoded as SVG (a wrong type leaves them at 0 x 0); WebKit reports SVG sizes as laid out.
  EXPECT_GT(page["logo"][0], 0);
  EXPECT_LT(page["logo"][0], page["logo"][1]) << "206 x 231 is taller than wide";
  EXPECT_GT(page["js"][0], 0);
  EXPECT_EQ(page["js"][0], page["js"][1]) << "square";
}

TEST_F(AssetScheme, AnswersEachPathWithStatusAndType) {
  load(shell::asset_url(state->asset_scheme(), "/index.html"));
  auto answers = run(R"js(
    const probe = async (path, init) => {
      try {
        const r = await fetch(path, init);
        return [r.status, r.headers.get("content-type")];
      } catch (e) {
        return ["failed", String(e)];
      }
    };
    const paths = ["/", "/styles.css", "/main.js", "/assets/javascript.svg", "/assets/ombrevale.svg",
                   "/missing.html", "/assets/", "/assets/%6aavascript.svg", "/assets/..%2fmain.js",
                   "/assets\\main.js", "/index.html/", "/INDEX.HTML"];
    const out = {};
    for (const p of paths) out[p] = await probe(p);
    out["POST /index.html"] = await probe("/index.html", { method: "POST", body: "x" });
    return out;
  )js");
  auto is = [](int status, const char* type) { return nlohmann::json::array({status, type}); };
  EXPECT_EQ(answers["/"], is(200, "text/html"));
  EXPECT_EQ(answers["/styles.css"], is(200, "text/css"));
  EXPECT_EQ(answers["/main.js"], is(200, "text/javascript"));
  EXPECT_EQ(answers["/assets/javascript.svg"], is(200, "image/svg+xml"));
  EXPECT_EQ(answers["/assets/ombrevale.svg"], is(200, "image/svg+xml"));
  for (const char* refused : {"/missing.html", "/assets/", "/assets/%6aavascript.svg", "/assets/..%2fmain.js",
                              "/assets\\main.js", "/index.html/", "/INDEX.HTML"})
    EXPECT_EQ(answers[refused][0], 404) << refused;
  EXPECT_EQ(answers["POST /index.html"][0], 405);
}

TEST_F(AssetScheme, GreetFormShowsTheReplyAndCopesWithoutBridge) {
  load(shell::asset_url(state->asset_scheme(), "/index.html"));
  auto result = run(R"js(
    const input = document.getElementById("greet-input");
    const msg = document.getElementById("greet-msg");
    const form = document.getElementById("greet-form");
    // Resolves with the message text once the page has written it (no timers: they may be throttled).
    const submit = (name) => new Promise((done) => {
      input.value = name;
      msg.textContent = "";
      const seen = new MutationObserver(() => {
        if (msg.textContent === "") return;
        seen.disconnect();
        done(msg.textContent);
      });
      seen.observe(msg, { childList: true, characterData: true, subtree: true });
      form.requestSubmit();
    });
    const out = { plain: await submit("abc"), accented: await submit("Zoë 龍"), markup: await submit("<b>x</b>") };
    out.calls = window.__calls;
    out.bold = document.querySelectorAll("#greet-msg b").length;
    out.stayed = location.href;
    delete window.__VLMR__;
    out.without = await submit("abc");
    return out;
  )js");
  EXPECT_EQ(result["plain"], "abc");
  EXPECT_EQ(result["accented"], "Zoë 龍");
  EXPECT_EQ(result["markup"], "<b>x</b>");
  EXPECT_EQ(result["bold"], 0) << "the reply is shown as text";
  EXPECT_EQ(result["calls"][0], nlohmann::json::parse(R"(["greet", {"name": "abc"}])"));
  EXPECT_EQ(result["stayed"], "vlmr://localhost/index.html") << "submit must not navigate";
  EXPECT_NE(result["without"], "");
  EXPECT_NE(result["without"], "abc");
}

TEST_F(AssetScheme, OtherHostsOfTheSchemeServeNothing) {
  load("vlmr://elsewhere/index.html");
  auto page = run("return { title: document.title, body: document.body ? document.body.textContent : '' };");
  EXPECT_NE(page["title"], "Ombrevale");
  EXPECT_EQ(page["body"], "Not Found");
}

}  // namespace
