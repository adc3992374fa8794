// The ASPI path end to end: the transport loads our provider library, which
// serves simulated recorders named in VELMORA_DRIVES.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "common/failure.h"
#include "tests/support/sim_discs.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/cdrom.h"
#include "transport/platform/aspi_loader.h"
#include "transport/platform/aspi_srb.h"
#include "transport/platform/event.h"

namespace {

using velmora::Failure;
using velmora::transport::cCDROM;
using velmora::transport::kDirectionIn;
namespace platform = velmora::transport::platform;
namespace srb = platform::srb;

constexpr uint8_t kInquiry = 0x12;

// Two raw bytes, not digits: id(0, 1) is the characters 0x00 and 0x01. The braces build the string
// from a list of characters, so a zero byte counts as content and does not end it.
std::string id(uint8_t hostAdapter, uint8_t target) { return {char(hostAdapter), char(target)}; }

// Gives each test the same three drives twice, in a device table and in the environment variable.
// The order of the list decides the addresses the tests expect: S, T and U are targets 0, 1 and 2
// of adapter 0.
class Aspi : public ::testing::Test {
protected:
    void SetUp() override {
        std::string drives = "S=sim:" + discs_.make("s.disc") + ";T=sim:" + discs_.make("t.disc");
        velmora::sim::DiscSpec open;
        // U is the drive that is not ready; the sense test depends on it.
        open.trayOpen = true;
        drives += ";U=sim:" + discs_.make("u.disc", open);
        // A transport offers the provider its table; the provider alone reads the variable.
        velmora::sim_bridge::useSimulatedDrives(drives_);
        drives_.addEntries(drives);
        ::setenv(platform::kDrivesVariable, drives.c_str(), 1);
    }
    // The variable belongs to the whole process, so it would otherwise reach whatever test runs
    // next.
    void TearDown() override { ::unsetenv(platform::kDrivesVariable); }

    // The yield callback holds a pointer to the fixture, so a transport made from these options
    // must not outlive the test.
    cCDROM::Options withProvider() { return {drives_, VELMORA_ASPI_PROVIDER, [this] { ++yields_; }}; }
    // Six zero bytes are a complete TEST UNIT READY, whose opcode is 0x00. It moves no data, hence
    // the null buffer of length 0; the closing 5 is the time limit in seconds.
    bool testUnitReady(cCDROM& t, const std::string& drive, bool longWait = false) {
        std::array<uint8_t, 6> cdb{};
        return t.ExecCMD(drive, cdb.data(), 6, longWait, kDirectionIn, nullptr, 0, 5);
    }

    velmora::testing::SimDiscs discs_;
    platform::DeviceTable drives_;
    int yields_ = 0;
};

TEST_F(Aspi, ChooseInterfacePrefersPassThroughUnlessAspiIsForced) {
    cCDROM transport(withProvider());
    // Interface 1 is ASPI and 2 is pass-through. ASPI is shown to be available first, so that the
    // 2 below is a preference and not the only choice left.
    EXPECT_TRUE(transport.InterfaceAvailable(1));
    EXPECT_TRUE(transport.ChooseInterface());
    EXPECT_EQ(transport.CurrentInterface(), 2);
    EXPECT_TRUE(transport.ChooseInterface(true));
    EXPECT_EQ(transport.CurrentInterface(), 1);
    // Not forced again: pass-through wins once more.
    EXPECT_TRUE(transport.ChooseInterface(false));
    EXPECT_EQ(transport.CurrentInterface(), 2);
}

TEST_F(Aspi, WithoutTheLibraryForcingAspiFailsAndPassThroughStays) {
    cCDROM transport({drives_, "libvelmora-absent-aspi.so", {}});
    EXPECT_FALSE(transport.InterfaceAvailable(1));
    EXPECT_FALSE(transport.ChooseInterface(true));
    // The failed attempt must not leave the transport without an interface.
    EXPECT_EQ(transport.CurrentInterface(), 2);
}

TEST_F(Aspi, LettersMapToAdapterAndTargetAndBack) {
    cCDROM transport(withProvider());
    ASSERT_TRUE(transport.ChooseInterface(true));
    // A root path, a bare letter and a lower-case letter are all accepted as the name of a drive.
    EXPECT_EQ(transport.DrvIDFromDrvChr("S:\\"), id(0, 0));
    EXPECT_EQ(transport.DrvIDFromDrvChr("T"), id(0, 1));
    EXPECT_EQ(transport.DrvIDFromDrvChr("t"), id(0, 1));
    EXPECT_EQ(transport.DrvIDFromDrvChr("U"), id(0, 2));
    EXPECT_THROW(transport.DrvIDFromDrvChr("Q"), velmora::Failure);  // no such drive, not adapter 0 target 0
    EXPECT_EQ(transport.HAIDFromDrvChr("T"), id(0, 1));
    EXPECT_EQ(transport.DrvChrFromDrvID(id(0, 1)), "T");
    EXPECT_EQ(transport.DrvChrFromDrvID(id(0, 5)), "A");  // the request fails: drive number 0
}

TEST_F(Aspi, CommandsReachTheDriveAndReturnItsSense) {
    cCDROM transport(withProvider());
    ASSERT_TRUE(transport.ChooseInterface(true));
    const std::string s = transport.DrvIDFromDrvChr("S");
    // The INQUIRY fields joined with their padding: 8 bytes of vendor, 16 of product and 4 of
    // revision. The blanks after VELMORA and DRIVE are fill, so trimming a field would break the
    // match.
    EXPECT_EQ(transport.CDROMGetName(s, 7), "VELMORA SIM CD-RW DRIVE 1.00");
    EXPECT_TRUE(testUnitReady(transport, s));
    EXPECT_EQ(transport.LastSK(), 0);
    // The drive with its tray open answers 2/3A/02, through the sense area of the request.
    const std::string u = transport.DrvIDFromDrvChr("U");
    EXPECT_FALSE(testUnitReady(transport, u, true));
    EXPECT_EQ(transport.LastSK(), 2);
    EXPECT_EQ(transport.LastASC(), 0x3A);
    EXPECT_EQ(transport.LastASCQ(), 0x02);
    // An address without a drive reaches nothing: False, the sense stays.
    EXPECT_FALSE(testUnitReady(transport, id(0, 6)));
    // The request above names a free target on an adapter that exists; this one names an adapter
    // that does not.
    EXPECT_FALSE(testUnitReady(transport, id(3, 0)));
    // Left over from U's open tray, which shows that neither failed request overwrote the sense.
    EXPECT_EQ(transport.LastASC(), 0x3A);
}

TEST_F(Aspi, AnswerLongerThanTheBufferStaysInsideIt) {
    cCDROM transport(withProvider());
    ASSERT_TRUE(transport.ChooseInterface(true));
    // The array is twice the 8 bytes offered to the command, so an overrun lands in the 0xEE
    // filler and is seen instead of damaging other memory.
    std::array<uint8_t, 16> data{};
    data.fill(0xEE);
    // Byte 4 is the allocation length: the drive may answer with 96 bytes although the request has
    // room for 8.
    std::array<uint8_t, 6> cdb{kInquiry, 0, 0, 0, 96, 0};
    EXPECT_TRUE(transport.ExecCMD(id(0, 0), cdb.data(), 6, true, kDirectionIn, data.data(), 8, 5));
    // Device type 5 (CD/DVD) and the removable-medium bit 0x80 show that the start of the answer
    // did arrive.
    EXPECT_EQ(std::string(data.begin(), data.begin() + 2), std::string("\x05\x80", 2));
    for (size_t i = 8; i < data.size(); ++i) EXPECT_EQ(data[i], 0xEE) << i;
}

TEST_F(Aspi, ProviderAnswersTheInquiriesOfItsAdapters) {
    platform::AspiLibrary library(VELMORA_ASPI_PROVIDER);
    ASSERT_TRUE(library.load());
    EXPECT_EQ(library.supportInfo(), 0x0101u);  // completed, one adapter
    // The zeroed block is already a valid request: command 0 is the host adapter inquiry, here for
    // adapter 0.
    std::array<uint8_t, srb::kInquirySize> inquiry{};
    library.send(inquiry.data());
    EXPECT_EQ(inquiry[srb::kStatus], srb::kComplete);
    EXPECT_EQ(inquiry[srb::kAdapterCount], 1);
    // Clearing wipes the first answer, so no status or count is carried into the second request.
    inquiry = {};
    inquiry[srb::kHostAdapter] = 1;
    EXPECT_EQ(library.send(inquiry.data()), srb::kInvalidHostAdapter);
    struct Case {
        uint8_t hostAdapter, target, lun, status;
    };
    // In order: U's target, the first target without a drive, a second logical unit on a drive
    // that has only one, and an adapter past the last.
    for (Case c : {Case{0, 2, 0, srb::kComplete}, Case{0, 3, 0, srb::kNoDevice}, Case{0, 0, 1, srb::kNoDevice},
                   Case{1, 0, 0, srb::kInvalidHostAdapter}}) {
        std::array<uint8_t, srb::kDeviceTypeSize> type{srb::kGetDeviceType, 0, c.hostAdapter};
        type[srb::kTarget] = c.target;
        type[srb::kLun] = c.lun;
        EXPECT_EQ(library.send(type.data()), c.status) << int(c.target);
        // The device type is only checked where a drive answered.
        if (c.status == srb::kComplete) {
            EXPECT_EQ(type[srb::kDeviceType], srb::kTypeCdRom);
        }
    }
    std::array<uint8_t, srb::kDiskInfoSize> disk{srb::kGetDiskInfo, 0, 0, srb::kDiskInfoFlags};
    disk[srb::kTarget] = 2;
    EXPECT_EQ(library.send(disk.data()), srb::kComplete);
    // Drives are numbered from A = 0, so U is 20.
    EXPECT_EQ(disk[srb::kDriveNumber], 'U' - 'A');
    // An abort of a request the provider does not hold fails.
    std::array<uint8_t, srb::kExecuteSize> unknown{};
    std::array<uint8_t, srb::kAbortSize> abort{srb::kAbort};
    srb::putPointer(abort.data(), srb::kRequestToAbort, unknown.data());
    EXPECT_EQ(library.send(abort.data()), srb::kAbortFailed);
}

TEST_F(Aspi, ProviderServesTheDrivesATransportOffersUntilItIsGone) {
    // Loaded by the test itself and outside the block below, so there is still a provider to ask
    // once the transport is gone.
    platform::AspiLibrary library(VELMORA_ASPI_PROVIDER);
    ASSERT_TRUE(library.load());
    {
        cCDROM transport(withProvider());
        ASSERT_TRUE(transport.ChooseInterface(true));
        transport.detach('T');
        transport.detach('U');
        // With T and U detached, S keeps target 0 and Z comes next as target 1, the address T had
        // before.
        transport.attach('Z', velmora::sim_bridge::discSource(discs_.path("t.disc")));
        EXPECT_EQ(transport.DrvIDFromDrvChr("Z"), id(0, 1));  // listed again after the change
        EXPECT_EQ(transport.CDROMGetName(id(0, 1), 1), "VELMORA ");
    }
    // The transport withdrew its offer: the provider serves the variable's drives again.
    std::array<uint8_t, srb::kDiskInfoSize> disk{srb::kGetDiskInfo, 0, 0, srb::kDiskInfoFlags};
    // Target 2 tells the two lists apart: the transport's offer ended with S and Z at 0 and 1, and
    // only the variable's list has a third drive, U.
    disk[srb::kTarget] = 2;
    EXPECT_EQ(library.send(disk.data()), srb::kComplete);
    EXPECT_EQ(disk[srb::kDriveNumber], 'U' - 'A');
}

TEST_F(Aspi, ProviderReadsTheDrivesAgainWhenTheVariableChanges) {
    platform::AspiLibrary library(VELMORA_ASPI_PROVIDER);
    ASSERT_TRUE(library.load());
    EXPECT_EQ(library.supportInfo() & 0xFF, 1u);
    std::string many;
    // D to L makes nine letters. They share one disc file, since only the number of drives matters
    // here.
    for (char letter = 'D'; letter <= 'L'; ++letter)
        many += std::string(many.empty() ? "" : ";") + letter + "=sim:" + discs_.path("s.disc");
    ::setenv(platform::kDrivesVariable, many.c_str(), 1);
    EXPECT_EQ(library.supportInfo() & 0xFF, 2u);  // nine drives: seven on adapter 0, two on adapter 1
    ::setenv(platform::kDrivesVariable, "", 1);
    // The adapter count is the low byte and the status the byte above it, so this expects a count
    // of 0 together with kNoAdapters.
    EXPECT_EQ(library.supportInfo(), uint32_t(srb::kNoAdapters) << 8);
}

// An execute request of TEST UNIT READY to host adapter 0, target 0, signalling `event`.
std::array<uint8_t, srb::kExecuteSize> readyRequest(int32_t event) {
    // The first four bytes are command, status, host adapter and flags. The CDB is left zeroed,
    // which makes it TEST UNIT READY.
    std::array<uint8_t, srb::kExecuteSize> block{srb::kExecuteScsi, 0, 0, uint8_t(srb::kFlagDataIn | srb::kFlagEventNotify)};
    block[srb::kCdbLength] = 6;
    block[srb::kSenseLength] = srb::kRequestedSense;
    velmora::bytes::putLe32(&block[srb::kPostEvent], uint32_t(event));
    return block;
}

// A caller that waits for the event and then reads the status finds it there, every
// time; a caller that polls the status and closes its event at once loses nothing, and
// a file that takes the event's number afterwards is never written.
TEST_F(Aspi, TheStatusIsStoredBeforeTheEventIsSet) {
    cCDROM transport(withProvider());   // offers the provider its drives
    ASSERT_TRUE(transport.ChooseInterface(true));
    platform::AspiLibrary library(VELMORA_ASPI_PROVIDER);
    ASSERT_TRUE(library.load());
    const std::string file = discs_.path("reused");
    int notComplete = 0;
    // The order of status and event is a matter of timing between threads, so one round proves
    // little; 2000 rounds give a wrong order many chances to show.
    for (int i = 0; i < 2000; ++i) {
        auto event = platform::Event::create();
        ASSERT_TRUE(event);
        auto block = readyRequest(event->handle());
        // Only a pending request is waited for; any other result is already final.
        if (library.send(block.data()) == srb::kPending) event->wait(platform::kWaitForever);
        // Adds 1 for each round in which the status was not yet complete after the wait; the total
        // is checked once after the loop.
        notComplete += srb::loadStatus(block.data()) != srb::kComplete;
        auto polled = platform::Event::create();
        block = readyRequest(polled->handle());
        library.send(block.data());
        while (srb::loadStatus(block.data()) == srb::kPending) {
        }
        // Closed the moment the status changes, when the provider may still be about to signal. A
        // signal sent to the bare number would then hit whatever file holds it next.
        polled.reset();
        // Opened for appending and never truncated, so a stray write from any round stays in the
        // file until the size check at the end.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);   // likely the closed event's number
        ::close(fd);
    }
    EXPECT_EQ(notComplete, 0);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(Aspi, AnEventFieldThatNamesNoEventIsNeverWritten) {
    cCDROM transport(withProvider());
    ASSERT_TRUE(transport.ChooseInterface(true));
    platform::AspiLibrary library(VELMORA_ASPI_PROVIDER);
    ASSERT_TRUE(library.load());
    const std::string file = discs_.path("user-file");
    // Open and writable, so a provider that wrote to the number unchecked would succeed and change
    // the file's size.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // An open descriptor that is no event, a negative number, and 1048576, which is far above the
    // numbers a test normally has open.
    for (int32_t wrong : {fd, -1, 1 << 20}) {
        auto block = readyRequest(wrong);
        EXPECT_EQ(library.send(block.data()), srb::kError) << wrong;
        EXPECT_EQ(block[srb::kStatus], srb::kError);
    }
    ::close(fd);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    // Without the notify flag the field is not looked at.
    auto block = readyRequest(-1);
    // Replaces the whole flags byte, which drops the notify bit. The same -1 was refused above, so
    // completing now shows that the flag decides.
    block[srb::kFlags] = srb::kFlagDataIn;
    if (library.send(block.data()) == srb::kPending)
        while (srb::loadStatus(block.data()) == srb::kPending) {
        }
    EXPECT_EQ(block[srb::kStatus], srb::kComplete);
}

TEST(AspiRequest, PointerKeepsItsLowHalfInItsFieldAndItsHighHalfInTheHeader) {
    std::array<uint8_t, srb::kExecuteSize> block{};
    // Has bits above the low 32, so both halves differ from zero: 0x34567890 and 0x00007F12. The
    // address is only stored and compared, never read through.
    void* pointer = reinterpret_cast<void*>(uintptr_t(0x00007F1234567890ull));
    srb::putPointer(block.data(), srb::kBufferPointer, pointer);
    EXPECT_EQ(velmora::bytes::getLe32(&block[srb::kBufferPointer]), 0x34567890u);
    // With 4-byte pointers the cast has already cut the upper half off, so the header field must
    // be 0.
    EXPECT_EQ(velmora::bytes::getLe32(&block[srb::kPointerHigh]), sizeof(void*) > 4 ? 0x00007F12u : 0u);
    EXPECT_EQ(srb::getPointer(block.data(), srb::kBufferPointer), pointer);
}

TEST(AspiAdapter, ChecksAndTextsOfTheCallAdapter) {
    struct Case {
        const char* library;
        std::string entry;
        size_t parameters;
        int number;
        std::string text;
    };
    // The rows fail in turn on the library, the entry name and the number of parameters.
    const Case cases[] = {
        {"libvelmora-absent-aspi.so", "GetASPI32SupportInfo", 0, platform::kLibraryNotLoaded, "DLL not loaded"},
        {VELMORA_ASPI_PROVIDER, "NoSuchEntry", 0, platform::kEntryNotFound, "Failed to locate function: NoSuchEntry"},
        {VELMORA_ASPI_PROVIDER, "GetASPI32SupportInfo", 17, platform::kTooManyParameters, "Too many parameters"},
    };
    for (const Case& c : cases) {
        platform::AspiLibrary library(c.library);
        // The result is ignored on purpose: the first row cannot load, and its error has to come
        // out of call.
        library.load();
        std::vector<uintptr_t> parameters(c.parameters, 0);
        try {
            library.call(c.entry, parameters);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << c.text;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), c.number);
            EXPECT_EQ(f.source(), "clsCDECL");
            EXPECT_EQ(f.description(), c.text);
        }
    }
    // The value is above the largest int, so the number callers compare with is negative:
    // -2147221504.
    EXPECT_EQ(platform::kLibraryNotLoaded, int(0x80040000u));
}

}  // namespace
