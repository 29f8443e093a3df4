// The WebView2 layer's own rules (win32/webview_rules.hpp), on the build machine and under wine: where
// the shell's origins live on the engine, what a page's message says, which top document a message
// comes from and whether an answer may reach it, the settings a webview gets, and the permissions.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "win32/webview_rules.hpp"

namespace {

using namespace shell::win32;

// The two schemes the address tests work with: the shell's own pages under "vlmr" and its status
// pages under "vlmr-status".
const shell_origins origins{"vlmr", "vlmr-status"};

// On the engine a shell scheme becomes an https host named after it. The translation must be exact
// in both directions, since page origins are judged by their shell form.
TEST(WebView2Addresses, ShellOriginsMoveToTheirHostsAndBack) {
  struct mapping {
    const char* shell;
    const char* engine;
  };
  // Path, query and fragment carry over unchanged. The authority does not: "localhost" and "local"
  // both give way to the scheme's own host and must come back as they were. The last entry is an
  // ordinary server's address, which both directions leave alone.
  const mapping both_ways[] = {
      {"vlmr://localhost/", "https://vlmr.localhost/"},
      {"vlmr://localhost/index.html?x=1#top", "https://vlmr.localhost/index.html?x=1#top"},
      {"vlmr-status://local/unreachable", "https://vlmr-status.localhost/unreachable"},
      {"https://www.korvane.com/vlmr/client/login.php", "https://www.korvane.com/vlmr/client/login.php"},
  };
  for (const auto& m : both_ways) {
    EXPECT_EQ(to_engine_address(origins, m.shell), m.engine);
    EXPECT_EQ(to_shell_address(origins, m.engine), m.shell);
  }
  // Addresses that only look like the shell's hosts are some server's, left as they are.
  for (const char* foreign : {"https://vlmr.localhost:8443/index.html", "https://vlmr.localhost.example.com/",
                              "https://vlmr.localhost@evil.example/", "http://vlmr.localhost/",
                              "https://xvlmr.localhost/", "https://vlmr-status.localhost:444/failed"})
    EXPECT_EQ(to_shell_address(origins, foreign), foreign);
  // The pattern covers all paths under the scheme's host, and ends after the slash so that a
  // longer host name cannot match.
  EXPECT_EQ(engine_filter("vlmr"), "https://vlmr.localhost/*");
}

// A scheme turns into a host name label in front of ".localhost", so it has to be valid as one.
TEST(WebView2Addresses, OnlyHostNamingSchemesGetAHost) {
  // Plus and dot are allowed in a URI scheme but not within one host label, and an upper-case name
  // would not survive a host's lower-casing. A hyphen is accepted inside, as in "vlmr-status", but
  // not at either end, and the first character must be a letter.
  const std::map<std::string, bool> cases{
      {"vlmr", true}, {"vlmr-status", true}, {"shell2", true}, {"", false},          {"2shell", false},
      {"a+b", false}, {"a.b", false},        {"Vlmr", false},  {"trailing-", false}, {"-lead", false}};
  for (const auto& [scheme, ok] : cases) EXPECT_EQ(scheme_names_a_host(scheme), ok) << scheme;
}

// A message is the kind, a decimal number and the body, parted by the first two newlines. Later
// newlines belong to the body.
TEST(WebView2Messages, ParsedOnlyWithKindNumberAndBody) {
  auto m = parse_page_message("call\n42\n7:{\"cmd\":\"greet\",\"args\":{}}\nmore");
  // Ends the test if nothing was parsed, since the lines below dereference the result.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, "call");
  EXPECT_EQ(m->number, 42u);
  EXPECT_EQ(m->body, "7:{\"cmd\":\"greet\",\"args\":{}}\nmore");
  // 1099511627776 is 2 to the 40th, so the number must not be cut to 32 bits. The body may be
  // empty, but the newline before it may not be missing: "call\n42" is among the refused ones
  // below.
  ASSERT_TRUE(parse_page_message("fetch\n1099511627776\n"));
  EXPECT_EQ(parse_page_message("fetch\n1099511627776\n")->body, "");
  // In turn: nothing at all, no separator, only one separator, an empty kind, an empty number, a
  // sign, a stray letter, and a number of 17 digits, which is refused for its length though it
  // would fit in 64 bits.
  for (const char* bad : {"", "call", "call\n42", "\n42\nbody", "call\n\nbody", "call\n-1\nbody",
                          "call\n4x\nbody", "call\n12345678901234567\nbody"})
    EXPECT_FALSE(parse_page_message(bad)) << bad;
  // An answer repeats the call's number, then has 1 for success or 0 for failure directly in front
  // of the body, with no separator between them.
  EXPECT_EQ(page_answer(42, true, "{\"a\":1}"), "42\n1{\"a\":1}");
  EXPECT_EQ(page_answer(7, false, "Command x not allowed by ACL"), "7\n0Command x not allowed by ACL");
}

// caller() gives the number of the document shown if the sender's address has that document's
// origin, and 0 for no caller. Navigations and documents are numbered apart: navigation 1 brings
// document 10.
TEST(WebView2Documents, CallsAreJudgedByTheDocumentShown) {
  document_tracker t;
  EXPECT_EQ(t.caller("https://www.korvane.com/a"), 0u) << "before the first document";
  t.navigation_started(1);
  t.committed(10, origin_of("https://www.korvane.com/vlmr/client/login.php"));
  EXPECT_EQ(t.caller("https://www.korvane.com/vlmr/game.php?x=1"), 10u) << "same origin, any path";
  for (const char* other :
       {"https://evil.example/", "http://www.korvane.com/", "https://www.korvane.com:8443/",
        "https://korvane.com/", "data:text/html,hi", "about:blank", ""})
    EXPECT_EQ(t.caller(other), 0u) << other;
  // While the next navigation is on its way the old document still calls; once the next commits it
  // is gone, whatever its Source says.
  t.navigation_started(2);
  // Navigation 2 has started but not committed, so document 10 is still the one shown.
  EXPECT_EQ(t.caller("https://www.korvane.com/a"), 10u);
  t.committed(11, origin_of("vlmr://localhost/index.html"));
  // Document 11 has taken over, so a late message from the old page is credited to neither of
  // them.
  EXPECT_EQ(t.caller("https://www.korvane.com/a"), 0u);
  EXPECT_EQ(t.caller("vlmr://localhost/index.html"), 11u);
  // A status page (no origin that calls) and an ended process leave no caller.
  t.committed(12, "");
  // The empty origin matches nothing, not even the status page's own address.
  EXPECT_EQ(t.caller("vlmr-status://local/failed"), 0u);
  t.committed(13, origin_of("https://www.korvane.com/"));
  t.process_ended(14);
  // The address is that of document 13, committed just before, so only the ended process can be
  // the reason for the 0.
  EXPECT_EQ(t.caller("https://www.korvane.com/"), 0u);
}

// deliver_to() says what to do with an answer for a given document: post it, hold it while a
// navigation is under way, or drop it once the document is no longer the one shown.
TEST(WebView2Documents, AnswersWaitForANavigationAndGoWithTheirDocument) {
  using completion = document_tracker::completion;
  document_tracker t;
  t.committed(10, "https://www.korvane.com");
  EXPECT_EQ(t.deliver_to(10), delivery::post);
  EXPECT_EQ(t.deliver_to(9), delivery::drop) << "an older document's";
  // 0 is what caller() gives for no document, so nothing can be sent to it.
  EXPECT_EQ(t.deliver_to(0), delivery::drop);

  // A navigation that ends without a document (cancelled, a download) leaves the old one, whose
  // answers then go.
  t.navigation_started(5);
  // The same number again counts as the same navigation, so the single completion below is enough
  // to settle it.
  t.navigation_started(5);  // its redirect
  EXPECT_EQ(t.deliver_to(10), delivery::hold);
  EXPECT_EQ(t.navigation_completed(5, false), completion::settled);
  EXPECT_EQ(t.deliver_to(10), delivery::post);

  // Two under way: the answers wait until both are done.
  t.navigation_started(6);
  t.navigation_started(7);
  // Navigation 7 is still under way, so nothing is settled yet and the answers stay held.
  EXPECT_EQ(t.navigation_completed(6, false), completion::none);
  EXPECT_EQ(t.deliver_to(10), delivery::hold);
  EXPECT_EQ(t.navigation_completed(7, false), completion::settled);

  // One whose document came without a ContentLoading commits at its end; once committed (either
  // way), its late completion changes nothing.
  t.navigation_started(8);
  // The tracker only reports that a commit is due; the caller carries it out with committed(), as
  // the next line does.
  EXPECT_EQ(t.navigation_completed(8, true), completion::commit);
  t.committed(11, "https://www.korvane.com");
  // The commit has already cleared navigation 8, so its completion is not acted on twice.
  EXPECT_EQ(t.navigation_completed(8, true), completion::none);
  // Document 11 has the same origin as document 10, yet the older one's answers are dropped: the
  // document's number decides, not its origin.
  EXPECT_EQ(t.deliver_to(10), delivery::drop);
  EXPECT_EQ(t.deliver_to(11), delivery::post);
  EXPECT_EQ(t.navigation_completed(99, false), completion::none) << "one the window never let go";

  // A navigation the engine never finishes keeps answers waiting only while a few others come.
  t.navigation_started(100);
  // Starts 39 more, 101 to 139, and the next line ends them all. Number 100 is never completed, so
  // answers are posted again only if the tracker has given it up by then.
  for (std::uint64_t id = 101; id < 140; ++id) t.navigation_started(id);
  for (std::uint64_t id = 101; id < 140; ++id) t.navigation_completed(id, false);
  EXPECT_EQ(t.deliver_to(11), delivery::post);
}

// Records what is put; the interfaces past the first only when it is made to have them.
class recording_settings final : public ICoreWebView2Settings3 {
 public:
  // Pass true for an engine that has ICoreWebView2Settings3, false for an older one without it.
  explicit recording_settings(bool third) : third_(third) {}
  // The last value put for each setting, by its name without the put_ prefix. A setting that was
  // never put has no entry.
  std::map<std::string, BOOL> put;
  HRESULT fail_with = 0;  // what put_IsStatusBarEnabled answers

  // Only the Settings3 IID is ever granted, and only if the object was made to have it. Any other
  // request is refused with the out pointer set to null, as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (same_iid(riid, ICoreWebView2Settings3::iid) && third_) {
      *object = static_cast<ICoreWebView2Settings3*>(this);
      return 0;
    }
    *object = nullptr;
    // The top bit makes the value negative, which is how an HRESULT says failure.
    return static_cast<HRESULT>(0x80004002L);
  }
  // The counts are fixed and nothing is deleted, because the tests keep these objects on the
  // stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
// The getter answers -1 for a setting never put, which is neither TRUE nor FALSE. The setter
// records the value before it answers, so an attempt that is told it failed is still seen.
#define VLMR_SETTING(name)                                                           \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {                       \
    *value = put.count(#name) ? put[#name] : -1;                                     \
    return 0;                                                                        \
  }                                                                                  \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                        \
    put[#name] = value;                                                              \
    return std::string_view(#name) == "IsStatusBarEnabled" ? fail_with : HRESULT{0}; \
  }
  VLMR_SETTING(IsScriptEnabled)
  VLMR_SETTING(IsWebMessageEnabled)
  VLMR_SETTING(AreDefaultScriptDialogsEnabled)
  VLMR_SETTING(IsStatusBarEnabled)
  VLMR_SETTING(AreDevToolsEnabled)
  VLMR_SETTING(AreDefaultContextMenusEnabled)
  VLMR_SETTING(AreHostObjectsAllowed)
  VLMR_SETTING(IsZoomControlEnabled)
  VLMR_SETTING(IsBuiltInErrorPageEnabled)
  VLMR_SETTING(AreBrowserAcceleratorKeysEnabled)
#undef VLMR_SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override {
    return 0;
  }
  // Accepted but not recorded, so a user agent would not appear in put.
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override {
    return 0;
  }

 private:
  bool third_;
};

// Compares the whole map, so a setting that is not put at all, or one put beyond those listed,
// fails as a wrong value does.
TEST(WebView2Settings, APlayersWebviewHasNoDeveloperToolsZoomOrBrowserChrome) {
  recording_settings settings(true);
  shell::window_config config;
  // The second argument of settings_for() is the developers' build flag.
  ASSERT_EQ(apply_settings(&settings, settings_for(config, false)), 0);
  const std::map<std::string, BOOL> expected{{"IsScriptEnabled", 1},
                                             {"IsWebMessageEnabled", 1},
                                             {"AreDefaultScriptDialogsEnabled", 1},
                                             {"IsStatusBarEnabled", 0},
                                             {"AreDevToolsEnabled", 0},
                                             {"AreDefaultContextMenusEnabled", 1},
                                             {"AreHostObjectsAllowed", 0},
                                             {"IsZoomControlEnabled", 0},
                                             {"IsBuiltInErrorPageEnabled", 0},
                                             {"AreBrowserAcceleratorKeysEnabled", 0}};
  EXPECT_EQ(settings.put, expected);

  // A developers' build has the tools; a window that asks for zoom keys has them.
  config.zoom_hotkeys = true;
  // A fresh recorder, so that nothing put for the player's webview can satisfy the checks.
  recording_settings developer(true);
  apply_settings(&developer, settings_for(config, true));
  EXPECT_EQ(developer.put["AreDevToolsEnabled"], 1);
  EXPECT_EQ(developer.put["IsZoomControlEnabled"], 1);
}

// An engine without the third interface still gets the settings of the first, and one setting's
// failure is returned without stopping those after it.
TEST(WebView2Settings, AnOlderEngineGetsTheRestAndAFailureIsSaid) {
  recording_settings old(false);
  old.fail_with = static_cast<HRESULT>(0x80070057L);
  EXPECT_EQ(apply_settings(&old, settings_for({}, false)), static_cast<HRESULT>(0x80070057L));
  // Ten settings can be recorded, and the one from the third interface is out of reach here. The
  // count has to be taken before put is read with [], which would add a missing entry with the
  // value 0 and hide the gap.
  EXPECT_EQ(old.put.size(), 9u) << "every first-release setting, the failed one's followers too";
  EXPECT_EQ(old.put.count("AreBrowserAcceleratorKeysEnabled"), 0u);
  EXPECT_EQ(old.put["IsBuiltInErrorPageEnabled"], 0);
}

// Only autoplay can be allowed, and only for a page whose origin is in the window's
// autoplay_origins.
TEST(WebView2Permissions, EveryPageIsRefusedButTheGamesOwnSound) {
  shell::window_config config;
  config.autoplay_origins = {"https://www.korvane.com"};
  struct ask {
    COREWEBVIEW2_PERMISSION_KIND kind;
    const char* page;
    COREWEBVIEW2_PERMISSION_STATE answer;
  };
  // The http page on the listed host is refused because the scheme is part of the origin. The
  // other kinds are asked from the listed origin itself, so it is the kind that refuses them. The
  // value 99 stands outside the enum and shows that an unknown kind is refused as well.
  const ask cases[] = {
      {COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, "https://www.korvane.com/vlmr/game.php",
       COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, "https://ads.example/", COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, "http://www.korvane.com/", COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "https://www.korvane.com/",
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_CAMERA, "https://www.korvane.com/", COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, "https://www.korvane.com/",
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "https://www.korvane.com/",
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "https://www.korvane.com/",
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {static_cast<COREWEBVIEW2_PERMISSION_KIND>(99), "https://www.korvane.com/",
       COREWEBVIEW2_PERMISSION_STATE_DENY},
  };
  for (const auto& c : cases)
    EXPECT_EQ(permission_answer(c.kind, c.page, config), c.answer) << c.kind << " " << c.page;
}

// Maps a virtual key to the name used for it, and gives an empty name for keys that are not reload
// keys.
TEST(WebView2Keys, ReloadKeysByTheirVirtualKeys) {
  EXPECT_EQ(browser_key_name(0x74), "f5");
  EXPECT_EQ(browser_key_name('R'), "r");
  // A lower-case 'r' is 0x72, which as a virtual key is a function key and not the letter.
  EXPECT_EQ(browser_key_name('r'), "") << "virtual keys of letters are upper case";
  EXPECT_EQ(browser_key_name(0x75), "");
}

}  // namespace
