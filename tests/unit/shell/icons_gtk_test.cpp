// Which theme icon a dialog shows at a screen's scale: the full-colour one where the theme draws it
// sharp there, else its symbolic form, else the full-colour one all the same. A small theme made
// here shows each case; the installed Adwaita theme, whose colour dialog icons stop at 48 pixels,
// shows the case players meet at scale 2. No display is needed.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gtk/icons.hpp"

namespace {

namespace fs = std::filesystem;

using theme_ptr = std::unique_ptr<GtkIconTheme, decltype(&g_object_unref)>;

class SharpIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vlmr-icons-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    const fs::path theme = root / "vlmrtest";
    fs::create_directories(theme);
    std::ofstream(theme / "index.theme")
        << "[Icon Theme]\nName=vlmrtest\n"
           "Directories=48x48/legacy,96x96/status,scalable/status\n"
           "[48x48/legacy]\nSize=48\nType=Fixed\n"
           "[96x96/status]\nSize=96\nType=Fixed\n"
           "[scalable/status]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    // Only the file names and their folders count for the choice: nothing here is drawn.
    for (const char* file : {"48x48/legacy/info.png", "96x96/status/info-symbolic.png",  // colour at 48 only
                             "48x48/legacy/warn.png", "scalable/status/warn.svg",        // colour scalable
                             "48x48/legacy/error.png",                                   // no symbolic form
                             "48x48/legacy/soft.png", "48x48/legacy/soft-symbolic.png",  // symbolic no better
                             "96x96/status/big.png"}) {
      fs::create_directories((theme / file).parent_path());
      std::ofstream(theme / file) << "";
    }
    const gchar* path[] = {root.c_str()};
    gtk_icon_theme_set_search_path(test_theme.get(), path, 1);
    gtk_icon_theme_set_custom_theme(test_theme.get(), "vlmrtest");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  theme_ptr test_theme{gtk_icon_theme_new(), g_object_unref};
};

TEST_F(SharpIcon, FullColourWhereSharpElseSymbolicElseFullColour) {
  struct row {
    const char* name;
    int scale;
    const char* shown;
  } rows[] = {
      {"info", 1, "info"},   {"info", 2, "info-symbolic"}, {"warn", 1, "warn"}, {"warn", 2, "warn"},
      {"error", 2, "error"}, {"soft", 2, "soft"},          {"big", 2, "big"},   {"missing", 2, "missing"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(shell::detail::sharp_icon_name(test_theme.get(), r.name, 48, r.scale), r.shown)
        << r.name << " at scale " << r.scale;
}

TEST(SharpIconInstalled, TheDialogsInformationIconHasItsPixelsAtScaleTwo) {
  theme_ptr adwaita(gtk_icon_theme_new(), g_object_unref);
  gtk_icon_theme_set_custom_theme(adwaita.get(), "Adwaita");
  if (!gtk_icon_theme_has_icon(adwaita.get(), "dialog-information")) GTEST_SKIP() << "no Adwaita theme";
  for (int scale : {1, 2}) {
    const std::string shown = shell::detail::sharp_icon_name(adwaita.get(), "dialog-information", 48, scale);
    GtkIconInfo* info =
        gtk_icon_theme_lookup_icon_for_scale(adwaita.get(), shown.c_str(), 48, scale, GtkIconLookupFlags(0));
    ASSERT_NE(info, nullptr) << shown;
    const std::string file = gtk_icon_info_get_filename(info);
    const int pixels = gtk_icon_info_get_base_size(info) * gtk_icon_info_get_base_scale(info);
    g_object_unref(info);
    EXPECT_TRUE(pixels >= 48 * scale || file.ends_with(".svg")) << file << " at scale " << scale;
    // At scale 1 the theme's full-colour icon is sharp: the dialog keeps its look there.
    if (scale == 1) {
      EXPECT_EQ(shown, "dialog-information");
    }
  }
}

}  // namespace
