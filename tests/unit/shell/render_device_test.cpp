// Hardware rendering is kept only where a device can do it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include <stdlib.h>

#include "web/render_device.hpp"

namespace {

namespace fs = std::filesystem;

class RenderDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vlmr-dev-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path make(std::initializer_list<const char*> names) {
    fs::path dev = root_ / std::to_string(n_++);
    fs::create_directories(dev);
    for (const char* name : names) {
      fs::create_directories((dev / name).parent_path());
      std::ofstream(dev / name).put('\0');
    }
    return dev;
  }

  fs::path root_;
  int n_ = 0;
};

TEST_F(RenderDevice, OnlyARenderNodeOrNvidiaCounts) {
  using shell::detail::has_render_device;
  EXPECT_FALSE(has_render_device(root_ / "missing"));
  EXPECT_FALSE(has_render_device(make({})));
  EXPECT_FALSE(has_render_device(make({"dri/card0", "dri/by-path/pci-0000:00:02.0-card"})));  // display only
  EXPECT_FALSE(has_render_device(make({"nvidia0-renderD128", "fb0"})));
  EXPECT_TRUE(has_render_device(make({"dri/card0", "dri/renderD128"})));
  EXPECT_TRUE(has_render_device(make({"dri/renderD129"})));
  EXPECT_TRUE(has_render_device(make({"nvidiactl", "nvidia0"})));
}

}  // namespace
