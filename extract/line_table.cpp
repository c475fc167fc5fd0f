// The line table of the cleaned page: views into one text, lengths one byte per line.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extract/stages.h"

namespace reader {

void LineCounts::appendLarge(int value) {
  large_.emplace_back(small_.size(), value);
  small_.push_back(Escape);
}

int LineCounts::large(std::size_t zeroBased) const {
  const auto found = std::lower_bound(large_.begin(), large_.end(), zeroBased,
                                      [](const auto& entry, std::size_t line) { return entry.first < line; });
  return found->second;  // every escaped byte has its entry
}

bool operator==(const LineCounts& counts, const Array<int>& array) {
  if (counts.count() != array.count()) return false;
  for (int k = 1; k <= counts.count(); ++k) {
    if (counts.item(k) != array.item(k)) return false;
  }
  return true;
}

namespace {

// Bit j set when offset at + j holds the LF of a CR LF pair (at >= 1, sixteen bytes from at in the text).
unsigned crLfPairsAt(const char* data, std::size_t at) {
#if defined(__SSE2__)
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at - 1));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(before, _mm_set1_epi8('\r')))));
#else
  unsigned pairs = 0;
  for (std::size_t j = 0; j < 16; ++j)
    pairs |= (data[at + j] == '\n' && data[at + j - 1] == '\r' ? 1u : 0u) << j;
  return pairs;
#endif
}

}  // namespace

LineTable::LineTable(std::string_view text) : text_(text) {
  // Every CR LF pair ends a line, found as an LF with a CR just before it. A pair never overlaps another,
  // and the byte before an LF that follows a pair is that pair's LF, not a CR, so these are exactly the
  // pairs a left-to-right split meets. A page may be nothing but line breaks: sixteen bytes are compared
  // at a time, and only the pairs found cost a step each.
  // The per-line values are reserved for the most lines the text can hold (every pair is two bytes), so
  // that they are made once: growing them line by line would copy them several times and, for a moment,
  // hold them one and a half times over. What is reserved and never written costs address space only.
  const std::size_t lines = text.size() / 2 + 1;
  lengths_.reserve(lines);
  strideOffsets_.reserve(lines / Stride + 1);
  std::size_t start = 0;
  const auto pairAt = [&](std::size_t lf) {
    add(start, lf - 1 - start);
    start = lf + 1;
  };
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t at = 1;  // an LF at offset 0 has no CR before it
  for (; size >= 16 && at <= size - 16; at += 16) {
    unsigned pairs = crLfPairsAt(data, at);
    // Sixteen bytes of nothing but CR LF pairs, and as many more such as follow: after the first pair's
    // line, empty lines two bytes apart, taken at once with the positions kept among them.
    if (pairs == 0x5555 || pairs == 0xAAAA) {
      const std::size_t first = at + static_cast<std::size_t>(__builtin_ctz(pairs));
      pairAt(first);
      std::size_t last = first + 14;  // the LF of the last pair
      while (size - at >= 32 && crLfPairsAt(data, at + 16) == pairs) {
        at += 16;
        last += 16;
      }
      addEmptyLines(start, (last - first) / 2);
      start = last + 1;
      continue;
    }
    for (; pairs != 0; pairs &= pairs - 1) pairAt(at + static_cast<std::size_t>(__builtin_ctz(pairs)));
  }
  for (; at < size; ++at) {
    if (data[at] == '\n' && data[at - 1] == '\r') pairAt(at);
  }
  if (start < size) add(start, size - start);  // no empty last piece
}

LineTable::Builder::Builder(std::size_t mostLines) {
  table_.lengths_.reserve(mostLines);
  table_.strideOffsets_.reserve(mostLines / Stride + 1);
}

LineTable LineTable::Builder::finish(std::string_view text) && {
  if (start_ < text.size()) table_.add(start_, text.size() - start_);  // no empty last piece
  table_.text_ = text;
  return std::move(table_);
}

LineTable LineTable::joining(const Array<ByteSeq>& lines) {
  LineTable table;
  table.owns_ = true;
  for (const ByteSeq& line : lines) {
    if (table.count() > 0) table.owned_ += "\r\n";
    table.add(table.owned_.size(), line.view().size());
    table.owned_ += line.view();
  }
  table.text_ = table.owned_;
  return table;
}

LineTable& LineTable::operator=(const LineTable& other) {
  if (this == &other) return *this;
  owns_ = other.owns_;
  owned_ = other.owned_;
  text_ = owns_ ? std::string_view(owned_) : other.text_;
  lengths_ = other.lengths_;
  strideOffsets_ = other.strideOffsets_;
  return *this;
}

LineTable& LineTable::operator=(LineTable&& other) noexcept {
  if (this == &other) return *this;
  owns_ = other.owns_;
  owned_ = std::move(other.owned_);
  text_ = owns_ ? std::string_view(owned_) : other.text_;
  lengths_ = std::move(other.lengths_);
  strideOffsets_ = std::move(other.strideOffsets_);
  return *this;
}

void LineTable::addEmptyLines(std::size_t at, std::size_t lines) {
  const std::size_t firstIndex = static_cast<std::size_t>(count());  // 0-based index of the first of them
  // The kept positions that fall among them: lines whose 0-based index is a multiple of the stride.
  for (std::size_t index = (firstIndex + Stride - 1) / Stride * Stride; index < firstIndex + lines;
       index += Stride)
    strideOffsets_.push_back(at + 2 * (index - firstIndex));
  lengths_.appendZeros(lines);
}

std::size_t LineTable::offset(int index) const {
  const int stride = (index - 1) / Stride;
  std::size_t at = strideOffsets_[static_cast<std::size_t>(stride)];
  // The lines between the kept position and this one: their lengths added sixteen or so at a time, the
  // few lines with a length held beside the bytes one by one.
  const std::size_t from = static_cast<std::size_t>(stride) * Stride;
  const std::size_t to = static_cast<std::size_t>(index - 1);
  const std::uint8_t* lengths = lengths_.bytes().data();
  std::size_t sum = 0;
  bool escaped = false;
  for (std::size_t k = from; k < to; ++k) {
    sum += lengths[k];
    escaped |= lengths[k] == LineCounts::Escape;
  }
  if (escaped) {
    sum = 0;
    for (std::size_t k = from; k < to; ++k) sum += static_cast<std::size_t>(lengths_[k]);
  }
  return at + sum + 2 * (to - from);
}

int LineTable::lineAt(std::size_t at) const {
  // The last kept position at or before `at`, then line by line.
  const auto stride = std::upper_bound(strideOffsets_.begin(), strideOffsets_.end(), at) - 1;
  int index = static_cast<int>(stride - strideOffsets_.begin()) * Stride + 1;
  std::size_t begin = *stride;
  while (index < count()) {
    const std::size_t next =
        begin + static_cast<std::size_t>(lengths_[static_cast<std::size_t>(index - 1)]) + 2;
    if (next > at) break;
    begin = next;
    ++index;
  }
  return index;
}

std::string_view LineTable::item(int index) const {
  if (index < 1 || index > count()) checkArrayIndex(index, count());
  return text_.substr(offset(index), static_cast<std::size_t>(length(index)));
}

std::string_view LineTable::span(int first, int last) const {
  const std::size_t begin = offset(first);
  return text_.substr(begin, offset(last) + static_cast<std::size_t>(length(last)) - begin);
}

}  // namespace reader
