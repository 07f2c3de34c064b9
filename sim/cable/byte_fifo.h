// Pipe 1's bytes: appended at the back, taken from the front. A vector with a
// moving head, compacted now and then, keeps the per-word path free of
// per-byte allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "little_endian.h"

namespace tethrasim {

class ByteFifo {
 public:
  std::size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }

  void push(const uint8_t* data, std::size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  void push_word(uint32_t w) {
    uint8_t b[4];
    tethra::put_le32(b, w);
    push(b, 4);
  }

  // Copies up to n bytes out of the front and removes them; returns how many.
  std::size_t take(uint8_t* out, std::size_t n) {
    if (n > size()) n = size();
    if (n != 0) std::memcpy(out, bytes_.data() + head_, n);
    head_ += n;
    compact();
    return n;
  }

  const uint8_t* front() const { return bytes_.data() + head_; }
  void drop(std::size_t n) {
    head_ += n < size() ? n : size();
    compact();
  }

  void clear() {
    bytes_.clear();
    head_ = 0;
  }

 private:
  void compact() {
    if (head_ == bytes_.size()) {
      clear();
    } else if (head_ >= 65536 && head_ * 2 >= bytes_.size()) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  std::vector<uint8_t> bytes_;
  std::size_t head_ = 0;
};

}  // namespace tethrasim
