// Looks at sixteen lines of a line table at once, for the passes over every line: a page may hold as many
// lines as bytes, and runs of empty or short lines are where such a page spends its time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Bit j set when lengths[j] == length, for j = 0..15.
inline unsigned linesEqualTo(const std::uint8_t* lengths, std::uint8_t length) {
#if defined(__SSE2__)
  const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(values, _mm_set1_epi8(static_cast<char>(length)))));
#else
  unsigned mask = 0;
  for (std::size_t j = 0; j < Lanes; ++j) mask |= (lengths[j] == length ? 1u : 0u) << j;
  return mask;
#endif
}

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

// The lines that end one byte late (with an odd number of bytes above 127 before their CR LF), found 64
// bytes of the text at a time, for the passes that take sixteen lines at once. In a run of such bytes
// that begins at offset s, the byte after the run is reached by an odd run exactly when it lies an odd
// distance from s: adding a bit at each run's first byte to the run's bits carries through the run to the
// byte after it, once for the runs that begin at even offsets and once for those at odd ones.
class LateLineEnds {
 public:
  explicit LateLineEnds(std::string_view text) : text_(text) {}

  // Whether a CR LF in text offsets from..to (both included) ends an odd run of bytes above 127.
  bool anyIn(std::size_t from, std::size_t to) {
    for (std::size_t index = from / WordBytes; index <= to / WordBytes; ++index) {
      std::uint64_t bits = word(index);
      if (index == from / WordBytes) bits &= ~std::uint64_t{0} << (from % WordBytes);
      if (index == to / WordBytes && to % WordBytes != WordBytes - 1)
        bits &= (std::uint64_t{1} << (to % WordBytes + 1)) - 1;
      if (bits != 0) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t WordBytes = 64;
  static constexpr std::uint64_t EvenBits = 0x5555555555555555;
  enum Pending : std::uint8_t { None, EvenStart, OddStart };  // a run that goes on past a word's end

  // Bit j set when byte 64 * index + j is the CR of a CR LF that ends an odd run.
  std::uint64_t word(std::size_t index) {
    if (index == index_) return bits_;
    Pending pending = pending_;
    if (index != index_ + 1) {  // the run that reaches this word's first byte, found from the text
      const std::size_t base = index * WordBytes;
      const std::size_t run = trailingHighBytes(text_.data(), 0, std::min(base, text_.size()));
      pending = run == 0 ? None : (base - run) % 2 == 0 ? EvenStart : OddStart;
    }
    index_ = index;
    bits_ = make(index, pending);
    return bits_;
  }

  std::uint64_t make(std::size_t index, Pending pending) {
    const std::size_t base = index * WordBytes;
    std::uint64_t high = 0, cr = 0, lf = 0;
    for (std::size_t j = 0; j < WordBytes && base + j < text_.size(); j += Lanes) {
#if defined(__SSE2__)
      if (base + j + Lanes <= text_.size()) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + base + j));
        high |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(chunk))} << j;
        cr |= std::uint64_t{static_cast<unsigned>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))))}
              << j;
        lf |= std::uint64_t{static_cast<unsigned>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'))))}
              << j;
        continue;
      }
#endif
      for (std::size_t b = j; b < j + Lanes && base + b < text_.size(); ++b) {
        const auto byte = static_cast<unsigned char>(text_[base + b]);
        high |= std::uint64_t{byte >= 0x80} << b;
        cr |= std::uint64_t{byte == '\r'} << b;
        lf |= std::uint64_t{byte == '\n'} << b;
      }
    }
    const std::uint64_t lfAfter = base + WordBytes < text_.size() && text_[base + WordBytes] == '\n' ? 1 : 0;
    const std::uint64_t starts = high & ~((high << 1) | (pending != None ? 1 : 0));
    const std::uint64_t evenStarts = (starts & EvenBits) | (pending == EvenStart ? 1 : 0);
    const std::uint64_t oddStarts = (starts & ~EvenBits) | (pending == OddStart ? 1 : 0);
    const std::uint64_t evenCarried = high + evenStarts, oddCarried = high + oddStarts;
    pending_ = evenCarried < high ? EvenStart : oddCarried < high ? OddStart : None;
    const std::uint64_t oddEnds = (evenCarried & ~high & ~EvenBits) | (oddCarried & ~high & EvenBits);
    return oddEnds & cr & ((lf >> 1) | (lfAfter << 63));
  }

  std::string_view text_;
  std::size_t index_ = static_cast<std::size_t>(-2);  // the word in bits_, none yet
  std::uint64_t bits_ = 0;
  Pending pending_ = None;  // for the word after index_
};

}  // namespace reader::linescan
