/*
 * Computes signed quotients and integer square roots, and copies, fills or decompresses data
 * through a FirmwareBus. The arithmetic is pure; the other calls touch target memory only by
 * bus_read and bus_write. Both copy calls turn their control word into arguments for copy_units,
 * while both decompressors take the size from header and push each byte through an Output. No
 * state outlives a call.
 */
#include "machine/firmware_maths.h"

#include "sim_base.h"

namespace tethrasim {

// -7 / 2 gives quotient -3, remainder -1 and magnitude 3.
Quotient firmware_divide(uint32_t numerator, uint32_t denominator) {
  const int64_t n = static_cast<int32_t>(numerator);
  const int64_t d = static_cast<int32_t>(denominator);
  const int64_t q = n / d;  // 64 bits: 0x80000000 / -1 does not overflow here
  const int64_t r = n % d;
  const uint32_t quotient = static_cast<uint32_t>(q);
  // For 0x80000000 / -1, q is 2147483648, so quotient and magnitude both come out as 0x80000000
  // and the remainder is 0.
  return {quotient, static_cast<uint32_t>(r), static_cast<uint32_t>(q < 0 ? -q : q)};
}

// Tries each bit from 15 down and keeps it if the square still fits. For 10, 8 and 4 are refused,
// 2 is kept, then 3 (9 <= 10), so the result is 3.
uint32_t firmware_sqrt(uint32_t value) {
  uint32_t root = 0;
  for (uint32_t bit = 1u << 15; bit != 0; bit >>= 1) {
    const uint32_t trial = root | bit;
    if (uint64_t{trial} * trial <= value) root = trial;
  }
  return root;
}

namespace {

constexpr uint32_t COUNT_MASK = 0x1FFFFF;
constexpr uint32_t FILL = 1u << 24;
constexpr uint32_t WORDS = 1u << 26;

void copy_units(FirmwareBus& bus, uint32_t source, uint32_t destination, uint32_t count, unsigned unit, bool fill) {
  // The mask needs a unit that is a power of two: 4 clears the low two address bits, 2 the lowest.
  source &= ~(unit - 1);
  destination &= ~(unit - 1);
  const uint32_t value = fill ? bus.bus_read(source, unit) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Units go in ascending order, each read just before its write, so a copy to source + unit
    // spreads the first unit over the whole range.
    bus.bus_write(destination + i * unit, unit, fill ? value : bus.bus_read(source + i * unit, unit));
  }
}

// Writes the decompressed stream byte by byte, or in halfwords once both
// bytes of one are known.
class Output {
 public:
  Output(FirmwareBus& bus, uint32_t destination, bool halfwords) : bus_(bus), at_(destination), halfwords_(halfwords) {}
  void put(uint8_t byte) {
    if (!halfwords_) {
      bus_.bus_write(at_++, 1, byte);
      return;
    }
    // An even count means this byte is the low half and must wait: 0x12 then 0x34 is written as
    // 0x3412.
    if (!(count_ & 1)) {
      pending_ = byte;
    } else {
      bus_.bus_write(at_, 2, pending_ | (uint32_t{byte} << 8));
      at_ += 2;
    }
    count_++;
  }

 private:
  FirmwareBus& bus_;
  uint32_t at_;
  bool halfwords_;
  uint32_t count_ = 0;
  uint32_t pending_ = 0;
};

// The decompressed size; a header of another type is noted, and the data
// are decompressed all the same.
uint32_t header(FirmwareBus& bus, uint32_t source, unsigned type, const char* name, std::string& note) {
  const uint32_t word = bus.bus_read(source & ~3u, 4);
  if (((word >> 4) & 0xF) != type)
    note = std::string(name) + ": the data at 0x" + hex32(source) + " have the header 0x" + hex32(word) +
           ", not of its type " + std::to_string(type);
  // The word 0x00001010 is type 1 with a size of 16 bytes.
  return word >> 8;
}

}  // namespace

void firmware_cpu_set(FirmwareBus& bus, uint32_t source, uint32_t destination, uint32_t control) {
  copy_units(bus, source, destination, control & COUNT_MASK, (control & WORDS) ? 4 : 2, control & FILL);
}

void firmware_cpu_fast_set(FirmwareBus& bus, uint32_t source, uint32_t destination, uint32_t control) {
  // 9 units become 16, 8 stay 8, and 0 stays 0.
  const uint32_t count = ((control & COUNT_MASK) + 7) & ~7u;
  copy_units(bus, source, destination, count, 4, control & FILL);
}

void firmware_lz77_uncompress(FirmwareBus& bus, uint32_t source, uint32_t destination, bool halfwords,
                              std::string& note) {
  const uint32_t size = header(bus, source, 1, "LZ77UnComp", note);
  // Reading them back from the bus would fail in halfword mode, where the latest byte may still be
  // pending in the sink.
  std::string out;  // the bytes so far, which back-references copy from
  out.reserve(size);
  Output sink(bus, destination, halfwords);
  uint32_t in = (source & ~3u) + 4;
  auto next = [&] { return static_cast<uint8_t>(bus.bus_read(in++, 1)); };
  while (out.size() < size) {
    const uint8_t flags = next();
    // Flags are used from bit 7 down, a set bit meaning a back-reference. The size check ends a
    // group early, so no input is read for leftover flags.
    for (int block = 7; block >= 0 && out.size() < size; --block) {
      if (!(flags & (1u << block))) {
        out.push_back(static_cast<char>(next()));
        sink.put(static_cast<uint8_t>(out.back()));
        continue;
      }
      const uint8_t b0 = next(), b1 = next();
      const std::size_t length = (b0 >> 4) + 3u;
      // Lengths run from 3 to 18 and distances from 1 to 4096: the bytes 0x21, 0x04 copy 5 bytes
      // from 261 back.
      const std::size_t distance = ((b0 & 0xFu) << 8 | b1) + 1u;
      // The copy must go byte by byte, as a distance shorter than the length reads bytes this loop
      // has just added; distance 1 repeats the last byte.
      for (std::size_t i = 0; i < length && out.size() < size; ++i) {
        // A reference before the start reads what is there: nothing here, so 0.
        const uint8_t byte = out.size() >= distance ? static_cast<uint8_t>(out[out.size() - distance]) : 0;
        out.push_back(static_cast<char>(byte));
        sink.put(byte);
      }
    }
  }
}

void firmware_rl_uncompress(FirmwareBus& bus, uint32_t source, uint32_t destination, bool halfwords,
                            std::string& note) {
  const uint32_t size = header(bus, source, 3, "RLUnComp", note);
  Output sink(bus, destination, halfwords);
  uint32_t in = (source & ~3u) + 4;
  auto next = [&] { return static_cast<uint8_t>(bus.bus_read(in++, 1)); };
  uint32_t done = 0;
  while (done < size) {
    const uint8_t flag = next();
    // 0x82 repeats the next byte 5 times, 0x02 passes 3 bytes through; either run is cut off at
    // the size.
    if (flag & 0x80) {
      const uint8_t byte = next();
      for (uint32_t i = 0; i < (flag & 0x7Fu) + 3 && done < size; ++i, ++done) sink.put(byte);
    } else {
      for (uint32_t i = 0; i < (flag & 0x7Fu) + 1 && done < size; ++i, ++done) sink.put(next());
    }
  }
}

}  // namespace tethrasim
