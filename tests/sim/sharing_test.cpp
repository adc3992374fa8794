// One disc, many recorders: every recorder holding a disc (in this process or another)
// sees the state the last command left, and none writes back a copy that is out of date.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "sim/disc_lock.h"
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::test {
namespace {

class SharingTest : public SimTest {
protected:
    // Runs `commands` on `other` as if it were the fixture's drive.
    template <class F>
    auto on(std::unique_ptr<Drive>& other, F commands) {
        std::swap(drive, other);
        auto result = commands();
        std::swap(drive, other);
        return result;
    }
    std::unique_ptr<Drive> second() {
        RecorderOptions options;
        options.clock = &clock;
        return openDrive(path, options);
    }
    void burn(int32_t start, int32_t blocks, uint8_t fill) {
        ASSERT_TRUE(setWriteMode(true).good());
        writeTrack(start, blocks, fill);
        ASSERT_TRUE(sync().good());
        ASSERT_TRUE(closeSession().good());
    }
};

TEST_F(SharingTest, AnIdleHolderLeavesAnotherRecordersBurnAlone) {
    make();
    std::unique_ptr<Drive> holder = second();
    // The holder ejects and loads the disc, then keeps it open while another recorder burns.
    ASSERT_TRUE(on(holder, [&] { return run({0x1B, 0, 0, 0, 0x02, 0}); }).good());
    EXPECT_EQ(tur().sense(), (SenseCode{2, 0x3A, 0x02}));       // one tray for both
    ASSERT_TRUE(on(holder, [&] { return run({0x1B, 0, 0, 0, 0x03, 0}); }).good());
    EXPECT_EQ(tur().sense(), (SenseCode{6, 0x28, 0x00}));       // the disc came back in
    EXPECT_EQ(on(holder, [&] { return tur(); }).sense(), (SenseCode{6, 0x28, 0x00}));
    burn(0, 400, 0x31);
    // The holder sees the session at once, and going away it writes nothing back.
    EXPECT_EQ(on(holder, [&] { return trackInfo(1, 0xFF); }).be32(12), 402u + 11400);
    holder.reset();
    drive.reset();
    DiscState s = loadDiscState(path);
    ASSERT_EQ(s.closedSessions(), 1);
    EXPECT_EQ(s.nextWritableAddress(), 402 + 11400);
}

// The tray's lock is the drive's: a recorder of another burn cannot eject a disc that one locked,
// until it unlocks or its process is gone (as a drive unlocks when its last opener closes it).
TEST_F(SharingTest, ALockHoldsForEveryRecorderWhileItsProcessRuns) {
    make();
    std::unique_ptr<Drive> other = second();
    const std::vector<uint8_t> prevent = {0x1E, 0, 0, 0, 0x01, 0}, allow = {0x1E, 0, 0, 0, 0x00, 0};
    const std::vector<uint8_t> eject = {0x1B, 0, 0, 0, 0x02, 0}, load = {0x1B, 0, 0, 0, 0x03, 0};
    ASSERT_TRUE(run(prevent).good());
    EXPECT_EQ(on(other, [&] { return run(eject); }).sense(), (SenseCode{5, 0x53, 0x02}));
    ASSERT_TRUE(run(allow).good());
    EXPECT_TRUE(on(other, [&] { return run(eject); }).good());
    ASSERT_TRUE(on(other, [&] { return run(load); }).good());

    // A lock of a process that has ended holds no more.
    other.reset();
    drive.reset();
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    DiscState s = loadDiscState(path);
    s.lockedBy = int32_t(child);
    saveDiscState(path, s);
    drive = second();
    EXPECT_FALSE(drive->locked());
    EXPECT_TRUE(run(eject).good());
}

TEST_F(SharingTest, ALongLivedRecorderBurnsAtTheAddressOthersLeft) {
    make();
    std::unique_ptr<Drive> peer = second();
    on(peer, [&] { return burn(0, 300, 0x01), 0; });
    burn(302 + 11400, 300, 0x02);
    // The peer's second burn starts where the last one ended, not where its own did.
    int32_t nwa = int32_t(on(peer, [&] { return trackInfo(1, 0xFF); }).be32(12));
    EXPECT_EQ(nwa, 302 + 11400 + 302 + 6900);
    on(peer, [&] { return burn(nwa, 300, 0x03), 0; });
    EXPECT_EQ(read(0, 1).data[0], 0x01);
    EXPECT_EQ(read(302 + 11400, 1).data[0], 0x02);
    EXPECT_EQ(read(nwa, 1).data[0], 0x03);
    EXPECT_EQ(discInfo().data[4], 4);   // sessions: three closed and the empty one
}

TEST_F(SharingTest, WhileOneWritesTheOthersReadTheDiscAsSavedAndWait) {
    make();
    std::unique_ptr<Drive> other = second();
    setWriteMode(true);
    writeTrack(0, 100);
    EXPECT_TRUE(discBeingWritten(path));
    on(other, [&] {
        EXPECT_TRUE(tur().good());
        EXPECT_EQ(discInfo().data[2] & 0x03, 1);   // a track being written, as saved when it opened
        EXPECT_EQ(setWriteMode(true).outcome.status, 0);
        EXPECT_EQ(write(0, 20).sense(), (SenseCode{2, 0x04, 0x08}));
        EXPECT_EQ(run({0x1B, 0, 0, 0, 0x02, 0}).sense(), (SenseCode{2, 0x04, 0x08}));   // no eject either
        EXPECT_EQ(closeSession().sense(), (SenseCode{2, 0x04, 0x08}));
        return 0;
    });
    writeTrack(100, 200);
    ASSERT_TRUE(sync().good());
    EXPECT_FALSE(discBeingWritten(path));
    EXPECT_EQ(on(other, [&] { return trackInfo(1, 1); }).be32(24), 302u);
    EXPECT_TRUE(on(other, [&] { return closeSession(); }).good());
    EXPECT_EQ(discInfo().data[2] & 0x03, 1);   // appendable: the other recorder closed it
}

// What others may still change while one recorder writes (the tray's lock) outlasts the writer's
// close, which stores the disc from its own copy.
TEST_F(SharingTest, ATrayLockTakenWhileAnotherWritesOutlastsItsTrack) {
    make();
    std::unique_ptr<Drive> other = second();
    setWriteMode(true);
    writeTrack(0, 100);
    ASSERT_TRUE(on(other, [&] { return run({0x1E, 0, 0, 0, 0x01, 0}); }).good());
    writeTrack(100, 200);
    ASSERT_TRUE(sync().good());
    EXPECT_EQ(loadDiscState(path).lockedBy, int32_t(::getpid()));
    EXPECT_EQ(run({0x1B, 0, 0, 0, 0x02, 0}).sense(), (SenseCode{5, 0x53, 0x02}));
    EXPECT_EQ(on(other, [&] { return trackInfo(1, 1); }).be32(24), 302u);   // and the track is there
}

// A track's first WRITE that cannot be stored opens no track, and leaves the disc to the others.
TEST_F(SharingTest, AFirstWriteThatFailsHoldsNoTrackForItsRecorder) {
    make();
    std::unique_ptr<Drive> other = second();
    const std::string state = path + ".json", aside = file("aside.json");
    std::filesystem::rename(state, aside);
    std::filesystem::create_symlink(aside, state);   // the state cannot be replaced now
    setWriteMode(true);
    EXPECT_EQ(write(0, 20).sense(), (SenseCode{3, 0x0C, 0x00}));
    EXPECT_FALSE(discBeingWritten(path));
    std::filesystem::remove(state);
    std::filesystem::rename(aside, state);
    on(other, [&] { return burn(0, 300, 0x07), 0; });
    EXPECT_EQ(read(0, 1).data[0], 0x07);
}

TEST_F(SharingTest, AReplacedDiscIsANewMedium) {
    make();
    burn(0, 300, 0x44);
    DiscSpec rewritable;
    rewritable.kind = MediumKind::CdRw;
    createDisc(path, rewritable);
    EXPECT_EQ(tur().sense(), (SenseCode{6, 0x28, 0x00}));
    EXPECT_TRUE(tur().good());
    EXPECT_EQ(discInfo().data[2] & 0x03, 0);
    EXPECT_EQ(read(0, 1).sense(), (SenseCode{5, 0x64, 0x00}));   // nothing of the old disc reads
}

// Recorders on threads race for one disc; each burns one track when the disc lets it.
// Every track ends up on the disc where its recorder began it, alone and with its own data,
// and the disc's records agree.
TEST_F(SharingTest, ManyRecordersBurnInTurnsAndNothingIsLost) {
    make();
    drive.reset();
    constexpr int kRecorders = 6;
    std::atomic<int> done{0};
    std::vector<uint32_t> startOf(kRecorders + 1);   // where each recorder's first WRITE went
    std::vector<std::thread> threads;
    for (int id = 1; id <= kRecorders; ++id)
        threads.emplace_back([&, id] {
            std::unique_ptr<Drive> d = openDrive(path);   // the real clock; unpaced
            auto exec = [&](std::vector<uint8_t> cdb, DataDirection dir, std::vector<uint8_t> data) {
                ScsiOutcome o = d->execute(cdb, dir, data, 10000);
                return std::make_pair(o, data);
            };
            for (int attempt = 0; attempt < 10000; ++attempt) {
                std::vector<uint8_t> select = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0};
                exec(select, DataDirection::ToDevice, writePage(0x41, 0xC4, 0x08));
                auto [info, answer] = exec({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}, DataDirection::ToHost,
                                           std::vector<uint8_t>(36));
                if (info.status != 0) continue;
                uint32_t nwa = bytes::getBe32(&answer[12]);
                bool written = true;
                for (uint32_t at = 0; at < 300 && written; at += 20) {
                    std::vector<uint8_t> cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 20, 0};
                    bytes::putBe32(&cdb[2], nwa + at);
                    written = exec(cdb, DataDirection::ToDevice, std::vector<uint8_t>(20 * 2048, uint8_t(id)))
                                  .first.status == 0;
                    if (!written && at > 0) {
                        ADD_FAILURE() << "recorder " << id << " lost its track at " << nwa + at;
                        return;
                    }
                }
                if (!written) continue;   // another recorder got there first: ask again
                startOf[size_t(id)] = nwa;
                if (exec({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, {}).first.status != 0) {
                    ADD_FAILURE() << "recorder " << id << " could not close its track";
                    return;
                }
                while (exec({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, {}).first.status != 0)
                    std::this_thread::yield();   // a track of another recorder is open in this session
                ++done;
                return;
            }
        });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(done, kRecorders);
    open();
    DiscState s = loadDiscState(path);
    EXPECT_EQ(s.tracks.size(), size_t(kRecorders));
    EXPECT_FALSE(s.openTrack.has_value());
    for (int id = 1; id <= kRecorders; ++id) {
        auto track = std::find_if(s.tracks.begin(), s.tracks.end(),
                                  [&](const TrackRecord& t) { return t.start == int32_t(startOf[size_t(id)]); });
        ASSERT_NE(track, s.tracks.end()) << "recorder " << id << " began a track at " << startOf[size_t(id)];
        EXPECT_EQ(track->size, 302) << "recorder " << id << "'s track holds another's blocks";
        Answer blocks = read(track->start, 300);
        ASSERT_TRUE(blocks.good());
        EXPECT_EQ(std::count(blocks.data.begin(), blocks.data.end(), uint8_t(id)), 300 * 2048) << "recorder " << id;
    }
}

}  // namespace
}  // namespace velmora::sim::test
