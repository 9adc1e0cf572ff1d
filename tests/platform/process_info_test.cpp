#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tamber::platform {
namespace {

// Small and large sizes alike: growing across the huge-page size and back
// keeps every element, and large blocks start on a huge-page boundary.
TEST(LargeAllocator, KeepsElementsAcrossSizesAndAlignsLargeBlocks) {
  LargeVector<std::string> rows;
  for (int i = 0; i < 200000; ++i) rows.push_back("row " + std::to_string(i));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rows.data()) % (std::uintptr_t{2} << 20), 0u);
  rows.resize(10);
  rows.shrink_to_fit();
  ASSERT_EQ(rows.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rows[i], "row " + std::to_string(i));
  rows.clear();
  rows.shrink_to_fit();
  EXPECT_EQ(rows.capacity(), 0u);
}

// A buffer prepared on its own thread serves the next large answer, which
// waits for it; a smaller one is not replaced by it.
TEST(AnswerBuffer, PreparedBufferServesTheNextLargeAnswer) {
  keep_answer_buffers();
  const std::size_t expected = kLargeAnswerBytes * 2;
  prepare_answer_buffer(expected);
  std::string first = take_answer_buffer(expected);
  EXPECT_GE(first.capacity(), expected);
  EXPECT_TRUE(first.empty());
  const char* pages = first.data();
  first.assign(expected, 'x');
  recycle_answer_buffer(std::move(first));

  prepare_answer_buffer(expected);  // a kept buffer is large enough: nothing to map
  std::string second = take_answer_buffer(expected);
  EXPECT_EQ(second.data(), pages);
  EXPECT_TRUE(second.empty());
  recycle_answer_buffer(std::move(second));
}

}  // namespace
}  // namespace tamber::platform
