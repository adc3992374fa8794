// The control's KeepEarlierSessions on a simulated recorder: off, a new session
// lists its own files only; on, the earlier ones too; and a session a stopped
// burn closed, whose directory lists files it never recorded, is repaired by
// the next: those files are left out and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/control/machine.h"
#include "tests/support/disc_reader.h"

namespace velmora::testing {
namespace {

class KeepEarlierSessions : public Machine {
protected:
    void burn(bool keep) {
        control_->KeepEarlierSessions(keep);
        control_->Burn("E", 1764);
        ASSERT_TRUE(loop_.runUntil([&] { return control_->burnState() == control::BurnState::Idle; }));
    }
    // The names the disc's session at `start` lists, as libarchive reads them.
    std::vector<std::string> namesAt(int64_t start) {
        std::string problem;
        const std::optional<ReadTree> read = readSession((dir_->path() / "disc1").string(), start, NameSet::Primary, problem);
        EXPECT_TRUE(read) << problem;
        std::vector<std::string> names;
        if (read)
            for (const auto& [path, content] : read->files) names.push_back(path);
        return names;
    }
};

TEST_F(KeepEarlierSessions, AStoppedBurnsLostFilesAreLeftOutAndNamedByTheNextSession) {
    struct StoppingSink : RecordingSink {
        control::cVelmora* control = nullptr;
        void BurnProgress(int16_t n) override {
            RecordingSink::BurnProgress(n);
            if (n >= 40 && n < 100) control->Cancel();
        }
    } stopping;
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    control_->EjectAfterWrite(false);
    stopping.control = control_.get();
    control_->setEventSink(&stopping);
    ASSERT_TRUE(control_->FileAdd(localFile("first.mp3", 200000)));
    ASSERT_TRUE(control_->FileAdd(localFile("big.mp3", 9 * 1024 * 1024)));
    ASSERT_TRUE(control_->FileAdd(localFile("last.mp3", 200000)));
    burn(false);
    const control::BurnReport stopped = control_->lastBurnReport();
    ASSERT_TRUE(stopped.stopped);
    ASSERT_EQ(2u, stopped.unsentFiles.size());
    control_->setEventSink(&sink_);

    for (const char* name : {"first.mp3", "big.mp3", "last.mp3"}) {
        EXPECT_TRUE(control_->FileRemove(std::string("\\") + name)) << name;
    }
    ASSERT_TRUE(control_->FileAdd(localFile("new.mp3", 1000)));
    burn(true);
    const control::BurnReport repaired = control_->lastBurnReport();
    ASSERT_TRUE(repaired.succeeded()) << repaired.problem;
    EXPECT_TRUE(repaired.plan.importedEarlier);
    EXPECT_EQ(1, repaired.plan.keptFiles);
    ASSERT_EQ(2u, repaired.plan.leftOutFiles.size());
    EXPECT_EQ(0u, repaired.plan.leftOutFiles[0].find("\\big.mp3: its data at blocks ")) << repaired.plan.leftOutFiles[0];
    EXPECT_NE(std::string::npos, repaired.plan.leftOutFiles[0].find("beyond what its track recorded"));
    EXPECT_EQ(0u, repaired.plan.leftOutFiles[1].find("\\last.mp3: ")) << repaired.plan.leftOutFiles[1];
    EXPECT_EQ((std::vector<std::string>{"first.mp3", "new.mp3"}), namesAt(repaired.startBlock));
    // The control's list is its own again: the earlier files were the burn's alone.
    EXPECT_EQ(1, control_->FilesCount());

    // Off again: the next session holds its own file alone.
    burn(false);
    ASSERT_TRUE(control_->lastBurnReport().succeeded());
    EXPECT_FALSE(control_->lastBurnReport().plan.importedEarlier);
    EXPECT_EQ(std::vector<std::string>{"new.mp3"}, namesAt(control_->lastBurnReport().startBlock));
}

}  // namespace
}  // namespace velmora::testing
