/*
 * Announces the image's byte count in a one-word message, then sends the data in bounded runs,
 * pausing between an announcement and the words it announces.
 */
#include "image_upload.h"

#include <algorithm>
#include <cstddef>

#include "cable_pipes.h"
#include "cable_primitives.h"
#include "pause.h"
#include "tethra_protocol.h"

namespace slotio {

using namespace tethra;

void upload_image(Transport& cable, const std::uint8_t* image, std::uint32_t size) {
  cable_send_write_message(cable, 1);
  sleep_ms(50);
  pipe_write_word(cable, PIPE_OUT, size);
  sleep_ms(50);
  std::uint32_t words = word_count(size);
  // The body runs at least once, so a size of 0 still sends a message of zero words.
  do {
    const std::uint32_t run = std::min(words, MSG_MAX_WORDS);
    cable_send_write_message(cable, run);
    sleep_ms(100);
    pipe_write(cable, PIPE_OUT, image, std::size_t{run} * 4);
    image += std::size_t{run} * 4;
    words -= run;
  } while (words > 0);
  sleep_ms(150);
}

}  // namespace slotio
