// The SG_IO shim as a Linux program sees it: the device stats as a CD block device,
// answers the sg, scsi and cdrom ioctls, and SG_IO carries data and sense.
#include <gtest/gtest.h>

#include "tests/support/shell.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) { return velmora::testing::runShell(command).output; }

TEST(ShimTest, IoctlsOfAnSrDevice) {
    fs::path dir = fs::temp_directory_path() / ("velmora-shim-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string disc = (dir / "d.disc").string(), cli = VELMORA_CLI;
    ASSERT_NE(run(cli + " sim new " + disc).find("made"), std::string::npos);
    std::string out = run(cli + " sim run " + disc + " -- " + SHIM_PROBE);
    fs::remove_all(dir);
    for (const char* line : {
             "block 1 major 11\n",
             "version 0 30536\n",
             "idlun 0 0\n",
             "scsi id 0 type 5\n",
             "writes cd-r 1\n",
             "drive status 4\n",                                        // CDS_DISC_OK
             "inquiry 0 status 0 resid 0 type 5 vendor VELMORA \n",
             "read status 2 sense 5/64/00 written 18\n",               // a blank disc has nothing to read
             "eject 0\n",
             "drive status 2\n",                                        // CDS_TRAY_OPEN
             "unknown -1 Inappropriate ioctl for device\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
}

}  // namespace
