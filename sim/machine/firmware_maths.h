// The firmware's arithmetic and its copy and decompression calls, with the
// results that the public descriptions of the calls give, on a bus that
// reads and writes the way the CPU would.
//
// Not modelled: the time the calls take on the hardware (the clock does not
// move for them, as for DMA), and the garbage that the 16-bit decompressors
// leave on the hardware for a back-reference to the byte just before the one
// being written (the compressors for video RAM never make one; here the
// decompressed bytes are exact whatever the distance).
#pragma once

#include <cstdint>
#include <string>

namespace tethrasim {

struct Quotient {
  uint32_t quotient;   // rounded toward zero
  uint32_t remainder;  // the numerator's sign
  uint32_t magnitude;  // the quotient's absolute value
};
// The numerator and denominator as signed 32-bit numbers; the denominator is not 0.
Quotient firmware_divide(uint32_t numerator, uint32_t denominator);
// The integer square root of an unsigned 32-bit number.
uint32_t firmware_sqrt(uint32_t value);

class FirmwareBus {
 public:
  virtual ~FirmwareBus() = default;
  virtual uint32_t bus_read(uint32_t address, unsigned size) = 0;
  virtual void bus_write(uint32_t address, unsigned size, uint32_t value) = 0;
};

// CpuSet: r2 bits 0-20 the count of units, bit 24 fill (the source's one unit
// everywhere), bit 26 32-bit units (else 16-bit).
void firmware_cpu_set(FirmwareBus& bus, uint32_t source, uint32_t destination, uint32_t control);
// CpuFastSet: 32-bit units, the count rounded up to a multiple of 8.
void firmware_cpu_fast_set(FirmwareBus& bus, uint32_t source, uint32_t destination, uint32_t control);
// LZ77UnComp (type 1) and RLUnComp (type 3): the data begin with a word
// whose bits 4-7 give the type and bits 8-31 the decompressed size. With
// `halfwords` the output is written 16 bits at a time (the video RAM
// variants), else byte by byte; an odd last byte of the 16-bit variants is not
// written. A header of another type is decompressed all the same and said in `note`.
void firmware_lz77_uncompress(FirmwareBus& bus, uint32_t source, uint32_t destination, bool halfwords,
                              std::string& note);
void firmware_rl_uncompress(FirmwareBus& bus, uint32_t source, uint32_t destination, bool halfwords, std::string& note);

}  // namespace tethrasim
