// A burn through the Linux pass-through for real: with the SG_IO shim
// preloaded, /dev/sr0 (drive D) is a simulated recorder, and every command of
// the burn goes through open(2) and ioctl(SG_IO).
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/disc.h"
#include "tests/writer/burn_fixture.h"
#include "transport/cdrom.h"

namespace sim = velmora::sim;
using velmora::testing::expectSessionHolds;

namespace {

class PassThroughBurn : public velmora::testing::BurnTest {
protected:
    void SetUp() override {
        disc_ = std::getenv("VELMORA_SIM_DISC") ? std::getenv("VELMORA_SIM_DISC") : "";
        if (disc_.empty()) GTEST_SKIP() << "runs with the SG_IO shim preloaded (ctest)";
        BurnTest::SetUp();
        disc_ = std::getenv("VELMORA_SIM_DISC");
        sim::createDisc(disc_, {});  // the shim loads it when the device is first opened
    }
};

}  // namespace

TEST_F(PassThroughBurn, BlankCdrThroughTheIoctl) {
    ASSERT_EQ(velmora::transport::kInterfacePassThrough, velmora::transport::sharedCDROM().CurrentInterface());
    localFile("track01.mp3", 5000);
    localFile("track02.mp3", 6 * 1024 * 1024 + 1);
    localFile("empty.txt", 0);
    ASSERT_EQ(velmora::writer::kResultSuccess, burn("D"));
    const std::vector<std::string> e = events();
    EXPECT_EQ((std::vector<std::string>{"WriteProgress 100", "ClosingSession", "Finished"}),
              std::vector<std::string>(e.end() - 3, e.end()));
    expectSessionHolds(disc_, 0, files_);
}
