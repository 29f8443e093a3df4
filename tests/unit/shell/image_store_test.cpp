// The images pages hold belong to their application: two applications in one process share no
// store, no memory cap and no numbers.

#include <gtest/gtest.h>

#include <memory>

#include "core/app_state.hpp"
#include "families/builtin.hpp"

namespace {

namespace d = shell::detail;

TEST(ImageStore, EachApplicationHasItsOwn) {
  auto first_state = std::make_shared<d::app_state>();
  auto second_state = std::make_shared<d::app_state>();
  auto& first = d::families_of(*first_state).images();
  auto& second = d::families_of(*second_state).images();
  const d::document_ref page{"main", 1};
  // The whole memory cap of the first: 128 MiB of pixels.
  constexpr std::size_t cap = 2 * std::size_t(4096) * 4096 * 4;
  auto big = first.charge(page, cap);
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_FALSE(first.charge(page, 1));
  auto other = second.charge(page, cap);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(*other, *big);  // numbered on their own
  EXPECT_EQ(second_state->documents.count(page, d::page_thing::image), 1u);
  // A charge is no image, and an application releases only its own.
  EXPECT_FALSE(second.held(*other, page));
  EXPECT_FALSE(second.release(*other, page));
  first.release_charge(*big, page);
  EXPECT_EQ(first_state->documents.count(page, d::page_thing::image), 0u);
  EXPECT_EQ(second_state->documents.count(page, d::page_thing::image), 1u);
  EXPECT_TRUE(first.charge(page, 1));
  EXPECT_FALSE(second.charge(page, 1));
  // The document's end releases what it held there.
  second_state->documents.end(page);
  EXPECT_EQ(second.held_bytes(), 0u);
}

}  // namespace
