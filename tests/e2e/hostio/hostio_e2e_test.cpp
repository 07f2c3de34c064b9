// Load-and-go end to end: the example programs through the real slotio and a
// real tethra-sim, and a program that sends random requests.
#include <png.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "daemon_harness.h"
#include "screenshot_pixels.h"

namespace {

const std::string BANNER = "*********** TETHRA USB CONSOLE TOOL Ver 3.541 ************\n";

class LoadAndGo : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    ASSERT_EQ(start().status, 0);
    work = root + "/work";
    std::filesystem::create_directory(work);
  }

  // slotio runs its programs in the work directory.
  std::string slotio_dir() const override { return work; }

  void write_work_file(const std::string& name, const std::string& bytes) {
    std::ofstream(work + "/" + name, std::ios::binary) << bytes;
  }

  std::vector<std::string> work_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string work;
};

std::string random_bytes(std::size_t n) {
  std::mt19937 generator(12345);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// The example that animates on the V-blank interrupt, steered by keys held
// through tethra-sim: 120 frames with RIGHT and DOWN move its square 120
// pixels each way from (16, 16).
TEST_F(LoadAndGo, BounceFollowsTheKeysHeldThroughTethraSim) {
  ASSERT_EQ(sim("keys right Down").status, 0);
  EXPECT_NE(sim("status").out.find("keys held: RIGHT DOWN\n"), std::string::npos);
  const CommandResult r = slotio(quoted(BOUNCE_PROGRAM));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "keys: RIGHT DOWN\nsquare at (136, 136) after 120 frames\n");
  const std::string shot = root + "/bounce.png";
  ASSERT_EQ(sim("screenshot '" + shot + "'").status, 0);
  const std::vector<uint32_t> pixels = screenshot_pixels(shot);
  ASSERT_EQ(pixels.size(), 240u * 160u);
  const uint32_t yellow = 0xFFFF00, grey = 0x424242;
  EXPECT_EQ(pixels[136 * 240 + 136], yellow);
  EXPECT_EQ(pixels[151 * 240 + 151], yellow);
  EXPECT_EQ(pixels[136 * 240 + 135], grey);
  EXPECT_EQ(pixels[152 * 240 + 151], grey);
  EXPECT_EQ(pixels[16 * 240 + 16], grey);  // where it started
  ASSERT_EQ(sim("keys").status, 0);
  EXPECT_NE(sim("status").out.find("keys held: none\n"), std::string::npos);
  const CommandResult bad = sim("keys jump");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("no such key \"jump\""), std::string::npos) << bad.err;
}

TEST_F(LoadAndGo, HelloPrintsItsTextAndSlotioExitsWhenItEnds) {
  const CommandResult r = slotio(quoted(HELLO_PROGRAM));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "Hello from the target machine!\n64 words of 32 bits make 256 bytes.\n");
  // The program stopped for good; the monitor was not made resident.
  const CommandResult status = sim("status");
  EXPECT_NE(status.out.find("register 0 (status): 0x00000004"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("register 1 (resident): 0x00000000"), std::string::npos) << status.out;
}

// Stray bytes put into the cable's pipe while the program runs put every reply
// behind: slotio says the link is out of step (never 0 while the program still
// runs, nor a restart), and the next run works.
TEST_F(LoadAndGo, StrayBytesOnTheCableAreTheLinkOutOfStep) {
  const std::string out = root + "/slotio.txt", rc = root + "/slotio_rc.txt";
  // slotio in the background; once the program waits (the host then only
  // reads the status), the stray bytes.
  const CommandResult r =
      run("(cd '" + work + "' && XDG_RUNTIME_DIR='" + root + "' " + SLOTIO + " " + quoted(WAIT_FOR_A_PROGRAM) + " >'" +
          out + "'; echo $? >'" + rc + "') & " + "for i in $(seq 600); do grep -q 'waiting for A' '" + out +
          "' 2>/dev/null && break; sleep 0.1; done; " + TETHRA_SIM + " inject stray-bytes 4 --dir '" + dir + "'; wait");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(rc), "255\n");
  EXPECT_EQ(read_file(out), BANNER +
                                "waiting for A\n\nError: the link to the target is out of step: the cable's replies do "
                                "not answer what was asked, and the program may still be running.\n");
  EXPECT_NE(sim("status").out.find("target: running"), std::string::npos);
  const CommandResult next = slotio(quoted(HELLO_PROGRAM));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out, BANNER + "Hello from the target machine!\n64 words of 32 bits make 256 bytes.\n");
}

// After an operation the monitor is resident; a program load replaces it.
TEST_F(LoadAndGo, AProgramReplacesAResidentMonitor) {
  const CommandResult operation =
      run("cd '" + work + "' && XDG_RUNTIME_DIR='" + root + "' " + std::string(SLOTIO) + " sr save.bin");
  const CommandResult resident = sim("status");
  ASSERT_NE(resident.out.find("register 1 (resident): 0x454E4F44"), std::string::npos) << operation.out;
  const CommandResult r = slotio(quoted(HELLO_PROGRAM));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "Hello from the target machine!\n64 words of 32 bits make 256 bytes.\n");
}

TEST_F(LoadAndGo, CopyOfAnEmptyAndAFiveByteFile) {
  for (const std::string& input : {std::string(), std::string("a\r\nb\0", 5)}) {
    SCOPED_TRACE(input.size());
    write_work_file("copy_in.bin", input);
    const CommandResult r = slotio(quoted(COPY_PROGRAM));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, BANNER + "copy: " + std::to_string(input.size()) + " bytes from copy_in.bin to copy_out.bin\n");
    EXPECT_EQ(read_file(work + "/copy_out.bin"), input);
  }
  // Created for its owner alone.
  EXPECT_EQ(std::filesystem::status(work + "/copy_out.bin").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Three megabytes: more than the target's RAM and than the host's transfer
// buffer, so that the data goes through both in many blocks.
TEST_F(LoadAndGo, CopyOfThreeMegabytes) {
  const std::string input = random_bytes(3 * 1048576);
  write_work_file("copy_in.bin", input);
  const CommandResult r = slotio(quoted(COPY_PROGRAM));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "copy: 3145728 bytes from copy_in.bin to copy_out.bin\n");
  EXPECT_TRUE(read_file(work + "/copy_out.bin") == input) << "the copy differs";
}

// Reads into and writes from buffers at each alignment, with counts around
// the word size, one of whole words and three bytes, and one that the file's
// end cuts short: out.bin gets the input's bytes, in order, and no byte
// around a buffer changes (the program checks that).
TEST_F(LoadAndGo, ReadsAndWritesOfBuffersAtAnyAlignment) {
  const std::string input = random_bytes(1031);
  write_work_file("in.bin", input);
  const CommandResult r = slotio(quoted(ANY_ALIGNMENT_PROGRAM));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "alignment: 40 cases\n");
  std::string expected;
  for (int offset = 0; offset < 4; ++offset) {
    for (std::size_t count : {1, 2, 3, 4, 5, 7, 8, 9, 1027}) expected += input.substr(0, count);
    expected += input.substr(1028);
  }
  EXPECT_TRUE(read_file(work + "/out.bin") == expected) << "out.bin differs";
}

TEST_F(LoadAndGo, DrawShowsItsPicture) {
  const CommandResult r = slotio(quoted(DRAW_PROGRAM));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "draw: a red and a green square over a yellow bar\n");
  const std::string shot = root + "/draw.png";
  ASSERT_EQ(sim("screenshot '" + shot + "'").status, 0);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str()));
  image.format = PNG_FORMAT_RGB;
  ASSERT_EQ(image.width, 240u);
  ASSERT_EQ(image.height, 160u);
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 240 + static_cast<std::size_t>(x)) * 3];
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  struct Spot {
    int x, y;
    uint32_t rgb;
  };
  // Backdrop 0x5000 (blue 20 of 31), red and green squares, the yellow bar,
  // and each shape's edges.
  const Spot spots[] = {{0, 0, 0x0000A5},    {239, 159, 0x0000A5}, {16, 32, 0xFF0000},   {79, 95, 0xFF0000},
                        {80, 60, 0x0000A5},  {96, 32, 0x00FF00},   {159, 95, 0x00FF00},  {160, 60, 0x0000A5},
                        {16, 120, 0xFFFF00}, {223, 143, 0xFFFF00}, {120, 144, 0x0000A5}, {15, 130, 0x0000A5}};
  for (const Spot& s : spots) EXPECT_EQ(pixel(s.x, s.y), s.rgb) << s.x << "," << s.y;
}

// The host stays in step through every kind of bad request, reaches no file
// but the one the program named and no descriptor it did not open, keeps no
// more files open than its table, and ends when the program ends.
TEST_F(LoadAndGo, RandomRequests) {
  write_work_file("innocent.bin", "untouched");
  const CommandResult r = slotio(quoted(RANDOM_REQUESTS_PROGRAM));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string last_line = "random: 400 requests; 64 of 70 opens answered\n";
  ASSERT_GE(r.out.size(), last_line.size());
  EXPECT_EQ(r.out.substr(r.out.size() - last_line.size()), last_line);
  EXPECT_EQ(r.out.find("should fail"), std::string::npos) << r.out;
  EXPECT_EQ(work_files(), (std::vector<std::string>{"innocent.bin", "scratch.bin"}));
  EXPECT_EQ(read_file(work + "/innocent.bin"), "untouched");
  // Nothing reached the cable's socket but slotio's own frames.
  const std::string log = read_file(dir + "/daemon.log");
  EXPECT_EQ(log.find("malformed"), std::string::npos) << log;
  EXPECT_NE(log.find("client gone (disconnected)"), std::string::npos) << log;
}

// A program of ours names files out of its directory by "..", by an absolute
// name, through a link and in /proc, and a fifo: each open answers -1 and
// nothing outside changes; the directory and its subdirectory still work.
// SLOTIO_PROGRAM_FILES=anywhere gives the program the whole file system (but
// a fifo still answers -1 rather than block the service).
TEST_F(LoadAndGo, AProgramsFileNamesStayInItsDirectoryUnlessAllowed) {
  std::filesystem::create_directory(work + "/sub");
  write_work_file("inside.txt", "inside");
  write_work_file("sub/deeper.txt", "deeper");
  std::ofstream(root + "/outside.txt", std::ios::binary) << "outside";
  std::filesystem::create_symlink("../outside.txt", work + "/link-out");
  ASSERT_EQ(mkfifo((work + "/fifo").c_str(), 0600), 0);
  const std::string absolute = root + "/outside.txt";
  write_work_file("paths.txt", "r inside.txt\nr sub/deeper.txt\nw sub/made.txt\nr ../outside.txt\nr " + absolute +
                                   "\nr link-out\nr /proc/self/environ\nw ../created.txt\na link-out\nr fifo\n");
  const std::string inside_lines = "inside.txt: read 6\nsub/deeper.txt: read 6\nsub/made.txt: written\n";

  const CommandResult confined = slotio(quoted(OPEN_PATHS_PROGRAM));
  EXPECT_EQ(confined.status, 0) << confined.err;
  EXPECT_EQ(confined.out,
            BANNER + inside_lines + "../outside.txt: -1\n" + absolute +
                ": -1\nlink-out: -1\n/proc/self/environ: -1\n../created.txt: -1\nlink-out: -1\nfifo: -1\n");
  EXPECT_EQ(read_file(root + "/outside.txt"), "outside");
  EXPECT_FALSE(std::filesystem::exists(root + "/created.txt"));
  EXPECT_EQ(read_file(work + "/sub/made.txt"), "written by a loaded program\n");

  const CommandResult anywhere =
      run(std::string(SLOTIO) + " " + quoted(OPEN_PATHS_PROGRAM),
          "cd '" + work + "' && SLOTIO_PROGRAM_FILES=anywhere XDG_RUNTIME_DIR='" + root + "'");
  EXPECT_EQ(anywhere.status, 0) << anywhere.err;
  EXPECT_EQ(anywhere.out, BANNER + inside_lines + "../outside.txt: read 7\n" + absolute +
                              ": read 7\nlink-out: read 7\n/proc/self/environ: read 32\n../created.txt: written\n"
                              "link-out: written\nfifo: -1\n");
  EXPECT_EQ(read_file(root + "/outside.txt"), "outsidewritten by a loaded program\n");
  EXPECT_TRUE(std::filesystem::exists(root + "/created.txt"));
}

}  // namespace
