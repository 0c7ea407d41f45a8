// A channel into memory whose block grows: the parallel runs take a piece's
// whole output from the block as it stands. Bytes lost at a growth, or put
// out of order when the block reaches its bound and the rest goes on in the
// string, would corrupt the output of every parallel run.
#include <gtest/gtest.h>

#include <string>

#include "base/channel.h"

namespace {

// What the channel holds: the string's bytes, then the block's.
std::string taken(channel& out, std::string& memory) {
  std::size_t capacity = 0;
  std::size_t fill = 0;
  aligned_bytes block = channel_take_block(out, capacity, fill);
  EXPECT_LE(fill, capacity);
  return memory + std::string(reinterpret_cast<const char*>(block.get()), fill);
}

// Writes of every size, with flushes between, under bounds that the writes
// reach early, late and never.
TEST(Channel, GrowingBlockKeepsEveryByteInOrder) {
  for (std::size_t limit : {std::size_t{64}, std::size_t{1000}, std::size_t{5000}, std::size_t{1} << 20}) {
    std::string memory;
    channel out;
    channel_open_growing(out, &memory, make_aligned_bytes(16 + BUFFER_SLACK), 16, limit);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
      const std::string bytes(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
      if (i % 3 == 0) channel_put(out, bytes.data(), bytes.size());
      else channel_write(out, bytes.data(), bytes.size());
      expected += bytes;
      if (i % 50 == 0) {
        EXPECT_TRUE(channel_flush(out));
      }
    }
    // Under the bound nothing is handed on: the block holds it all.
    EXPECT_EQ(memory.empty(), limit >= expected.size()) << "limit " << limit;
    EXPECT_EQ(taken(out, memory), expected) << "limit " << limit;
  }
}

// One write larger than the bound goes to the string after what the block
// held.
TEST(Channel, WriteBeyondTheBoundFollowsTheBlock) {
  std::string memory;
  channel out;
  channel_open_growing(out, &memory, make_aligned_bytes(16 + BUFFER_SLACK), 16, 100);
  channel_write(out, "head:", 5);
  const std::string big(300, 'x');
  channel_write(out, big.data(), big.size());
  channel_write(out, ":tail", 5);
  EXPECT_EQ(taken(out, memory), "head:" + big + ":tail");
}

}  // namespace
