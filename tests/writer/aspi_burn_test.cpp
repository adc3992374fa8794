// A burn under ASPI: the shared transport loads libwnaspi32.so by name (found
// through LD_LIBRARY_PATH), which serves the simulated recorder the transport
// offers it; the writer is given the drive's ASPI identifier.
#include <gtest/gtest.h>

#include "sim/disc.h"
#include "tests/writer/burn_fixture.h"
#include "transport/cdrom.h"
#include "sim_bridge/simulated_drives.h"

using velmora::testing::expectSessionHolds;
using velmora::transport::sharedCDROM;

namespace {

class AspiBurn : public velmora::testing::BurnTest {
protected:
    void SetUp() override {
        BurnTest::SetUp();
        velmora::sim::createDisc(disc_, {});
        // The provider serves the drives the shared transport offers it.
        velmora::sim_bridge::useSimulatedDrives();
        sharedCDROM().attach('E', velmora::sim_bridge::discSource(disc_));
        ASSERT_TRUE(sharedCDROM().ChooseInterface(true));
        ASSERT_EQ(velmora::transport::kInterfaceASPI, sharedCDROM().CurrentInterface());
    }
    void TearDown() override {
        sharedCDROM().ChooseInterface(false);
        sharedCDROM().detach('E');
        BurnTest::TearDown();
    }
};

}  // namespace

TEST_F(AspiBurn, BlankCdrThroughTheProvider) {
    const std::string id = sharedCDROM().DrvIDFromDrvChr("E");
    ASSERT_EQ(2u, id.size());
    localFile("track01.mp3", 5000);
    localFile("track02.mp3", 5 * 1024 * 1024);
    ASSERT_EQ(velmora::writer::kResultSuccess, burn(id));
    const std::vector<std::string> e = events();
    EXPECT_EQ((std::vector<std::string>{"WriteProgress 100", "ClosingSession", "Finished"}),
              std::vector<std::string>(e.end() - 3, e.end()));
    expectSessionHolds(disc_, 0, files_);
}
