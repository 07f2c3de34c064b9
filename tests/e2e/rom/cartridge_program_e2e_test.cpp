// A program written into the flash cartridge through slotio starts when the
// target restarts into the cartridge, and a program written over it starts
// in its place. The restart is CMD_RESTART_CART (0xFFFF0009), sent through
// the cable socket as the host sends any record. A mask ROM's program, of
// any size, starts when the target is switched on without the cable's boot.
#include <chrono>
#include <fstream>

#include "daemon_harness.h"
#include "screenshot_pixels.h"

namespace {

class CartridgeProgram : public DaemonTest {
 protected:
  void restart_into_cartridge() {
    WireClient c(dir + "/cable0");
    ASSERT_TRUE(c.connected());
    std::vector<uint8_t> record = {0x00, 0x04};
    for (uint32_t w : {0xFFFF0009u, 0u, 0u, 0u}) WireClient::append_le32(record, w);
    ASSERT_TRUE(c.message(record));
  }
  // The daemon's screenshot, once the program has halted (within a minute: a
  // guard against a hang, however slowly a loaded machine runs the target).
  std::vector<uint32_t> picture_when_halted() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (target_state().find("halted") == std::string::npos && std::chrono::steady_clock::now() < until)
      usleep(10'000);
    EXPECT_NE(target_state().find("halt (firmware call 2)"), std::string::npos) << target_state();
    const std::string shot = root + "/screen.png";
    EXPECT_EQ(sim("screenshot '" + shot + "'").status, 0);
    return screenshot_pixels(shot);
  }
  void expect_picture(uint32_t square_rgb) {
    const auto pixels = picture_when_halted();
    ASSERT_EQ(pixels.size(), 240u * 160u);
    for (const PictureSpot& s : cart_picture_spots(square_rgb))
      EXPECT_EQ(pixels[s.y * 240 + s.x], s.rgb) << s.x << "," << s.y;
  }
};

TEST_F(CartridgeProgram, WrittenWithFwItRunsOnRestartAndAProgramOverItRunsInItsPlace) {
  ASSERT_EQ(start("--time-scale 0.001").status, 0);  // the default cartridge, a 32 MB buffered pair

  CommandResult fw = slotio(std::string("fw '") + CART_PICTURE_BIN + "'");
  ASSERT_EQ(fw.status, 0) << fw.out;
  ASSERT_NO_FATAL_FAILURE(restart_into_cartridge());
  ASSERT_NO_FATAL_FAILURE(expect_picture(CART_PICTURE_ORANGE));

  // The monitor is gone: this run uploads it again, then writes.
  fw = slotio(std::string("fw '") + CART_PICTURE_CYAN_BIN + "'");
  ASSERT_EQ(fw.status, 0) << fw.out;
  ASSERT_NO_FATAL_FAILURE(restart_into_cartridge());
  ASSERT_NO_FATAL_FAILURE(expect_picture(CART_PICTURE_CYAN));
}

TEST_F(CartridgeProgram, BootCartridgeRunsAMaskRomProgramOfAnySize) {
  const std::string program = read_file(CART_PICTURE_BIN);
  ASSERT_FALSE(program.empty());
  for (std::size_t size : {program.size(), std::size_t{1628}, std::size_t{37000}}) {
    SCOPED_TRACE(size);
    const std::string rom = root + "/prog.bin";
    std::string bytes = program;
    bytes.resize(size, '\0');
    std::ofstream(rom, std::ios::binary) << bytes;
    ASSERT_EQ(start("--rom mask --save none --rom-file '" + rom + "'").status, 0);
    EXPECT_NE(target_state().find("waiting for boot"), std::string::npos) << target_state();
    const CommandResult boot = sim("boot-cartridge");
    ASSERT_EQ(boot.status, 0) << boot.err;
    ASSERT_NO_FATAL_FAILURE(expect_picture(CART_PICTURE_ORANGE));
    ASSERT_EQ(sim("stop").status, 0);
  }
}

}  // namespace
