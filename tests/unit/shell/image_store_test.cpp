// The images pages hold belong to their application: two applications in one process share no
// store, no memory cap and no numbers.

#include <gtest/gtest.h>

#include <memory>

#include "bridge/call.hpp"
#include "core/app_state.hpp"

namespace {

namespace d = shell::detail;

TEST(ImageStore, EachApplicationHasItsOwn) {
  auto first = shell::app(std::make_shared<d::app_state>());
  auto second = shell::app(std::make_shared<d::app_state>());
  const d::document_ref page{"main", 1};
  // The whole memory cap of the first: 128 MiB of pixels.
  constexpr std::size_t cap = 2 * std::size_t(4096) * 4096 * 4;
  auto big = d::charge_image(first, page, cap);
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_FALSE(d::charge_image(first, page, 1));
  auto other = d::charge_image(second, page, cap);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(*other, *big);  // numbered on their own
  EXPECT_EQ(second.state()->documents.count(page, d::page_thing::image), 1u);
  // A charge is no image, and an application releases only its own.
  EXPECT_FALSE(d::held_image(second, *other, page));
  EXPECT_FALSE(d::release_image(second, *other, page));
  d::release_image_charge(first, *big, page);
  EXPECT_EQ(first.state()->documents.count(page, d::page_thing::image), 0u);
  EXPECT_EQ(second.state()->documents.count(page, d::page_thing::image), 1u);
  EXPECT_TRUE(d::charge_image(first, page, 1));
  EXPECT_FALSE(d::charge_image(second, page, 1));
  // The document's end releases what it held there.
  second.state()->documents.end(page);
  EXPECT_EQ(second.state()->images.held_bytes, 0u);
}

}  // namespace
