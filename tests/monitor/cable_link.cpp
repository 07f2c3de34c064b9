/*
 * Sends each operation as a message on pipe 0, then takes replies from pipe 1 or puts data words
 * on pipe 2. A failed transfer ends the operation with false. The upload is built from the
 * register and word calls.
 */
#include "cable_link.h"

namespace monitor_test {

namespace {

void put_word(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

}  // namespace

std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes) {
  // Rounds up, leaving zeros in the last word: 5 bytes give two words, the second holding only
  // byte 4.
  std::vector<uint32_t> words((bytes.size() + 3) / 4, 0);
  for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
  return words;
}

bool CableLink::send_record(uint32_t code, uint32_t address, uint32_t length, uint32_t extra) {
  std::vector<uint8_t> m = {0x00, 0x04};
  for (uint32_t w : {code, address, length, extra}) put_word(m, w);
  return t_.write(0, m.data(), m.size());
}

bool CableLink::read_words(std::vector<uint32_t>& words, uint32_t n) {
  // The message carries 16 bits of the count, so n must stay below 65536 to match the bytes read
  // below.
  const uint8_t m[3] = {0x01, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  std::vector<uint8_t> bytes(4 * n);
  if (!t_.write(0, m, 3) || !t_.read(1, bytes.data(), bytes.size())) return false;
  words = words_of(bytes);
  return true;
}

bool CableLink::write_words(const std::vector<uint32_t>& words) {
  const auto n = static_cast<uint32_t>(words.size());
  const uint8_t m[3] = {0x02, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) put_word(bytes, w);
  return t_.write(0, m, 3) && t_.write(2, bytes.data(), bytes.size());
}

bool CableLink::read_register(uint8_t index, uint32_t& value) {
  const uint8_t m[2] = {0x03, index};
  uint8_t b[4];
  if (!t_.write(0, m, 2) || !t_.read(1, b, 4)) return false;
  // The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit an
  // int.
  value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool CableLink::write_register(uint8_t index, uint32_t value) {
  std::vector<uint8_t> m = {0x03, static_cast<uint8_t>(index + 0x80)};
  put_word(m, value);
  uint8_t ack[4];
  // The four reply bytes are dropped, but must be read or the next read would get them.
  return t_.write(0, m.data(), m.size()) && t_.read(1, ack, 4);
}

bool CableLink::upload(const std::vector<uint8_t>& image) {
  const uint32_t sync = 0x434E5953;
  uint32_t value = 0;
  if (!write_register(2, sync)) return false;
  // Each stale word in pipe 1 makes replies lag by one. A round that misses the sync value reads
  // one extra word, so the lag shrinks until the register's own reply arrives; the 66th miss gives
  // up.
  for (int tries = 0;; ++tries) {
    if (!read_register(2, value)) return false;
    if (value == sync) break;
    uint8_t stale[4];
    if (tries > 64 || !t_.read(1, stale, 4)) return false;
  }
  if (!write_register(2, 0)) return false;
  for (int tries = 0;; ++tries) {
    if (!read_register(0, value)) return false;
    if (value == 3) break;
    if (tries > 64) return false;
  }
  // The size counts bytes before padding: a 5-byte image announces 5, then sends two words.
  return write_words({static_cast<uint32_t>(image.size())}) && write_words(words_of(image));
}

}  // namespace monitor_test
