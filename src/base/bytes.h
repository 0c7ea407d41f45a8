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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rix_limits.h"

// Copies `length` bytes; a text of at most SHORT_COPY bytes goes as one block
// of SHORT_COPY bytes, leaving the bytes behind it in `to` undefined.
inline void copy_line(unsigned char* to, const unsigned char* from, std::size_t length) {
  if (length <= SHORT_COPY) {
    unsigned char chunk[SHORT_COPY];
    std::memcpy(chunk, from, SHORT_COPY);
    std::memcpy(to, chunk, SHORT_COPY);
    return;
  }
  std::memcpy(to, from, length);
}

// One bit per byte of the NEWLINE_SCAN bytes at `from` that equals `wanted`,
// bit 0 for `from` itself.
inline std::uint64_t byte_bits(const unsigned char* from, unsigned char wanted) {
  static_assert(NEWLINE_SCAN == 64);
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(wanted));
  for (int lanes = 0; lanes < NEWLINE_SCAN; lanes += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + lanes));
    const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
    bits |= static_cast<std::uint64_t>(hits) << lanes;
  }
#else
  for (int i = 0; i < NEWLINE_SCAN; ++i) bits |= static_cast<std::uint64_t>(from[i] == wanted) << i;
#endif
  return bits;
}

// The first `wanted` in the `length` bytes at `from`, or nullptr: a short
// text NEWLINE_SCAN bytes at a time, a long one by the library's search.
inline const unsigned char* find_byte(const unsigned char* from, std::size_t length, unsigned char wanted) {
  if (length > static_cast<std::size_t>(FIND_BYTE_SHORT)) {
    return static_cast<const unsigned char*>(std::memchr(from, wanted, length));
  }
  for (std::size_t step = 0; step < length; step += NEWLINE_SCAN) {
    std::uint64_t bits = byte_bits(from + step, wanted);
    // Only the bits of bytes that belong to the text count.
    const std::size_t left = length - step;
    if (left < static_cast<std::size_t>(NEWLINE_SCAN)) bits &= ~std::uint64_t{0} >> (NEWLINE_SCAN - left);
    if (bits != 0) return from + step + std::countr_zero(bits);
  }
  return nullptr;
}
