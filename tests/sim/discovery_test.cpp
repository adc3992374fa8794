// Peers that look for drives themselves find the simulated recorder through the SG_IO
// shim as they find a real one (the generic device, the SCSI device tree of /sys, what
// lsblk reads), and the recorder's answers that such peers read: its features, READ CD and
// READ(12) of recorded blocks, and the ATIP of a 74-minute blank.
#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace velmora::sim::test {
namespace {

namespace fs = std::filesystem;

using Result = velmora::testing::ShellResult;

// A file that can't be opened gives an empty string, so a command that wrote no output shows up as
// a content mismatch, not as an exception.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test drives the command-line program from outside, through a shell, and not a recorder
// object in its own process. Commands are separate processes, so what one burns reaches the next
// only through the disc file `disc`, which lives with its companions in the test's own folder
// `dir`.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in different
        // folders.
        dir = fs::temp_directory_path() / ("velmora-discovery-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a folder of the same name. Its disc must
        // not leak into this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        disc = (dir / "d.disc").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    static void need(const char* tool) {
        if (velmora::testing::runShell(std::string("command -v ") + tool).status != 0)
            GTEST_SKIP() << tool << " is not installed";
    }
    Result velmora(const std::string& args) { return velmora::testing::runShell(std::string(VELMORA_CLI) + " " + args); }
    // The words after "--" are the command that sees the simulated recorder. The whole line passes
    // through a shell first, so a script with spaces or semicolons has to be quoted as one
    // argument, as the sysfs tests do with sh -c '...'.
    Result simRun(const std::string& command) { return velmora("sim run " + disc + " -- " + command); }
    // With --force a test can call this twice and get a fresh disc at the same path, as the
    // pressed-disc test does.
    void newDisc(const std::string& options = "") { ASSERT_EQ(velmora("sim new --force " + disc + " " + options).status, 0); }
    // A disc holding one closed track with the image of `blocks` blocks of a known pattern.
    std::string burntImage(int blocks) {
        std::string image((dir / "image.iso").string());
        std::ofstream out(image, std::ios::binary);
        // Since 2048 * 131 is a multiple of 256, the first byte of block n is n & 0xFF: block 16
        // starts with 0x10 and block 319 with 0x3F. Neighbouring blocks therefore differ, and a
        // read that is off by one block fails the comparison. The pattern repeats after 256
        // blocks, and i * 131 stays within an int up to about 8000 blocks.
        for (int i = 0; i < blocks * 2048; ++i) out.put(char((i * 131 + i / 2048) & 0xFF));
        // The burning program reads the image from another process, so the buffered bytes must be
        // in the file before it starts.
        out.close();
        newDisc();
        Result burn = simRun("cdrskin dev=/dev/sr0 -tao " + image);
        // ASSERT_EQ can't be used here because it returns without a value, and this method returns
        // the image's path.
        EXPECT_EQ(burn.status, 0) << burn.output;
        return image;
    }

    fs::path dir;
    std::string disc;
};

TEST_F(DiscoveryTest, WodimFindsTheRecorderOnItsOwn) {
    need("wodim");
    newDisc();
    Result devices = simRun("wodim --devices");   // which ends with status 1 after its list
    EXPECT_TRUE(devices.has("(1 found)")) << devices.output;
    EXPECT_TRUE(devices.has("dev='/dev/sg0'\trwrw-- : 'VELMORA' 'SIM CD-RW DRIVE'")) << devices.output;
    Result scan = simRun("wodim -scanbus");
    EXPECT_EQ(scan.status, 0) << scan.output;
    // The bus scan prints the INQUIRY fields with their padding, 8 characters of vendor and 16 of
    // product, where the device list above trims them.
    EXPECT_TRUE(scan.has("0,0,0\t  0) 'VELMORA ' 'SIM CD-RW DRIVE ' '1.00' Removable CD-ROM")) << scan.output;
}

TEST_F(DiscoveryTest, CdrdaoScansTheSysfsTree) {
    need("cdrdao");
    newDisc();
    Result scan = simRun("cdrdao scanbus");
    EXPECT_EQ(scan.status, 0) << scan.output;
    EXPECT_TRUE(scan.has("/dev/sr0 : VELMORA , SIM CD-RW DRIVE , 1.00")) << scan.output;
}

TEST_F(DiscoveryTest, LsblkShowsARomDeviceOfTheDiscsSize) {
    need("lsblk");
    need("cdrskin");
    newDisc();
    Result blank = simRun("lsblk -P -b -o NAME,MAJ:MIN,RM,SIZE,RO,TYPE /dev/sr0");
    EXPECT_EQ(blank.status, 0) << blank.output;
    // A blank has no readable capacity, so its size is 0 although the device itself is there.
    // Major number 11 is the one Linux gives SCSI CD-ROM devices.
    EXPECT_TRUE(blank.has("NAME=\"sr0\" MAJ:MIN=\"11:0\" RM=\"1\" SIZE=\"0\" RO=\"0\" TYPE=\"rom\"")) << blank.output;
    burntImage(400);
    // 400 blocks padded to none, plus the two run-out blocks READ CAPACITY counts.
    Result burnt = simRun("lsblk -n -b -o SIZE /dev/sr0");
    EXPECT_EQ(burnt.status, 0) << burnt.output;
    // 402 * 2048 is 823296. The -b option makes lsblk print bytes, so no rounded unit hides the
    // two extra blocks.
    EXPECT_TRUE(burnt.has(std::to_string(402 * 2048))) << burnt.output;
}

// What the tools read sits where a real machine puts it, links and all.
TEST_F(DiscoveryTest, TheSysfsTreeHoldsTogether) {
    newDisc();
    Result tree = simRun(
        "sh -c 'cat /sys/bus/scsi/devices/0:0:0:0/type /sys/class/scsi_generic/sg0/device/model "
        "/sys/dev/block/11:0/dev /sys/dev/char/21:0/dev; ls /sys/bus/scsi/devices/0:0:0:0/block "
        "/sys/bus/scsi/devices/0:0:0:0/scsi_generic; readlink -f /sys/block/sr0/device; "
        "stat -c %F:%t:%T /dev/sg0; ls /dev | grep -x -e sr0 -e sg0'");
    EXPECT_EQ(tree.status, 0) << tree.output;
    // Type 5 is the SCSI device type of CD and DVD drives. The model file keeps its padding to 16
    // characters, hence the blank before the line break.
    EXPECT_TRUE(tree.has("5\nSIM CD-RW DRIVE \n11:0\n21:0\n")) << tree.output;
    EXPECT_TRUE(tree.has("/0:0:0:0/block:\nsr0\n")) << tree.output;
    EXPECT_TRUE(tree.has("/0:0:0:0/scsi_generic:\nsg0\n")) << tree.output;
    EXPECT_TRUE(tree.has("/sys/devices/platform/velmora-sim/host0/target0:0:0/0:0:0:0\n")) << tree.output;
    // stat prints %t and %T in hexadecimal, so 15:0 is the same device as the 21:0 read from sysfs
    // above.
    EXPECT_TRUE(tree.has("character special file:15:0\nsg0\nsr0\n")) << tree.output;
}

// Several discs: one recorder each, /dev/sr0.. with their generic devices and SCSI targets,
// listed by every tool that looks for drives, and each command reaching its own disc.
TEST_F(DiscoveryTest, SeveralDiscsAreSeveralRecorders) {
    const std::string second = (dir / "second.disc").string(), third = (dir / "third.disc").string();
    newDisc();
    ASSERT_EQ(velmora("sim new " + second + " --cdrw").status, 0);
    ASSERT_EQ(velmora("sim new " + third).status, 0);
    // The order of the discs decides the device numbers: `disc` is /dev/sr0, `second` is /dev/sr1
    // and `third` is /dev/sr2. The checks after the burn depend on it.
    auto run = [&](const std::string& command) {
        return velmora("sim run " + disc + " --disc " + second + " --disc " + third + " -- " + command);
    };
    Result drives = run(std::string(VELMORA_CLI) + " drives");
    for (const char* device : {"/dev/sr0", "/dev/sr1", "/dev/sr2"}) EXPECT_TRUE(drives.has(device)) << drives.output;
    Result tree = run(
        "sh -c 'ls /dev/sg0 /dev/sg1 /dev/sg2; cat /sys/class/scsi_generic/sg2/device/type; "
        "readlink -f /sys/block/sr1/device; cat /sys/dev/block/11:2/dev; ls /sys/bus/scsi/devices'");
    EXPECT_TRUE(tree.has("/dev/sg2\n5\n")) << tree.output;
    // The disc's position becomes the SCSI target number, so /dev/sr1 sits at 0:0:1:0, and 11:2 is
    // the third drive.
    EXPECT_TRUE(tree.has("/sys/devices/platform/velmora-sim/host0/target0:0:1/0:0:1:0\n11:2\n")) << tree.output;
    EXPECT_TRUE(tree.has("0:0:0:0\n0:0:1:0\n0:0:2:0\n")) << tree.output;
    Result info = run("cat /proc/sys/dev/cdrom/info");
    // Linux lists the drive registered last first in this file, so the order runs backwards from
    // sr2.
    EXPECT_TRUE(info.has("drive name:\t\tsr2\tsr1\tsr0\n")) << info.output;
    for (const char* peer : {"cdrskin", "xorriso"}) {
        // A missing peer is passed over here without ending the test, since the checks below don't
        // depend on it.
        if (velmora::testing::runShell(std::string("command -v ") + peer).status != 0) continue;
        Result listed = run(std::string(peer) + (std::string(peer) == "cdrskin" ? " --devices" : " -devices"));
        for (const char* device : {"'/dev/sr0'", "'/dev/sr1'", "'/dev/sr2'"})
            EXPECT_TRUE(listed.has(device)) << peer << ": " << listed.output;
    }
    need("cdrskin");
    const std::string image = (dir / "image.iso").string();
    std::ofstream(image, std::ios::binary) << std::string(300 * 2048, 'x');
    // The burn goes to the middle recorder, so a command that reached the first or the last disc
    // by mistake would leave that one no longer blank.
    Result burn = run("cdrskin dev=/dev/sr1 -tao " + image);
    ASSERT_EQ(burn.status, 0) << burn.output;
    EXPECT_TRUE(velmora("sim show " + disc).has("blank")) << "the first disc was written";
    EXPECT_FALSE(velmora("sim show " + second).has("blank"));
    EXPECT_TRUE(velmora("sim show " + third).has("blank")) << "the third disc was written";
}

TEST_F(DiscoveryTest, FeaturesOfAWritableCdAndOfAPressedOne) {
    need("sg_get_config");
    newDisc();
    Result writable = simRun("sg_get_config -c /dev/sr0");
    EXPECT_EQ(writable.status, 0) << writable.output;
    // The spacing and line breaks are those of sg_get_config, so the text must match exactly.
    // 0x3f00 has bits 8 to 13 set, one for each data block type the drive accepts.
    EXPECT_TRUE(writable.has("Incremental streaming writable feature\n    version=1, persist=0, current=1 [0x21]\n"
                             "      Data block types supported=0x3f00, TRIO=0, ARSV=0, BUF=1\n"
                             "      Number of link sizes=1\n        7\n"))
        << writable.output;
    EXPECT_TRUE(writable.has("Power management feature\n    version=0, persist=1, current=1 [0x100]")) << writable.output;
    EXPECT_TRUE(writable.has("Timeout feature\n    version=0, persist=1, current=1 [0x105]")) << writable.output;
    EXPECT_TRUE(writable.has("Real time streaming feature\n    version=3, persist=0, current=1 [0x107]\n"
                             "      RBCB=1, SCS=1, MP2A=1, WSPD=0, SW=0"))
        << writable.output;
    std::string rom = (dir / "rom.iso").string();
    std::ofstream(rom, std::ios::binary) << std::string(300 * 2048, 'r');
    newDisc("--rom " + rom);
    Result pressed = simRun("sg_get_config -c /dev/sr0");
    EXPECT_EQ(pressed.status, 0) << pressed.output;
    EXPECT_TRUE(pressed.has("Current profile: CD-ROM")) << pressed.output;
    // With -c the tool shows current features only. A pressed disc can't be written, so the
    // writing feature must drop out, while streaming stays because it serves reading too.
    EXPECT_FALSE(pressed.has("Incremental streaming writable")) << pressed.output;
    EXPECT_TRUE(pressed.has("Real time streaming feature")) << pressed.output;
}

TEST_F(DiscoveryTest, ReadCdAndRead12GiveTheRecordedBlocks) {
    need("sg_raw");
    need("cdrskin");
    const std::string image = readFile(burntImage(320));
    const std::string out = (dir / "out").string();
    struct Case {
        const char* cdb;
        // These must agree with the CDB. Bytes 2 to 5 hold the address, so 00 00 01 3f is block
        // 319. The count is in bytes 6 to 8 for READ CD (be) and in bytes 6 to 9 for READ(12)
        // (a8).
        size_t firstBlock, blocks;
    } cases[] = {
        {"be 00 00 00 00 10 00 00 03 10 00 00", 16, 3},   // READ CD, any sector type, user data
        {"be 08 00 00 01 3f 00 00 01 10 00 00", 319, 1},  // READ CD, mode 1, the last recorded block
        {"a8 00 00 00 00 00 00 00 00 02 00 00", 0, 2},    // READ(12)
    };
    for (const Case& c : cases) {
        Result read = simRun("sg_raw -r " + std::to_string(c.blocks * 2048) + " -o " + out + " /dev/sr0 " + c.cdb);
        EXPECT_EQ(read.status, 0) << c.cdb << "\n" << read.output;
        // The wanted blocks are cut from the image at the same block offset. EXPECT_TRUE keeps a
        // mismatch from printing kilobytes of binary data.
        EXPECT_TRUE(readFile(out) == image.substr(c.firstBlock * 2048, c.blocks * 2048)) << c.cdb;
    }
    // The run-out after the track is not readable; raw sectors and sub-channel data are not given.
    EXPECT_TRUE(simRun("sg_raw -r 2048 /dev/sr0 be 00 00 00 01 40 00 00 01 10 00 00").has("Illegal mode for this track"));
    // f8 in byte 9 asks for sync, headers, user data and error correction together, the full 2352
    // bytes of a sector.
    EXPECT_TRUE(simRun("sg_raw -r 2352 /dev/sr0 be 00 00 00 00 00 00 00 01 f8 00 00").has("Invalid field in cdb"));
    // 04 in byte 1 expects sector type 1, which is CD-DA. The track holds data, so the answer is a
    // wrong track mode and not an invalid field.
    EXPECT_TRUE(simRun("sg_raw -r 2048 /dev/sr0 be 04 00 00 00 00 00 00 01 10 00 00").has("Illegal mode for this track"));
}

TEST_F(DiscoveryTest, A74MinuteBlankHasItsOwnLeadIn) {
    need("cdrskin");
    newDisc("--minutes 74");
    Result atip = simRun("cdrskin -atip dev=/dev/sr0");
    // Times from 90 minutes up count as negative addresses: (97 * 60 + 24) * 75 + 1 = 438301
    // frames, less 150 and less 450000, is -11849.
    EXPECT_TRUE(atip.has("ATIP start of lead in:  -11849 (97:24/01)")) << atip.output;
    // Here only the 150 frames come off: (74 * 60 + 43) * 75 + 1 - 150 = 336076.
    EXPECT_TRUE(atip.has("ATIP start of lead out: 336076 (74:43/01)")) << atip.output;
}

}  // namespace
}  // namespace velmora::sim::test
