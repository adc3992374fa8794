// Discs as files: reload for another session, durability at close, sparse data, bad state files.
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "common/failure.h"
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

// Puts a simulated disc on the file system and checks what a new recorder finds there. The tests
// share the fixture's drive and path: make() creates a disc, and a later open() loads it again
// from the data file at path and the JSON state beside it. The good cases burn, reopen and compare
// the drive's answers with the stored state. The bad cases drop the drive, damage or remove a
// file, and then look in the Failure for the file's name and the reason.
class PersistenceTest : public SimTest {
protected:
    // The stream is a temporary, so it is flushed and closed at the end of the statement, and the
    // text is complete before a caller opens the disc. Text already in the file is replaced.
    void writeFile(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
    // Turns the Failure that open() throws into its description, for a test to search. Any other
    // exception type passes through and fails the test by itself.
    std::string loadError() {
        try {
            open();
        } catch (const Failure& e) {
            return e.description();
        }
        return "";
    }
};

TEST_F(PersistenceTest, SecondSessionAfterReload) {
    make();
    setWriteMode(true);
    writeTrack(0, 500, 0x11);
    sync();
    closeSession();
    // The state is on disk as soon as CLOSE SESSION has answered.
    DiscState saved = loadDiscState(path);
    // An ASSERT, because the next line indexes sessions[0] and must not run on a disc without
    // sessions.
    ASSERT_EQ(saved.closedSessions(), 1);
    // Track-at-once adds two run-out blocks after the data: 500 written blocks put the lead-out at
    // 502.
    EXPECT_EQ(saved.sessions[0].leadOut, 502);

    open();
    EXPECT_EQ(discInfo().data[2], 0x01);
    // After the first session, 11400 blocks pass before the next writable address: 6750 of
    // lead-out, 4500 of lead-in and 150 of pregap. So the second track starts at 502 + 11400 =
    // 11902, the address written below.
    EXPECT_EQ(trackInfo(1, 0xFF).be32(12), 502u + 11400);
    setWriteMode(false);
    writeTrack(11902, 300, 0x22);
    sync();
    closeSession();
    open();
    // The low two bits are the disc status and the next two the state of the last session. The
    // earlier 0x01 is appendable with an empty last session; 0x0E is complete in both fields,
    // because the write mode set before this burn allows no further session.
    EXPECT_EQ(discInfo().data[2], 0x0E);
    EXPECT_EQ(toc(0).data[3], 2);
    EXPECT_EQ(read(499, 1).data[0], 0x11);
    EXPECT_EQ(read(11902, 1).data[0], 0x22);

    // Block N of the disc is at byte N x 2048 of the data file, and the gap between sessions is a hole.
    std::ifstream data(path, std::ios::binary);
    data.seekg(11902LL * 2048);
    EXPECT_EQ(data.get(), 0x22);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The second track's data ends at block 11902 + 300 = 12202, so the file must be at least that
    // long.
    EXPECT_GE(st.st_size, 12202LL * 2048);
    // st_blocks counts units of 512 bytes that are really allocated. About 800 blocks were
    // written, so the limit of 2000 leaves room for file system overhead, yet fails if the gap of
    // over 11000 blocks is stored.
    EXPECT_LT(st.st_blocks * 512, 2000LL * 2048);
}

TEST_F(PersistenceTest, TrackBeingWrittenSurvivesClosingTheRecorder) {
    make();
    setWriteMode(true);
    writeTrack(0, 120);
    // Opens the disc again with no sync or close before it, so the track is still open. The next
    // write must continue at block 120.
    open();
    EXPECT_EQ(discInfo().data[2], 0x05);
    EXPECT_EQ(trackInfo(1, 0xFF).be32(12), 120u);
    writeTrack(120, 200);
    setWriteMode(true);
    ASSERT_TRUE(sync().good());
    // The size counts both recorders' blocks and the run-out once: 120 + 200 + 2 = 322.
    EXPECT_EQ(trackInfo(1, 1).be32(24), 322u);
}

// The recorder's process is killed while it writes a track: the next recorder finds the
// track open with what was written, refuses to close the session around it, and closes
// the track, then the session.
TEST_F(PersistenceTest, ATrackLeftByAKilledRecorderStaysOpenWithWhatItHolds) {
    make();
    // Dropped before the fork, so that the child does not inherit a copy of the parent's recorder
    // and opens the disc by itself.
    drive.reset();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child never returns to the test framework: SIGKILL cannot be caught, so no
        // destructor runs and nothing gets the chance to close the track.
        open();
        setWriteMode(true);
        writeTrack(0, 140);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Proves that the child died by a signal; a child that exited normally would not have tested
    // the kill.
    ASSERT_TRUE(WIFSIGNALED(status));
    open();
    EXPECT_EQ(discInfo().data[2], 0x05);  // appendable, last session incomplete
    EXPECT_EQ(trackInfo(1, 1).be32(12), 140u);
    // Sense 5/72/03 is an incomplete track in the session. The refusal must leave the track as it
    // was, since closeTrack(1) has to succeed next.
    EXPECT_EQ(closeSession().sense(), (SenseCode{5, 0x72, 0x03}));
    ASSERT_TRUE(closeTrack(1).good());
    setWriteMode(true);
    ASSERT_TRUE(closeSession().good());
    // Block 139 is the last one written before the kill, and 0x5A is the fill writeTrack uses when
    // given none.
    EXPECT_EQ(read(139, 1).data, std::vector<uint8_t>(2048, 0x5A));
    EXPECT_EQ(1, drive->disc().closedSessions());
}

TEST_F(PersistenceTest, TrayStateAndStoredFaultsPersist) {
    DiscSpec spec;
    spec.faults.push_back(FaultRule::parse("busy:count=1"));
    make(spec);
    // The rule's count of 1 is used up by this command, which is why the eject after it succeeds.
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x04, 0x08}));
    ASSERT_TRUE(run({0x1B, 0, 0, 0, 0x02, 0}).good());
    open();
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x04, 0x08}));  // the stored rule applies to every opening
    // The renewed count is spent again, so the real state shows: 2/3A/02, no medium because the
    // tray is open.
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x3A, 0x02}));
}

// A CD-R state with `fields` (JSON members, or none) and the given ATIP.
std::string state(const std::string& fields, int64_t lastLeadOut = 359849, int64_t leadIn = -11634) {
    std::string text = R"({"format":1,"kind":"cd-r","atip":{"lead_in":)" + std::to_string(leadIn) +
                       R"(,"last_lead_out":)" + std::to_string(lastLeadOut) +
                       R"(},"tray":"closed","finalized":false,"sessions":[],"tracks":[])";
    // The members in fields may repeat ones already in the text, such as "tracks" or "finalized".
    // The cases rely on the later value being the one that counts.
    return text + (fields.empty() ? "" : "," + fields) + "}";
}

// State files that cannot be used give an error naming the file.
struct BadState {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::string text;
    // A part of the expected message, enough to show that the intended check refused the file and
    // not an earlier one.
    const char* why;
};

class BadStateTest : public PersistenceTest, public ::testing::WithParamInterface<BadState> {};

TEST_P(BadStateTest, NamesTheFile) {
    // Creates a sound disc first, so the data file exists and only the replaced state can be at
    // fault.
    make();
    drive.reset();
    writeFile(path + ".json", GetParam().text);
    std::string error = loadError();
    EXPECT_NE(error.find(path + ".json"), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
}

// Complete apart from its fault rule, so that loading gets as far as parsing "explode".
const char* kBadFault = R"({"format":1,"kind":"cd-r","atip":{"lead_in":-11634,"last_lead_out":359849},)"
                        R"("tray":"closed","finalized":false,"sessions":[],"tracks":[],"faults":["explode"]})";

// Many cases sit just past a limit. A track of 359850 blocks from 0 ends one block after the last
// lead-out, 359849. A start of 2147483000 plus 1000 passes the 32-bit maximum, 2147483647. Minute
// 90 is address 404850 when counted forward and -45150 when counted as lead-in, so a lead-out of
// 404850 is already too far and a lead-in of -45151 is one block too early.
INSTANTIATE_TEST_SUITE_P(
    Files, BadStateTest,
    ::testing::Values(BadState{"garbage", "{not json", "not valid"},
                      BadState{"empty", "", "not valid"},
                      BadState{"missingField", R"({"format":1,"kind":"cd-r"})", "not valid"},
                      BadState{"unknownKind", R"({"format":1,"kind":"lp","atip":{}})", "unknown disc kind"},
                      BadState{"overlappingTracks",
                               "{\"format\":1,\"kind\":\"cd-r\",\"atip\":{\"lead_in\":-11634,\"last_lead_out\":359849},"
                               "\"tray\":\"closed\",\"finalized\":false,\"sessions\":[],\"tracks\":["
                               "{\"session\":1,\"start\":0,\"size\":400},{\"session\":1,\"start\":100,\"size\":400}]}",
                               "ascending"},
                      BadState{"badFault", kBadFault, "fault rule 'explode'"},
                      BadState{"fractionalNumber", R"({"format":1,"kind":"cd-r","atip":{"lead_in":-1.2e94}})",
                               "lead_in must be a whole number in range"},
                      BadState{"numberPast32Bits",
                               R"({"format":1,"kind":"cd-r","atip":{"lead_in":-11634,"last_lead_out":4294967296}})",
                               "last_lead_out must be a whole number in range"},
                      BadState{"byteFieldPast255",
                               "{\"format\":1,\"kind\":\"cd-r\",\"atip\":{\"lead_in\":-11634,\"last_lead_out\":359849},"
                               "\"tray\":\"closed\",\"finalized\":false,\"sessions\":[],\"tracks\":["
                               "{\"session\":1,\"start\":0,\"size\":400,\"control\":260}]}",
                               "control must be a whole number in range"},
                      BadState{"trackPastLastAddress",
                               "{\"format\":1,\"kind\":\"cd-r\",\"atip\":{\"lead_in\":-11634,\"last_lead_out\":359849},"
                               "\"tray\":\"closed\",\"finalized\":false,\"sessions\":[],\"tracks\":["
                               "{\"session\":1,\"start\":2147483000,\"size\":1000}]}",
                               "end before the last possible lead-out"},
                      // Numbers a state file may hold in range of their type, but not on a disc: each
                      // would overflow the address arithmetic, or describe blocks past the lead-out.
                      BadState{"trackPastAtipLeadOut", state(R"("tracks":[{"session":1,"start":0,"size":359850}])"),
                               "end before the last possible lead-out"},
                      BadState{"trackOfMaximalSize", state(R"("tracks":[{"session":1,"start":100,"size":2147483647}])"),
                               "end before the last possible lead-out"},
                      BadState{"atipLeadOutPastTheTimeLine", state("", 404850), "ATIP last lead-out must lie on the disc"},
                      BadState{"atipLeadOutAtTheTop", state("", 2147483647), "ATIP last lead-out must lie on the disc"},
                      BadState{"atipLeadInBeforeMinute90", state("", 359849, -45151), "ATIP lead-in must lie in the lead-in"},
                      BadState{"sessionLeadOutAtTheTop",
                               state(R"("tracks":[{"session":1,"start":0,"size":400}],"sessions":[{"first_track":1,)"
                                     R"("last_track":1,"lead_in":-11634,"lead_out":2147483547,"multi_session":3}])"),
                               "session lead-in and lead-out must lie on the disc"},
                      BadState{"openTrackAtTheTop", state(R"("open_track":{"start":2147483600,"recorded":40})"),
                               "open track must follow the tracks and end before"},
                      BadState{"openTrackPastAtipLeadOut", state(R"("open_track":{"start":0,"recorded":359850})"),
                               "open track must follow the tracks and end before"},
                      BadState{"trackOfSessionZero", state(R"("tracks":[{"session":0,"start":0,"size":400}])"),
                               "track sessions must ascend"},
                      // Tracks and sessions that disagree: every answer about a disc's contents
                      // reads its sessions and the tracks they list.
                      BadState{"dvdWithATrackAndNoSession",
                               state(R"("kind":"dvd","finalized":true,"tracks":[{"session":1,"start":0,"size":400}])"),
                               "tracks[0] is in no closed session"},
                      BadState{"finalizedWithATrackAndNoSession",
                               state(R"("finalized":true,"tracks":[{"session":1,"start":0,"size":400}])"),
                               "tracks[0] is in no closed session"},
                      BadState{"finalizedWithNothing", state(R"("finalized":true)"),
                               "sessions is empty, but a finalized or pressed disc"},
                      BadState{"trackPastItsSession",
                               state(R"("tracks":[{"session":1,"start":0,"size":400},{"session":1,"start":12000,)"
                                     R"("size":400}],"sessions":[{"first_track":1,"last_track":1,"lead_in":-11634,)"
                                     R"("lead_out":400,"multi_session":3}])"),
                               "tracks[1] is in no closed session of sessions"},
                      BadState{"sessionListingAnEarlierSessionsTrack",
                               state(R"("tracks":[{"session":1,"start":0,"size":400},{"session":1,"start":12000,)"
                                     R"("size":400}],"sessions":[{"first_track":1,"last_track":1,"lead_in":-11634,)"
                                     R"("lead_out":400,"multi_session":3},{"first_track":2,"last_track":2,)"
                                     R"("lead_in":7150,"lead_out":12400,"multi_session":3}])"),
                               "tracks[1].session must be 2"},
                      BadState{"sessionSkippingATrack",
                               state(R"("tracks":[{"session":1,"start":0,"size":400},{"session":2,"start":12000,)"
                                     R"("size":400}],"sessions":[{"first_track":2,"last_track":2,"lead_in":-11634,)"
                                     R"("lead_out":12400,"multi_session":3}])"),
                               "sessions[0] must list the tracks after the previous session's"},
                      BadState{"emptyDriveWithTracks",
                               R"({"format":1,"kind":"none","atip":{"lead_in":-11634,"last_lead_out":359849},)"
                               R"("tray":"closed","finalized":false,"sessions":[],)"
                               R"("tracks":[{"session":1,"start":0,"size":400}]})",
                               "an empty drive holds no tracks"}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest disc the records allow loads, and what is derived from it stays on the disc.
TEST_F(PersistenceTest, ATrackEndingAtTheLastLeadOutLoads) {
    make();
    drive.reset();
    // The track's 359849 blocks include two of run-out, which leaves 359847 blocks of data.
    // Resizing gives the file that length without writing the data.
    std::filesystem::resize_file(path, int64_t(359847) * 2048);
    // Ends exactly at the last lead-out, 0 + 359849, which is allowed; one block more is refused
    // in the bad cases.
    writeFile(path + ".json", state(R"("tracks":[{"session":1,"start":0,"size":359849}])"));
    open();
    EXPECT_EQ(trackInfo(1, 1).be32(24), 359849u);
    Answer next = trackInfo(1, 2);
    ASSERT_TRUE(next.good());
    EXPECT_EQ(next.be32(8), 359849u + 150);   // the invisible track lies past the lead-out: no room left
    // The free blocks must stop at zero: the start lies 150 past the lead-out, and a negative
    // count would read as a huge unsigned one.
    EXPECT_EQ(next.be32(16), 0u);
    EXPECT_EQ(write(359849 + 150, 1).sense(), (SenseCode{5, 0x21, 0x00}));
}

TEST_F(PersistenceTest, MissingFilesAreNamed) {
    make();
    drive.reset();
    // Only the data file goes, so the state still loads and the error must name the data file.
    std::filesystem::remove(path);
    EXPECT_NE(loadError().find("disc data file " + path), std::string::npos);
    std::filesystem::remove(path + ".json");
    try {
        open();
        // Reached only if open() throws nothing, which would otherwise let the test pass
        // unnoticed.
        FAIL();
    } catch (const Failure& e) {
        EXPECT_EQ(e.number(), kFileNotFound);
        EXPECT_NE(e.description().find(path + ".json"), std::string::npos);
    }
}

TEST_F(PersistenceTest, CreateRefusesImpossibleDiscs) {
    DiscSpec spec;
    spec.minutes = 63;
    EXPECT_THROW(createDisc(path, spec), Failure);
    // Back to an accepted length, so that the lead-in is the only reason left to refuse.
    spec.minutes = 80;
    // A lead-in start lies at minute 90 or later, as 97:26:66 does for address -11634; 79:00:00
    // belongs to the program area.
    spec.leadIn = Msf{79, 0, 0};
    EXPECT_THROW(createDisc(path, spec), Failure);
    DiscSpec rom;
    rom.kind = MediumKind::CdRom;
    // A pressed disc cannot be burned later, so it is refused without a content image, and below
    // also with an image that does not exist.
    EXPECT_THROW(createDisc(path, rom), Failure);
    rom.contentImage = file("missing.iso");
    EXPECT_THROW(createDisc(path, rom), Failure);
}

}  // namespace
}  // namespace velmora::sim::test
