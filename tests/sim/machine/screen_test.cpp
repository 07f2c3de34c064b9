/*
 * Checks the rendering of tiled backgrounds against colours worked out by hand. One route boots a
 * program, lets it halt, then copies its registers, palette and video RAM out of the machine; the
 * other writes tiles and map entries directly, with no CPU involved. Both end in a DisplayState
 * handed to render_screen, which returns 240 pixels per row as 0xRRGGBB. DisplayState refers to
 * palette and video RAM by pointer, so those buffers must be filled and still alive when it is
 * rendered.
 */
#include <cstdio>
#include <functional>

#include "machine/screen_renderer.h"
#include "machine_fixture.h"

namespace tethrasim::test {
namespace {

constexpr uint32_t BLUE = 0x0000FF, RED = 0xFF0000, WHITE = 0xFFFFFF, BLACK = 0x000000, GREEN = 0x00FF00;

// Hashes the low three bytes of each pixel, blue first, and leaves out bits 24 to 31. Shifting
// rather than reading memory makes the result independent of the host's byte order.
uint64_t fnv1a(const std::vector<uint32_t>& pixels) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint32_t p : pixels)
    for (int i = 0; i < 3; ++i) h = (h ^ ((p >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
  return h;
}

// Fills in the registers only; the caller must set palette and vram before rendering.
DisplayState display_of(Machine& m) {
  DisplayState d;
  d.dispcnt = m.io_register(0);
  // Control registers lie 2 bytes apart and scroll pairs 4 apart: background 3 has its control at
  // 0x0E and its scroll at 0x1C and 0x1E.
  for (int n = 0; n < 4; ++n) {
    d.bgcnt[n] = m.io_register(0x08 + 2 * n);
    d.hofs[n] = m.io_register(0x10 + 4 * n);
    d.vofs[n] = m.io_register(0x12 + 4 * n);
  }
  return d;
}

// The fixture's picture, pixel by pixel where its layers meet (worked out from
// the fixture's tiles, maps and scroll), and as a whole by checksum (the PNG
// was looked at: white/black/green corner tiles over red stripes on blue).
TEST(Screenshot, RendersTheFixturePicture) {
  BootedMachine t("tiles");
  ASSERT_EQ(t.run_until_idle(), RunResult::STOPPED);
  ASSERT_EQ(t.machine.state(), TargetState::HALTED) << t.machine.stop_reason();

  std::vector<uint8_t> palette(0x400), vram(0x18000);
  ASSERT_TRUE(t.machine.peek(0x05000000, palette.data(), palette.size()));
  ASSERT_TRUE(t.machine.peek(0x06000000, vram.data(), vram.size()));
  DisplayState d = display_of(t.machine);
  d.palette = palette.data();
  d.vram = vram.data();
  auto px = render_screen(d);
  auto at = [&](int x, int y) { return px[y * 240 + x]; };

  const struct {
    int x, y;
    uint32_t rgb;
    const char* why;
  } expect[] = {
      {0, 0, WHITE, "BG1 tile top row"},
      {0, 3, BLACK, "BG1 tile left column"},
      {3, 3, BLUE, "BG0 scrolled up: map row 31 is empty, backdrop"},
      {4, 4, RED, "BG0 row 0 through BG1's transparent pixels"},
      {12, 4, GREEN, "BG1 (priority 0) over BG0's red"},
      {16, 4, BLUE, "BG0 tile's transparent half"},
      {236, 4, RED, "BG0 wraps horizontally"},
      {235, 4, BLUE, "last column of the map"},
      {8, 20, RED, "horizontally flipped BG0 tile: red on the right"},
      {7, 20, BLUE, "horizontally flipped BG0 tile: clear on the left"},
      {8, 15, WHITE, "vertically flipped BG1 tile: top row at the bottom"},
      {8, 10, BLACK, "vertically flipped BG1 tile: left column"},
      {12, 10, RED, "BG0 under the flipped tile"},
      {12, 13, BLUE, "BG0 map row 1 is empty"},
  };
  for (const auto& e : expect) EXPECT_EQ(at(e.x, e.y), e.rgb) << e.x << "," << e.y << ": " << e.why;
  // Covers the pixels not sampled above, so an intended change in rendering needs a new value
  // here.
  EXPECT_EQ(fnv1a(px), 0xe8cb27a5179a2055ull);

  std::string path = ::testing::TempDir() + "tiles_screenshot.png";
  std::string error;
  ASSERT_TRUE(t.machine.screenshot(path, error)) << error;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Zeroed so that a short read compares known bytes.
  unsigned char sig[8] = {};
  EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
  std::fclose(f);
  EXPECT_EQ(sig[1], 'P');
  EXPECT_EQ(sig[2], 'N');
  EXPECT_EQ(sig[3], 'G');
}

// A scene built straight in video memory, for the rules the fixture does not reach.
struct Scene {
  // d points into these two vectors: resizing them, or copying a Scene, would leave the pointers
  // on the wrong storage.
  std::vector<uint8_t> palette = std::vector<uint8_t>(0x400);
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000);
  DisplayState d;
  Scene() {
    // Colours hold five bits each, red lowest: 0x7C00 is blue 31, which renders as 0x0000FF.
    colour(0, 0x7C00);  // blue backdrop
    colour(1, 0x001F);  // red
    colour(2, 0x03E0);  // green
    d.palette = palette.data();
    d.vram = vram.data();
  }
  void colour(int index, uint16_t c) {
    palette[index * 2] = c & 0xFF;
    palette[index * 2 + 1] = c >> 8;
  }
  // Tile 0 is normally left zero, hence transparent, so map entries a case does not set show the
  // backdrop.
  void solid_tile8(uint32_t char_base, uint32_t tile, uint8_t index) {
    std::fill_n(vram.begin() + char_base * 0x4000 + tile * 64, 64, index);
  }
  // Map block 8 starts at 0x4000, just past character block 0, so these maps do not overwrite the
  // tiles.
  void entry(uint32_t map_block, uint32_t index, uint16_t value) {
    vram[map_block * 0x800 + index * 2] = value & 0xFF;
    vram[map_block * 0x800 + index * 2 + 1] = value >> 8;
  }
  uint32_t pixel(int x, int y) { return render_screen(d)[y * 240 + x]; }
};

TEST(Screenshot, LayerRules) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> build;
    int x, y;
    uint32_t rgb;
  };
  // In bgcnt, bits 0-1 are priority, 0x80 selects 8-bit tiles, bits 8-12 the map block and 14-15
  // the size. In dispcnt, 0x0100 to 0x0800 enable BG0 to BG3.
  const Case cases[] = {
      {"forced blank shows white",
       [](Scene& s) {
         // The zeroed map shows tile 0 everywhere, so without the blank bit 0x80 this pixel would
         // be red.
         s.solid_tile8(0, 0, 1);
         s.d.bgcnt[0] = 0x0080 | (8 << 8);
         s.d.dispcnt = 0x0180;
       },
       10, 10, WHITE},
      {"equal priority: the lower-numbered background wins",
       [](Scene& s) {
         s.solid_tile8(0, 1, 1);
         s.solid_tile8(0, 2, 2);
         s.entry(8, 0, 2);  // BG2 green
         s.entry(9, 0, 1);  // BG0 red
         s.d.bgcnt[2] = 0x0080 | (8 << 8);
         s.d.bgcnt[0] = 0x0080 | (9 << 8);
         s.d.dispcnt = 0x0500;
       },
       0, 0, RED},
      {"priority beats background number",
       [](Scene& s) {
         s.solid_tile8(0, 1, 1);
         s.solid_tile8(0, 2, 2);
         s.entry(8, 0, 1);  // BG0 red, priority 1
         s.entry(9, 0, 2);  // BG3 green, priority 0
         s.d.bgcnt[0] = 0x0081 | (8 << 8);
         s.d.bgcnt[3] = 0x0080 | (9 << 8);
         s.d.dispcnt = 0x0900;
       },
       0, 0, GREEN},
      {"512x256: the right half comes from the next map block",
       [](Scene& s) {
         s.solid_tile8(0, 1, 2);
         s.entry(9, 0, 1);  // block 8 + 1, its first entry
         s.d.bgcnt[0] = 0x4080 | (8 << 8);
         // Background x 256 is column 32, the first of block 9; wrapping inside block 8 would give
         // blue.
         s.d.hofs[0] = 256;
         s.d.dispcnt = 0x0100;
       },
       0, 0, GREEN},
      {"512x512: the lower right quarter is the fourth map block",
       [](Scene& s) {
         s.solid_tile8(0, 1, 2);
         // Right adds one block and down adds two: 8 + 1 + 2 = 11.
         s.entry(11, 0, 1);
         s.d.bgcnt[0] = 0xC080 | (8 << 8);
         s.d.hofs[0] = 256;
         s.d.vofs[0] = 256;
         s.d.dispcnt = 0x0100;
       },
       0, 0, GREEN},
      {"256x512: the lower half is the second map block",
       [](Scene& s) {
         s.solid_tile8(0, 1, 2);
         s.entry(9, 0, 1);
         s.d.bgcnt[0] = 0x8080 | (8 << 8);
         s.d.vofs[0] = 256;
         s.d.dispcnt = 0x0100;
       },
       0, 0, GREEN},
      {"9-bit scroll wraps in a 512-wide background",
       [](Scene& s) {
         s.solid_tile8(0, 1, 2);
         s.entry(8, 0, 1);  // background x 0..7 of block 0
         s.d.bgcnt[0] = 0x4080 | (8 << 8);
         // (1 + 0x1FF) AND 0x1FF = 0.
         s.d.hofs[0] = 0x1FF;  // screen x 1 shows background x 0
         s.d.dispcnt = 0x0100;
       },
       1, 0, GREEN},
      {"8-bit tile flipped vertically",
       [](Scene& s) {
         s.vram[64 + 7 * 8] = 1;  // tile 1, bottom row, left pixel
         // 0x0800 is the vertical flip, so screen row 0 reads tile row 7, at byte 64 + 56 = 120.
         s.entry(8, 0, 0x0801);
         s.d.bgcnt[0] = 0x0080 | (8 << 8);
         s.d.dispcnt = 0x0100;
       },
       0, 0, RED},
      {"mode 1 draws BG0 and BG1 but not the affine BG2",
       [](Scene& s) {
         s.solid_tile8(0, 1, 1);
         s.entry(8, 0, 1);
         s.d.bgcnt[2] = 0x0080 | (8 << 8);
         s.d.dispcnt = 0x0401;
       },
       0, 0, BLUE},
      {"16-colour tile: low nibble is the left pixel, palette bank from the entry",
       [](Scene& s) {
         s.colour(0x31, 0x03E0);
         s.colour(0x32, 0x001F);
         s.vram[32] = 0x21;  // tile 1, row 0: left index 1, right index 2
         // Bank 3 makes index 1 colour 0x31, green. Swapped nibbles would give 0x32 and an ignored
         // bank colour 1, both red.
         s.entry(8, 0, 0x3001);
         s.d.bgcnt[0] = 8 << 8;
         s.d.dispcnt = 0x0100;
       },
       0, 0, GREEN},
  };
  for (const auto& c : cases) {
    // A new Scene for each case keeps tiles and registers from leaking into the next.
    Scene s;
    c.build(s);
    EXPECT_EQ(s.pixel(c.x, c.y), c.rgb) << c.name;
  }
}

}  // namespace
}  // namespace tethrasim::test
