// Every save kind round-trips through slotio byte for byte, and keeps its
// contents and its detected type across a daemon stop and start.
#include "save_e2e.h"

namespace {

struct SaveKind {
  const char* save;
  bool mapper;
  uint32_t device_bytes;  // what the save memory holds (the whole save file but for flash8m)
  const char* type_line;
};

std::ostream& operator<<(std::ostream& o, const SaveKind& k) { return o << k.save; }

const SaveKind SAVE_KINDS[] = {
    {"sram32k", false, 0x8000, "SRAM256K SIZE=0x8000"},       {"sram64k", false, 0x10000, "SRAM2M SIZE=0x40000"},
    {"sram256k", true, 0x40000, "SRAM2M SIZE=0x40000"},       {"sram1m", true, 0x100000, "SRAM8M SIZE=0x100000"},
    {"flash:bfd4", false, 0x10000, "FLASH512K SIZE=0x10000"}, {"flash:c21c", false, 0x10000, "FLASH512K SIZE=0x10000"},
    {"flash:321b", false, 0x10000, "FLASH512K SIZE=0x10000"}, {"flash:1f3d", false, 0x10000, "FLASH512K SIZE=0x10000"},
    {"flash:c209", false, 0x20000, "FLASH1M SIZE=0x20000"},   {"flash:6213", false, 0x20000, "FLASH1M SIZE=0x20000"},
    {"eeprom512", false, 0x200, "EEP4K SIZE=0x200"},          {"eeprom8k", false, 0x2000, "EEP64K SIZE=0x2000"},
    {"flash8m", false, 0xFE000, "FLASH8M SIZE=0xFE000"},
};

class SaveRoundTrip : public SaveDaemonTest, public ::testing::WithParamInterface<SaveKind> {};

TEST_P(SaveRoundTrip, WrittenSaveReadsBackAfterADaemonRestart) {
  const SaveKind& k = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_save(k.save, k.mapper));
  const auto data = random_bytes(k.device_bytes, k.device_bytes);
  write_bytes(root + "/in.bin", data);
  char range[40];
  std::snprintf(range, sizeof range, " 0 0x%X", k.device_bytes);

  const CommandResult written = slotio("SW '" + root + "/in.bin'");
  ASSERT_EQ(written.status, 0) << written.out;
  EXPECT_EQ(save_type_line(written.out), k.type_line);

  // Read back by a new daemon from the save file: the cold run detects the
  // save anew.
  ASSERT_EQ(sim("stop").status, 0);
  ASSERT_NO_FATAL_FAILURE(start_save(k.save, k.mapper));
  const CommandResult read = slotio("SR '" + root + "/out.bin'" + range);
  ASSERT_EQ(read.status, 0) << read.out;
  EXPECT_EQ(save_type_line(read.out), k.type_line);
  EXPECT_TRUE(file_bytes(root + "/out.bin") == data) << "the save read back differs";
}

INSTANTIATE_TEST_SUITE_P(EverySaveKind, SaveRoundTrip, ::testing::ValuesIn(SAVE_KINDS),
                         [](const ::testing::TestParamInfo<SaveKind>& info) {
                           std::string name = info.param.save;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Writes that start inside a 64 KB erase block, and in the 8 KB blocks at the
// top, over a save full of data: every byte is what was asked.
TEST_F(SaveDaemonTest, LargeFlashSaveWritesInsideABlockKeepWhatTheyDoNotCover) {
  ASSERT_NO_FATAL_FAILURE(start_save("flash8m"));
  auto expected = random_bytes(0xFE000, 1);
  write_bytes(root + "/full.bin", expected);
  ASSERT_EQ(slotio("SW '" + root + "/full.bin'").status, 0);
  for (const auto& [start, length] : {std::pair{0x2000u, 0x10000u}, {0xF2000u, 0x4000u}}) {
    const auto data = random_bytes(length, start);
    write_bytes(root + "/part.bin", data);
    char range[40];
    std::snprintf(range, sizeof range, " 0x%X 0x%X", start, length);
    const CommandResult r = slotio("SW '" + root + "/part.bin'" + range);
    ASSERT_EQ(r.status, 0) << r.out;
    std::copy(data.begin(), data.end(), expected.begin() + start);
  }
  ASSERT_EQ(slotio("SR '" + root + "/out.bin'").status, 0);
  EXPECT_TRUE(file_bytes(root + "/out.bin") == expected);
}

}  // namespace
