// Looks at sixteen lines of a line table at once, for the passes over every line: a page may hold as many
// lines as bytes, and runs of empty or short lines are where such a page spends its time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace reader::linescan {

inline constexpr std::size_t Lanes = 16;

// Bit j set when lengths[j] < limit (0 < limit <= 128), for j = 0..15: the one-byte lengths of a line
// table, where the byte for a long line (Escape) is never below the limit.
inline unsigned linesShorterThan(const std::uint8_t* lengths, std::uint8_t limit) {
#if defined(__SSE2__)
  // Unsigned bytes compared as signed ones: shift both by 128.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i values = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths)), bias);
  const __m128i bound = _mm_xor_si128(_mm_set1_epi8(static_cast<char>(limit)), bias);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(values, bound)));
#else
  unsigned mask = 0;
  for (std::size_t j = 0; j < Lanes; ++j) mask |= (lengths[j] < limit ? 1u : 0u) << j;
  return mask;
#endif
}

inline constexpr unsigned AllLanes = 0xFFFF;

// Bit j set when lengths[j + 1] <= lengths[j] + drop, for j = 0..15 (seventeen lengths are read).
inline unsigned nextAtMostLonger(const std::uint8_t* lengths, std::uint8_t drop) {
#if defined(__SSE2__)
  const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths + 1));
  const __m128i over = _mm_subs_epu8(next, _mm_adds_epu8(line, _mm_set1_epi8(static_cast<char>(drop))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())));
#else
  unsigned mask = 0;
  for (std::size_t j = 0; j < Lanes; ++j) mask |= (lengths[j + 1] <= lengths[j] + drop ? 1u : 0u) << j;
  return mask;
#endif
}

// The sum of lengths[0..15], each below 128.
inline std::size_t sumOfSixteen(const std::uint8_t* lengths) {
#if defined(__SSE2__)
  const __m128i sums =
      _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths)), _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#else
  std::size_t sum = 0;
  for (std::size_t j = 0; j < Lanes; ++j) sum += lengths[j];
  return sum;
#endif
}

// Whether bytes[from..to) holds a byte above 127 (the first byte of a two-byte character).
inline bool anyHighByte(const char* bytes, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
  if (to - from >= Lanes) {
    const auto highBits = [&](std::size_t at) {
      return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)));
    };
    for (std::size_t at = from; at < to - Lanes; at += Lanes) {
      if (highBits(at) != 0) return true;
    }
    return highBits(to - Lanes) != 0;  // the last sixteen, overlapping the step before
  }
#endif
  for (std::size_t at = from; at < to; ++at) {
    if (static_cast<unsigned char>(bytes[at]) >= 0x80) return true;
  }
  return false;
}

// How many bytes above 127 end bytes[from..to) in a row: sixteen bytes at a time, from the end. Bytes
// before `from` may be read (they must exist); they never count.
inline std::size_t trailingHighBytes(const char* bytes, std::size_t from, std::size_t to) {
  std::size_t at = to;  // bytes at..to-1 are all above 127
#if defined(__SSE2__)
  while (at > from && at >= Lanes) {
    const auto high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at - Lanes))));
    // Bit 15 is the byte just before `at`: the high bytes that end the sixteen are the top set bits.
    const std::size_t run =
        high == AllLanes ? Lanes : static_cast<std::size_t>(__builtin_clz((~high & AllLanes) << 16));
    if (run < Lanes || at - from <= Lanes) return std::min(to - at + run, to - from);
    at -= Lanes;
  }
#endif
  while (at > from && static_cast<unsigned char>(bytes[at - 1]) >= 0x80) --at;
  return to - at;
}

}  // namespace reader::linescan
