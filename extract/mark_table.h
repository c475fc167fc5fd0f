// The punctuation marks prepared for searching bytes: which marks begin at a byte, found for sixteen bytes
// at a time where no mark begins. Shared by the census (punctuation.cpp) and the block selection.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extract/stages.h"

namespace reader {

class MarkTable {
 public:
  explicit MarkTable(const Array<ByteSeq>& marks) : pairs_(1) {  // row 0: no two-byte entry
    for (const ByteSeq& mark : marks) {
      const std::string_view bytes = mark.view();
      if (bytes.empty()) continue;  // an empty mark is never found
      const auto first = static_cast<unsigned char>(bytes.front());
      if (!startsAMark_[first]) firstBytes_.push_back(static_cast<char>(first));
      startsAMark_[first] = true;
      if (bytes.size() == 1) {
        ++alone_[first];
      } else if (bytes.size() == 2) {
        if (pairRow_[first] == 0) {
          pairRow_[first] = static_cast<std::uint16_t>(pairs_.size());
          pairs_.emplace_back();
        }
        ++pairs_[pairRow_[first]][static_cast<unsigned char>(bytes[1])];
      } else {
        longer_.push_back(bytes);
      }
    }
#if defined(__SSE2__)
    laneCount_ = std::min(firstBytes_.size(), MaxLanes);
    for (std::size_t k = 0; k < laneCount_; ++k) firstByteLanes_[k] = _mm_set1_epi8(firstBytes_[k]);
#endif
  }

  // How many list entries begin at 0-based offset i of bytes (an entry listed twice counts twice).
  int marksAt(std::string_view bytes, std::size_t i) const {
    const auto first = static_cast<unsigned char>(bytes[i]);
    if (!startsAMark_[first]) return 0;
    int found = alone_[first];
    if (i + 1 < bytes.size()) found += pairs_[pairRow_[first]][static_cast<unsigned char>(bytes[i + 1])];
    for (std::string_view mark : longer_) {
      if (bytes.substr(i, mark.size()) == mark) ++found;
    }
    return found;
  }

  // The first 0-based offset in from..to-1 whose byte begins some mark, or `to`.
  std::size_t nextStart(std::string_view bytes, std::size_t from, std::size_t to) const {
    std::size_t at = from;
#if defined(__SSE2__)
    if (laned()) {
      for (; to >= Lanes && at <= to - Lanes; at += Lanes) {
        if (const unsigned starts = startsIn(bytes.data() + at); starts != 0)
          return at + static_cast<std::size_t>(__builtin_ctz(starts));
      }
    }
#endif
    while (at < to && !startsAMark_[static_cast<unsigned char>(bytes[at])]) ++at;
    return at;
  }

  // Bit j set when byte at + j begins some mark, for j below count (at most sixteen).
  unsigned startsAt(std::string_view bytes, std::size_t at, std::size_t count) const {
#if defined(__SSE2__)
    if (laned() && bytes.size() >= Lanes && at <= bytes.size() - Lanes)
      return startsIn(bytes.data() + at) & ((1u << count) - 1);
#endif
    unsigned starts = 0;
    for (std::size_t j = 0; j < count; ++j)
      starts |= (startsAMark_[static_cast<unsigned char>(bytes[at + j])] ? 1u : 0u) << j;
    return starts;
  }

  // 1-based position of the earliest entry beginning at or after position start, below MarkSearchLimit.
  int findNext(std::string_view line, int start) const {
    const std::size_t end = std::min(line.size(), static_cast<std::size_t>(MarkSearchLimit - 1));
    for (std::size_t i = static_cast<std::size_t>(std::max(start, 1) - 1); i < end; ++i) {
      i = nextStart(line, i, end);
      if (i < end && marksAt(line, i) > 0) return static_cast<int>(i + 1);
    }
    return -1;
  }

  // The entries that begin at offsets from..to-1 of bytes; an entry may run on past `to`. Text dense with
  // marks is looked at sixteen bytes at a time too, each byte that may begin a mark tried in turn.
  std::int64_t countFrom(std::string_view bytes, std::size_t from, std::size_t to) const {
    std::int64_t total = 0;
    std::size_t at = from;
#if defined(__SSE2__)
    if (laned()) {
      for (; to >= Lanes && at <= to - Lanes; at += Lanes) {
        for (unsigned starts = startsIn(bytes.data() + at); starts != 0; starts &= starts - 1)
          total += marksAt(bytes, at + static_cast<std::size_t>(__builtin_ctz(starts)));
      }
    }
#endif
    for (; at < to; ++at) total += marksAt(bytes, at);
    return total;
  }

 private:
  static constexpr std::size_t Lanes = 16;
  static constexpr std::size_t MaxLanes = 16;  // more first bytes than this: one byte at a time
  bool laned() const {
    return firstBytes_.size() <= MaxLanes;
  }
#if defined(__SSE2__)
  // Bit j set when byte j of the sixteen at `at` begins some mark.
  unsigned startsIn(const char* at) const {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i any = _mm_setzero_si128();
    for (std::size_t k = 0; k < laneCount_; ++k)
      any = _mm_or_si128(any, _mm_cmpeq_epi8(chunk, firstByteLanes_[k]));
    return static_cast<unsigned>(_mm_movemask_epi8(any));
  }
#endif

  std::array<bool, 256> startsAMark_{};
  std::array<int, 256> alone_{};              // one-byte entries equal to the byte
  std::array<std::uint16_t, 256> pairRow_{};  // the row of pairs_ for two-byte entries, 0 for none
  std::vector<std::array<int, 256>> pairs_;   // by second byte: two-byte entries that match; row 0 none
  std::vector<std::string_view> longer_;      // entries of three bytes or more
  std::vector<char> firstBytes_;
#if defined(__SSE2__)
  __m128i firstByteLanes_[MaxLanes] = {};
  std::size_t laneCount_ = 0;
#endif
};

}  // namespace reader
