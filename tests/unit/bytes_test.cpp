// The fixed-step moves and searches read and write past a text's end, into
// the slack of the buffer. What lies there must never show: a byte found in
// the slack, or a text cut short by the step that crosses its end, would
// split lines at the wrong place or miss a match.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/bytes.h"

namespace {

// Every length around the step sizes and the switch to the library search.
std::vector<std::size_t> lengths_to_try() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= FIND_BYTE_STEPPED + 2 * BYTE_SCAN + 1; ++n) lengths.push_back(n);
  lengths.push_back(SPACE_MAX);
  return lengths;
}

// The wanted byte at each place of the text, or only in the slack right
// behind it: the first place is found, and the slack is never searched.
TEST(Bytes, FindByteSeesOnlyTheText) {
  std::vector<unsigned char> buffer(SPACE_SIZE + BUFFER_SLACK);
  for (std::size_t length : lengths_to_try()) {
    std::memset(buffer.data(), 'a', buffer.size());
    // Wanted bytes all over the slack.
    std::memset(buffer.data() + length, '\n', BUFFER_SLACK);
    EXPECT_EQ(find_byte(buffer.data(), length, '\n'), nullptr) << "length " << length;
    std::memset(buffer.data() + length, 'a', BUFFER_SLACK);
    for (std::size_t at = 0; at < length; at += (at < 2 * FIND_BYTE_STEPPED ? 1 : 97)) {
      buffer[at] = '\n';
      if (at + 1 < length) buffer[length - 1] = '\n';  // a later one must not win
      EXPECT_EQ(find_byte(buffer.data(), length, '\n'), buffer.data() + at) << "length " << length << " at " << at;
      buffer[at] = 'a';
      buffer[length - 1] = 'a';
    }
  }
}

// A search may start anywhere in the buffer, not only at a step boundary.
TEST(Bytes, FindByteFromAnyStart) {
  std::vector<unsigned char> buffer(SPACE_SIZE + BUFFER_SLACK, 'x');
  buffer[300] = 'y';
  for (std::size_t start = 0; start <= 300; ++start) {
    EXPECT_EQ(find_byte(buffer.data() + start, 301 - start, 'y'), buffer.data() + 300) << "start " << start;
    EXPECT_EQ(find_byte(buffer.data() + start, 300 - start, 'y'), nullptr) << "start " << start;
  }
}

// Every byte of the text arrives, whichever move is taken.
TEST(Bytes, CopyLineCopiesEveryByte) {
  std::vector<unsigned char> from(SPACE_SIZE + BUFFER_SLACK);
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<unsigned char>(i * 7 + 1);
  for (std::size_t length : lengths_to_try()) {
    std::vector<unsigned char> to(SPACE_SIZE + BUFFER_SLACK, 0);
    copy_line(to.data(), from.data() + 3, length);
    EXPECT_EQ(std::memcmp(to.data(), from.data() + 3, length), 0) << "length " << length;
  }
}

}  // namespace
