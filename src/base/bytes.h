// Moves and searches of short texts whose cost does not branch on the
// text's length. Lines are mostly short and their lengths vary from one to
// the next, so a library routine's branches on the length are mispredicted
// at nearly every line; these take fixed-size steps instead. Each may read
// or write past the text's end, and is used only on the buffers that carry
// BUFFER_SLACK bytes behind their last usable one: the pattern space, the
// input block and standard output's block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/processor.h"
#include "rix_limits.h"

#if RIX_WIDE_SCANS_SSE2
#include <emmintrin.h>
#endif

// Copies `length` bytes; a text of at most SHORT_COPY bytes goes as one block
// of SHORT_COPY bytes, leaving the bytes behind it in `to` undefined. Texts
// of at most 8 bytes take one 8-byte move: for files of such lines the wide
// move would be most of the work, and in other files they are rare enough
// that the test is always predicted.
inline void copy_line(unsigned char* to, const unsigned char* from, std::size_t length) {
  if (length <= 8) {
    std::memcpy(to, from, 8);
    return;
  }
  if (length <= SHORT_COPY) {
    std::memcpy(to, from, SHORT_COPY);
    return;
  }
  std::memcpy(to, from, length);
}

// One bit per byte of the 16 bytes at `from` that equals `wanted`.
inline unsigned byte_bits_16(const unsigned char* from, unsigned char wanted) {
#if RIX_WIDE_SCANS_SSE2
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(wanted)))));
#else
  unsigned bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<unsigned>(from[i] == wanted) << i;
  return bits;
#endif
}

// One bit per byte of the BYTE_SCAN bytes at `from` that equals `wanted`,
// bit 0 for `from` itself.
inline std::uint64_t byte_bits(const unsigned char* from, unsigned char wanted) {
  static_assert(BYTE_SCAN % 16 == 0 && BYTE_SCAN <= 64);
  std::uint64_t bits = 0;
  for (int lanes = 0; lanes < BYTE_SCAN; lanes += 16)
    bits |= static_cast<std::uint64_t>(byte_bits_16(from + lanes, wanted)) << lanes;
  return bits;
}

// The first `wanted` in the `length` bytes at `from`, or nullptr. Most
// texts searched are lines, and most lines are short: the first
// FIND_BYTE_STEPPED bytes are tested BYTE_SCAN bytes at a time, and only the
// rest of a longer text goes to the library's search.
inline const unsigned char* find_byte(const unsigned char* from, std::size_t length, unsigned char wanted) {
  const std::size_t scan = static_cast<std::size_t>(BYTE_SCAN);
  const std::size_t stepped = static_cast<std::size_t>(FIND_BYTE_STEPPED);
  const std::size_t end = length < stepped ? length : stepped;
  for (std::size_t step = 0; step < end; step += scan) {
    std::uint64_t bits = byte_bits(from + step, wanted);
    // Only the bits of bytes that belong to the text count.
    if (end - step < scan) bits &= (std::uint64_t{1} << (end - step)) - 1;
    if (bits != 0) return from + step + std::countr_zero(bits);
  }
  if (length <= stepped) return nullptr;
  return static_cast<const unsigned char*>(std::memchr(from + stepped, wanted, length - stepped));
}

// Where the line that holds `at` begins (just after the last newline
// before `at`), not before `from`: sixteen bytes a step back, none of them
// before `from`, so it reads nothing outside [from, at).
inline int line_start_before(const unsigned char* text, int from, int at) {
  while (at - 16 >= from) {
    const unsigned bits = byte_bits_16(text + at - 16, '\n');
    if (bits != 0) return at - 16 + (32 - std::countl_zero(bits));
    at -= 16;
  }
  while (at > from && text[at - 1] != '\n') --at;
  return at;
}

// Where the first line of SPACE_MAX characters or more begins among the
// whole lines from the line start `from` of `text` up to `to`, or `to`:
// a run reads such a line as several. A stretch of no more than SPACE_MAX
// bytes holds none; a longer one is stepped through from each line start
// to the last newline within SPACE_MAX bytes, a short search every
// SPACE_MAX bytes. `from` is left at the last line start stepped to, where
// a later search may go on: the lines before it are known to be short.
inline int long_line_start(const unsigned char* text, int& from, int to) {
  while (to - from > SPACE_MAX) {
    const int next = line_start_before(text, from, from + SPACE_MAX);
    if (next == from) return from;
    from = next;
  }
  return to;
}
