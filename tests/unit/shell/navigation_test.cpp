// Where a window's pages may take it, and the names downloads are offered under.

#include <gtest/gtest.h>

#include <string>

#include "web/navigation.hpp"

namespace {

using shell::detail::navigation_scope;
using shell::detail::navigation_verdict;
using shell::detail::top_navigation;
using enum navigation_verdict;

// First the origins that count as the site, then the two schemes the shell keeps for itself. The
// provider's origin is not listed, so it is another site in the cases below, although its query
// mentions vlmr.
const navigation_scope scope{{"https://www.korvane.com"}, "vlmr", "vlmr-status"};
constexpr const char* game = "https://www.korvane.com/vlmr/client/game.php?is_client=1";
constexpr const char* provider = "https://login.provider.example/authorize?client=vlmr";

struct navigation_case {
  // Becomes part of the test's name through the lambda at the end of the suite, so it must be
  // unique and hold only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // The cases fill this with designated initializers, which C++20 accepts only in the order the
  // members are declared. Flags left out keep their defaults, so a case names just what sets it
  // apart.
  top_navigation nav;
  navigation_verdict expected;
};

class TopNavigation : public ::testing::TestWithParam<navigation_case> {};

TEST_P(TopNavigation, GoesWhereTheRuleSays) {
  const auto& c = GetParam();
  // Found without its namespace through the type of scope, by argument-dependent lookup. The
  // message prints both addresses because the verdict depends on the pair, not on the target
  // alone.
  EXPECT_EQ(decide_top_navigation(scope, c.nav), c.expected) << c.nav.target << " from " << c.nav.current;
}

// Read the cases in pairs that differ in one flag. From game to provider the verdict is
// open_in_browser; top_gesture turns it into proceed, and adding history to that turns it into
// drop. A click does not help plain http to the site's host, nor a provider's page heading for a
// third site. A blob address is judged by the origin written inside it, so the site's own proceeds
// and a foreign one is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, TopNavigation,
    ::testing::Values(
        // The game's own pages, however reached.
        navigation_case{"SiteFromSite", {.target = game, .current = "https://www.korvane.com/"}, proceed},
        navigation_case{"SiteWithOtherCaseAndDefaultPort",
                        {.target = "https://WWW.korvane.com:443/x", .current = game},
                        proceed},
        navigation_case{"BackToTheSiteFromAProvider", {.target = game, .current = provider}, proceed},
        navigation_case{"ShellsFirstLoad", {.target = game, .current = "", .by_shell = true}, proceed},
        // Another site: the browser's, unless the game's own page sent the player there.
        navigation_case{"OtherSiteByScript", {.target = provider, .current = game}, open_in_browser},
        navigation_case{"OtherSiteAtTheTopDocumentsClick",
                        {.target = provider, .current = game, .top_gesture = true},
                        proceed},
        navigation_case{"SubdomainIsAnotherSite",
                        {.target = "https://sub.www.korvane.com/", .current = game},
                        open_in_browser},
        navigation_case{"OtherPortIsAnotherSite",
                        {.target = "https://www.korvane.com:8443/", .current = game},
                        open_in_browser},
        navigation_case{"PlainHttpOfTheSiteEvenAtAClick",
                        {.target = "http://www.korvane.com/", .current = game, .top_gesture = true},
                        open_in_browser},
        navigation_case{"HistoryStepToAnotherSiteDropped",
                        {.target = provider, .current = game, .history = true, .top_gesture = true},
                        drop},
        navigation_case{"BuiltInPageMayLeaveAtAClick",
                        {.target = provider, .current = "vlmr://localhost/index.html", .top_gesture = true},
                        proceed},
        // A provider's page let in: its own origin as it pleases, nowhere else but back.
        navigation_case{"ProviderWithinItsOrigin",
                        {.target = "https://login.provider.example/consent", .current = provider},
                        proceed},
        navigation_case{
            "ProviderReloads", {.target = provider, .current = provider, .history = true}, proceed},
        navigation_case{"ProviderToAThirdSiteEvenAtAClick",
                        {.target = "https://ads.example/", .current = provider, .top_gesture = true},
                        open_in_browser},
        navigation_case{"ProviderDowngradesToHttp",
                        {.target = "http://login.provider.example/", .current = provider},
                        open_in_browser},
        // The shell's own schemes.
        navigation_case{
            "BuiltInPageFromTheSite", {.target = "vlmr://localhost/index.html", .current = game}, drop},
        navigation_case{"BuiltInPageFromTheSiteAtAClick",
                        {.target = "vlmr://localhost/", .current = game, .top_gesture = true},
                        drop},
        navigation_case{"BuiltInPageByTheShell",
                        {.target = "vlmr://localhost/", .current = game, .by_shell = true},
                        proceed},
        navigation_case{"BuiltInPageWithinItself",
                        {.target = "vlmr://localhost/other.html", .current = "vlmr://localhost/"},
                        proceed},
        navigation_case{"StatusScheme", {.target = "vlmr-status://local/retry", .current = game}, drop},
        // What no browser could be handed.
        navigation_case{
            "DataPage", {.target = "data:text/html,x", .current = game, .top_gesture = true}, drop},
        navigation_case{"AboutBlank", {.target = "about:blank", .current = game}, drop},
        navigation_case{"LocalFile", {.target = "file:///etc/passwd", .current = game}, drop},
        navigation_case{
            "SitesOwnBlob", {.target = "blob:https://www.korvane.com/0b1c2d3e", .current = game}, proceed},
        navigation_case{"ForeignBlob", {.target = "blob:https://ads.example/0b1c", .current = game}, drop},
        // Schemes the engine cannot show go on, to the desktop-handler rule.
        navigation_case{"MailAddress", {.target = "mailto:help@korvane.com", .current = game}, proceed},
        navigation_case{"Unparsable", {.target = "not a url", .current = game}, drop}),
    [](const ::testing::TestParamInfo<navigation_case>& info) { return std::string(info.param.name); });

// Shares its suite name with the parameterized tests without a clash, since those are registered
// under Cases/TopNavigation.
TEST(TopNavigation, AWindowWithoutASiteGoesAnywhereOnTheWeb) {
  // An empty origin list means no limit on web sites, not that every site is foreign: the same
  // step from game to provider, with no click, opens the browser under scope and proceeds here.
  // The shell's schemes stay closed to web pages either way.
  const navigation_scope anywhere{{}, "vlmr", "vlmr-status"};
  EXPECT_EQ(decide_top_navigation(anywhere, {.target = provider, .current = game}), proceed);
  EXPECT_EQ(decide_top_navigation(anywhere, {.target = "vlmr://localhost/", .current = game}), drop);
}

TEST(BuiltInScheme, FramesReachItOnlyFromBuiltInPagesOrAtTheShellsRequest) {
  // The arguments after the scope are the address wanted, the page asking for it, and whether the
  // shell itself made the request.
  EXPECT_FALSE(may_load_builtin(scope, "vlmr://localhost/index.html", game, false));
  // Schemes compare without regard to letter case, so capitals do not get a page past the rule.
  EXPECT_FALSE(may_load_builtin(scope, "VLMR://localhost/", game, false));
  // An empty address for the asking page does not count as a built-in page, so an unknown origin
  // is refused.
  EXPECT_FALSE(may_load_builtin(scope, "vlmr://localhost/", "", false));
  EXPECT_TRUE(may_load_builtin(scope, "vlmr://localhost/", game, true));
  EXPECT_TRUE(may_load_builtin(scope, "vlmr://localhost/a.png", "vlmr://localhost/", false));
  // Only the built-in scheme is judged here; a web address passes whatever page asks for it.
  EXPECT_TRUE(may_load_builtin(scope, provider, game, false));
}

TEST(Downloads, OriginAndSiteNamed) {
  // The origin drops the path but keeps a port that is written out, as the 8443 row shows. A blob
  // address yields the origin inside it, and a data address has none, hence the empty string.
  EXPECT_EQ(shell::detail::download_origin("https://www.korvane.com/files/a.zip"), "https://www.korvane.com");
  EXPECT_EQ(shell::detail::download_origin("https://cdn.example:8443/a"), "https://cdn.example:8443");
  EXPECT_EQ(shell::detail::download_origin("blob:https://www.korvane.com/0b1c"), "https://www.korvane.com");
  EXPECT_EQ(shell::detail::download_origin("data:application/octet-stream,xx"), "");
  EXPECT_TRUE(of_site(scope, "blob:https://www.korvane.com/0b1c"));
  EXPECT_FALSE(of_site(scope, "https://cdn.example/a"));
  // The name is the host of the download's own address. A data address has no host, so the page
  // that offered it is named instead.
  EXPECT_EQ(shell::detail::download_site("https://cdn.example/a", game), "cdn.example");
  EXPECT_EQ(shell::detail::download_site("data:,x", game), "www.korvane.com");
}

TEST(Downloads, NamesThatWouldRunAreDefused) {
  // Several rules can meet in one name. "../../.config/autostart/x.desktop" is first cut to its
  // last part, x.desktop, and then gains .download; ".hidden.desktop" loses its dot and still
  // gains the ending. Backslashes separate folders as slashes do. Only the last extension decides,
  // so notes.desktop.txt stays as it is, and so does a bare "desktop", which has no dot. Where
  // nothing is left, as with "..", the name is "download".
  const std::pair<const char*, const char*> rows[] = {
      {"Vellmora-patch.desktop", "Vellmora-patch.desktop.download"},
      {"UPDATE.DESKTOP", "UPDATE.DESKTOP.download"},
      {"patch.desktop. ", "patch.desktop. .download"},  // desktops that drop the trailing dot and space
      {"install.sh", "install.sh.download"},
      {"tool.py", "tool.py.download"},
      {"Game.AppImage", "Game.AppImage.download"},
      {"setup.exe", "setup.exe.download"},
      {"run.bat", "run.bat.download"},
      {"mod.jar", "mod.jar.download"},
      {"game.deb", "game.deb.download"},
      {"old.kdelnk", "old.kdelnk.download"},
      {".profile", "profile"},  // hidden files the shell reads at login lose their dot
      {"...bashrc", "bashrc"},
      {".hidden.desktop", "hidden.desktop.download"},
      {"../../.config/autostart/x.desktop", "x.desktop.download"},
      {"dir\\evil.sh", "evil.sh.download"},
      {"save.bin", "save.bin"},
      {"screenshot.png", "screenshot.png"},
      {"notes.desktop.txt", "notes.desktop.txt"},
      {"desktop", "desktop"},
      {"tab\there.zip", "tab_here.zip"},
      {"", "download"},
      {"..", "download"},
      {"/", "download"},
  };
  // The suggested name is printed on failure because different suggestions share one expected
  // result, such as the three that end as "download".
  for (auto [suggested, offered] : rows)
    EXPECT_EQ(shell::detail::safe_download_name(suggested), offered) << suggested;
}

}  // namespace
