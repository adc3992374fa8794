// The control as a component: Init and the drive start, the write-only
// properties, the file list of the disc's root directory and the fixed size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "tests/control/machine.h"
#include "transport/cdrom.h"
#include "writer/data_writer.h"

namespace control = velmora::control;
using velmora::Failure;
using velmora::testing::Event;
using velmora::testing::Machine;
using velmora::testing::failureNumberOf;

namespace {

using ControlInit = Machine;
using FileList = Machine;
using ControlObject = Machine;

// A host that cannot unload the control.
class StubbornHost : public control::EventLoopHost {
public:
    using EventLoopHost::EventLoopHost;
    // The text raised here must come back in the second event of the test below, behind the prefix
    // FunInit.
    void requestUnload() override { velmora::raise(velmora::kInvalidArgument, "host", "this host cannot unload controls"); }
};

}  // namespace

TEST_F(ControlInit, WithoutAnyDriveReportsThePassThroughTestThroughItsHandler) {
    // Init does not throw: its handler turns the failure into an Error event and returns the same
    // number.
    const int32_t result = control_->Init();
    const std::vector<Event> events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("Error", events[0].name);
    EXPECT_EQ(velmora::kInvalidArgument, events[0].number);
    // rfind with position 0 looks at the start of the text only, so this tests the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(0u, events[0].text.rfind("FunInit:no CD/DVD drive found", 0)) << events[0].text;
    EXPECT_EQ(events[0].number, result);
    // Having no drive at all is not a reason to unload; the next test shows the case that is, a
    // drive present but no interface that works.
    EXPECT_FALSE(host_.unloadRequested());
}

TEST_F(ControlInit, DrivesWhereNoInterfaceWorksAskTheHostToUnload) {
    attachBroken('D');
    // The result is 0 although an Error event is raised: this outcome is announced by Init itself
    // and does not pass through its handler.
    EXPECT_EQ(0, control_->Init());
    EXPECT_EQ((std::vector<Event>{{"Error", velmora::kNoInterfaces, "No interfaces found."}}), takeEvents());
    EXPECT_TRUE(host_.unloadRequested());
}

TEST_F(ControlInit, AFailedUnloadRequestGoesThroughTheInitHandler) {
    attachBroken('D');
    StubbornHost host(loop_);
    // A control of its own on the stubborn host, with the fixture's sink so that takeEvents sees
    // its events. It is declared after the host and therefore destroyed before it.
    control::cVelmora ctl(host, clock_);
    ctl.setEventSink(&sink_);
    EXPECT_EQ(velmora::kInvalidArgument, ctl.Init());
    // The order matters: the report about the interfaces comes first, then the failure of the
    // unload request it led to.
    EXPECT_EQ((std::vector<Event>{{"Error", velmora::kNoInterfaces, "No interfaces found."},
                                  {"Error", velmora::kInvalidArgument, "FunInit:this host cannot unload controls"}}),
              takeEvents());
}

TEST_F(ControlInit, WithARecorderStartsPassThroughQuietly) {
    attachWriter('E');
    EXPECT_EQ(0, control_->Init());
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(host_.unloadRequested());
    EXPECT_EQ(velmora::transport::kInterfacePassThrough, velmora::transport::sharedCDROM().CurrentInterface());
    ASSERT_NE(nullptr, control_->imageBuilder());
    ASSERT_NE(nullptr, control_->dataWriter());
    EXPECT_EQ(0, control_->FilesCount());
}

TEST_F(ControlObject, MembersWithoutHandlerFailBeforeInit) {
    // These members need the builder or the writer that Init creates. They let the failure reach
    // the caller and raise no Error event, which the last line of the test checks.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"EjectAfterWrite", [&] { control_->EjectAfterWrite(false); }},
        {"VolumeID", [&] { control_->VolumeID("DISC"); }},
        {"SystemID", [&] { control_->SystemID("SYS"); }},
        {"AppID", [&] { control_->AppID("APP"); }},
        {"PublisherID", [&] { control_->PublisherID("PUB"); }},
        {"FileRemove", [&] { control_->FileRemove("\\a.mp3"); }},
        {"FilesGet", [&] { control_->FilesGet(); }},
        {"FilesCount", [&] { control_->FilesCount(); }},
    };
    for (const auto& [member, call] : calls) EXPECT_EQ(velmora::kObjectNotSet, failureNumberOf(call)) << member;
    EXPECT_FALSE(control_->FileAdd(localFile("a.mp3")));  // caught: no failure, no event
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ControlObject, InitAgainReplacesBuilderAndWriter) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    control_->VolumeID("my_disc");
    control_->EjectAfterWrite(false);
    ASSERT_TRUE(control_->FileAdd(localFile("a.mp3")));
    // The builder stores the identifier in capitals. This check and the next also show that both
    // settings really differ from their initial values before the second Init.
    EXPECT_EQ("MY_DISC", control_->imageBuilder()->VolumeID());
    EXPECT_FALSE(control_->dataWriter()->EjectAfterWrite());

    ASSERT_EQ(0, control_->Init());
    // Nothing carries over from the first Init: identifiers, eject setting and file list start
    // afresh, so a host has to set them again after each Init.
    EXPECT_EQ("", control_->imageBuilder()->VolumeID());
    EXPECT_TRUE(control_->dataWriter()->EjectAfterWrite());
    EXPECT_EQ(0, control_->FilesCount());
}

TEST_F(ControlObject, KeepsItsSize) {
    // The first element names the pair type for the braced ones after it. The sizes include zero,
    // negative and extreme values; Resize must ignore them all.
    for (auto [w, h] : {std::pair{0, 0}, {100, 2000}, {-5, 512}, {512, 512}, {INT32_MAX, INT32_MIN}}) {
        control_->Resize(w, h);
        EXPECT_EQ(control::kFixedSize, control_->Width());
        EXPECT_EQ(control::kFixedSize, control_->Height());
    }
}

TEST_F(FileList, AddRemoveAndList) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    EXPECT_TRUE(control_->FilesGet().empty());
    EXPECT_EQ(0, control_->FilesCount());

    const std::string song = localFile("one/Song.mp3");
    EXPECT_TRUE(control_->FileAdd(song));
    EXPECT_TRUE(control_->FileAdd(localFile("b.wma")));
    EXPECT_FALSE(control_->FileAdd(song)) << "the same file again";
    EXPECT_FALSE(control_->FileAdd(localFile("two/Song.mp3"))) << "another file of the same name";
    EXPECT_FALSE(control_->FileAdd(localFile("two/song.mp3"))) << "names that differ only in case";
    EXPECT_FALSE(control_->FileAdd((dir_->path() / "missing.mp3").string()));
    EXPECT_FALSE(control_->FileAdd(""));
    EXPECT_EQ((std::vector<std::string>{"Song.mp3", "b.wma"}), control_->FilesGet());
    EXPECT_EQ(2, control_->FilesCount());

    EXPECT_FALSE(control_->FileRemove(song)) << "a local path names no file of the image";
    EXPECT_FALSE(control_->FileRemove("\\SONG.MP3"));
    EXPECT_EQ(2, control_->FilesCount());
    EXPECT_TRUE(control_->FileRemove("\\Song.mp3"));
    EXPECT_EQ(1, control_->FilesCount());
    EXPECT_FALSE(control_->FileRemove("\\Song.mp3"));
    EXPECT_TRUE(control_->FileAdd(localFile("two/song.mp3"))) << "the name is free again";
    EXPECT_EQ((std::vector<std::string>{"b.wma", "song.mp3"}), control_->FilesGet());
    EXPECT_TRUE(takeEvents().empty());
}
