// The control's FolderAdd and FileAddAt: a folder tree and a file placed in
// folders of the disc that are made on the way, burnt and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/control/machine.h"
#include "tests/support/disc_reader.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class DiscPlaces : public Machine {};

TEST_F(DiscPlaces, AFolderTreeAndAFileGoWhereTheHostSays) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    control_->EjectAfterWrite(false);
    const std::string song = localFile("in/Live/song.mp3", 3000);
    localFile("in/Live/Encore/last.mp3", 2000);
    std::ofstream(dir_->path() / "in" / "Live" / ".hidden") << "h";
    ASSERT_TRUE(control_->FolderAdd((dir_->path() / "in" / "Live").string(), "\\Concerts\\2026\\"));
    ASSERT_EQ(1u, control_->FolderSkipped().size());
    EXPECT_EQ((dir_->path() / "in" / "Live" / ".hidden").string(), control_->FolderSkipped().front().localPath);
    ASSERT_TRUE(control_->FileAddAt(song, "\\Best Of\\"));
    EXPECT_FALSE(control_->FileAddAt(song, "\\Best Of\\")) << "the place is taken";
    EXPECT_FALSE(control_->FolderAdd(song, "\\")) << "not a folder";
    EXPECT_FALSE(control_->FileAddAt(song, "\\a\\..\\")) << "no disc folder";
    ASSERT_TRUE(control_->FileAdd(localFile("root.mp3", 10)));
    control_->Burn("E", 1764);
    ASSERT_TRUE(loop_.runUntil([&] { return control_->burnState() == control::BurnState::Idle; }));
    ASSERT_TRUE(control_->lastBurnReport().succeeded()) << control_->lastBurnReport().problem;
    std::string problem;
    const std::optional<ReadTree> read = readSession((dir_->path() / "disc1").string(), 0, NameSet::Primary, problem);
    ASSERT_TRUE(read) << problem;
    std::vector<std::string> paths;
    for (const auto& [path, content] : read->files) paths.push_back(path);
    EXPECT_EQ((std::vector<std::string>{"Best Of/song.mp3", "Concerts/2026/Live/Encore/last.mp3",
                                        "Concerts/2026/Live/song.mp3", "root.mp3"}),
              paths);
}

}  // namespace
}  // namespace velmora::testing
