#include "picture/gif_lzw.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace host {

namespace {

constexpr int kMaxBits = 12;
constexpr unsigned kMaxCodes = 1u << kMaxBits;  // 4096

// The string table: which code stands for "the string of code `prefix`,
// then index `k`". Open addressing with linear probing over 8192 slots, at
// most 4096 - 258 of them filled, so a probe finds its slot or an empty one
// within a few steps. A slot holds the key (prefix << 8 | k, 20 bits) above
// the code (12 bits); 0 is empty, as no code below 6 is ever added.
class Table {
 public:
  Table() { clear(); }
  void clear() { std::memset(slots_, 0, sizeof slots_); }
  // The slot of `key`: holding its code, or the empty one it would go in.
  uint32_t* find(uint32_t key) {
    uint32_t h = (key * 2654435761u) >> (32 - kBits);
    for (;;) {
      uint32_t& s = slots_[h];
      if (s == 0 || s >> kMaxBits == key) return &s;
      h = (h + 1) & (kSize - 1);
    }
  }
  static uint32_t entry(uint32_t key, unsigned code) { return key << kMaxBits | code; }
  static unsigned code_of(uint32_t slot) { return slot & (kMaxCodes - 1); }

 private:
  static constexpr int kBits = 13;
  static constexpr uint32_t kSize = 1u << kBits;
  uint32_t slots_[kSize];
};

// Codes packed least significant bit first, as GIF packs them.
class Bits {
 public:
  explicit Bits(size_t reserve) { bytes_.reserve(reserve); }
  void put(unsigned code, int width) {
    acc_ |= static_cast<uint64_t>(code) << n_;
    n_ += width;
    while (n_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      n_ -= 8;
    }
  }
  std::vector<uint8_t>& flush() {
    if (n_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0, n_ = 0;
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int n_ = 0;
};

}  // namespace

int gif_min_code_size(size_t colours) {
  if (colours < 1 || colours > 256) throw std::invalid_argument("GIF: a colour table of " + std::to_string(colours));
  int bits = 2;
  while ((size_t{1} << bits) < colours) ++bits;
  return bits;
}

std::vector<uint8_t> gif_lzw_encode(const uint8_t* indices, size_t count, int min_code_size) {
  if (min_code_size < 2 || min_code_size > 8)
    throw std::invalid_argument("GIF: LZW minimum code size " + std::to_string(min_code_size));
  const unsigned clear = 1u << min_code_size, end = clear + 1, first_free = clear + 2;
  const unsigned too_big = clear;  // an index at or above it does not fit the code size
  auto index = [&](size_t i) -> unsigned {
    const unsigned k = indices[i];
    if (k >= too_big)
      throw std::invalid_argument("GIF: palette index " + std::to_string(k) + " does not fit code size " +
                                  std::to_string(min_code_size));
    return k;
  };

  // A decoder reading the codes adds one string to its table for each code
  // after the first since a clear, and widens its codes when the next code
  // it would add reaches 2^width (up to 12 bits). We add each string one
  // code earlier than it does (a code is added as soon as its string ends),
  // so our next free code runs one ahead of its: `next` here is `width`
  // bits wide as long as next - 1 < 2^width.
  Bits bits(count / 2 + 64);
  static thread_local Table table;  // 32 KB: kept, not on the stack each call
  table.clear();
  int width = min_code_size + 1;
  unsigned next = first_free;
  bits.put(clear, width);
  if (count > 0) {
    unsigned prefix = index(0);
    bool after_clear = true;  // `prefix` will be the first code after a clear
    for (size_t i = 1; i < count; ++i) {
      const unsigned k = index(i);
      const uint32_t key = prefix << 8 | k;
      uint32_t* slot = table.find(key);
      if (*slot != 0) {
        prefix = Table::code_of(*slot);
        continue;
      }
      bits.put(prefix, width);
      after_clear = false;
      if (next < kMaxCodes) {
        *slot = Table::entry(key, next++);
        if (next - 1 == (1u << width) && width < kMaxBits) ++width;
      } else {
        // The table is full: the decoder adds its last string (code 4095)
        // on reading `prefix`; then both start afresh.
        bits.put(clear, width);
        table.clear();
        width = min_code_size + 1;
        next = first_free;
        after_clear = true;
      }
      prefix = k;
    }
    bits.put(prefix, width);
    // The decoder adds a string on reading that last code too (unless it was
    // the first since a clear), and may widen before the end code.
    if (!after_clear && next == (1u << width) && width < kMaxBits) ++width;
  }
  bits.put(end, width);
  const std::vector<uint8_t>& data = bits.flush();

  std::vector<uint8_t> out;
  out.reserve(data.size() + data.size() / 255 + 3);
  out.push_back(static_cast<uint8_t>(min_code_size));
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

}  // namespace host
