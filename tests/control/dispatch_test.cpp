// The automation interface by dispatch id: the published ids, a walk over
// every entry of the table, the checks of a call, and the values it carries.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/failure.h"
#include "control/collection.h"
#include "control/dispatch.h"
#include "tests/control/machine.h"
#include "writer/data_writer.h"

namespace control = velmora::control;
using control::MemberKind;
using control::Variant;
using control::VarType;
using velmora::Failure;
using velmora::testing::Event;
using velmora::testing::Machine;
using velmora::testing::RecordingSink;

namespace {

using Dispatch = Machine;

// Gives 0 when nothing was raised, so a call that wrongly succeeds shows up as 0 against the
// expected number. An exception of another type is not caught and fails the test.
int failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& f) {
        return f.number();
    }
    return 0;
}

// A value of the declared type; collections come from `pool`.
Variant sample(VarType type, std::vector<std::unique_ptr<control::VariantCollection>>& pool) {
    // The values suit the members they are passed to: E is the drive attached by the test, and 1
    // is the first index of the one-based lists. A collection is passed by reference and filled by
    // the call, so the pool must outlive the arguments; its unique_ptrs keep each address fixed
    // while the vector grows.
    switch (type) {
    case VarType::Boolean: return Variant(true);
    case VarType::Integer: return Variant(int16_t(42));
    case VarType::Long: return Variant(int32_t(1));
    case VarType::String: return Variant("E");
    case VarType::Collection: return Variant(*pool.emplace_back(std::make_unique<control::VariantCollection>()));
    default: return Variant();
    }
}

}  // namespace

TEST(DispatchTable, PublishedIdsInSlotOrder) {
    struct Published {
        int32_t dispid;
        const char* member;
        MemberKind kind;
        int32_t args;
    };
    const MemberKind put = MemberKind::PropertyPut, method = MemberKind::Method, event = MemberKind::Event;
    const std::vector<Published> expected = {
        {0x68030004, "EjectAfterWrite", put, 1}, {0x68030003, "VolumeID", put, 1},
        {0x68030002, "SystemID", put, 1},        {0x68030001, "AppID", put, 1},
        {0x68030000, "PublisherID", put, 1},     {0x60030008, "Init", method, 0},
        {0x60030009, "DeInit", method, 0},       {0x6003000A, "FileRemove", method, 1},
        {0x6003000B, "FileAdd", method, 1},      {0x6003000C, "FilesGet", method, 0},
        {0x6003000D, "FilesCount", method, 0},   {0x6003000E, "Cancel", method, 0},
        {0x6003000F, "IsDriveReady", method, 1}, {0x60030010, "IsEmptyMedia", method, 1},
        {0x60030011, "IsCDRWriter", method, 1},  {0x60030012, "DiskSize", method, 1},
        {0x60030013, "DiskCapacity", method, 1}, {0x60030014, "GetSpeeds", method, 2},
        {0x60030015, "GetSpeedsX", method, 1},   {0x60030016, "GetSpeedsXVal", method, 1},
        {0x60030017, "GetCdsX", method, 0},      {0x60030018, "GetCdsXVal", method, 1},
        {0x60030019, "GetCds", method, 1},       {0x6003001B, "IsDriveOpened", method, 1},
        {0x6003001C, "CloseDrive", method, 1},   {0x6003001D, "Burn", method, 2},
        {0x60030020, "OpenDrive", method, 1},
        // Appended beyond the specified members: the recovery of a disc left open.
        {0x60030021, "CloseSession", method, 2}, {0x60030022, "LastBurnProblem", method, 0},
        // Appended: why FileAdd refused a file, the name settings.
        {0x60030023, "LastFileProblem", method, 0}, {0x68030024, "Joliet", put, 1}, {0x68030025, "PlayerSafe", put, 1},
        {0x60030026, "Busy", method, 0},
        {0x68030027, "KeepEarlierSessions", put, 1}, {0x60030028, "FolderAdd", method, 2},
        {0x60030029, "FileAddAt", method, 2},
        // Appended: blanking a CD-RW.
        {0x6003002A, "Blank", method, 2},
        {1, "ClosingSession", event, 0},
        {2, "Finished", event, 0},               {3, "StartBurning", event, 0},
        {4, "BurnProgress", event, 1},           {5, "Error", event, 2},
    };
    const auto table = control::dispatchTable();
    ASSERT_EQ(expected.size(), table.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].member);
        EXPECT_EQ(expected[i].dispid, table[i].dispid);
        EXPECT_STREQ(expected[i].member, table[i].member);
        EXPECT_EQ(expected[i].kind, table[i].kind);
        EXPECT_EQ(expected[i].args, table[i].argCount);
        EXPECT_EQ(expected[i].kind == event, table[i].iface == control::Interface::Events);
        EXPECT_EQ(&table[i], control::findDispatch(table[i].dispid));
    }
    EXPECT_EQ(VarType::Collection, control::findDispatch(0x60030014)->args[1].type);
    EXPECT_TRUE(control::findDispatch(0x60030014)->args[1].byRef);
    EXPECT_TRUE(control::findDispatch(0x60030019)->args[0].byRef);
}

TEST_F(Dispatch, EveryMemberRunsThroughTheTable) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());  // the properties need the builder and the writer
    std::vector<std::unique_ptr<control::VariantCollection>> pool;
    for (const control::DispatchEntry& entry : control::dispatchTable()) {
        if (entry.iface != control::Interface::Control) continue;
        SCOPED_TRACE(entry.member);
        std::vector<Variant> args;
        for (int32_t i = 0; i < entry.argCount; ++i) args.push_back(sample(entry.args[size_t(i)].type, pool));
        const Variant result = control_->Invoke(entry.dispid, args);
        // Burn and Cancel answer an empty Variant.
        EXPECT_EQ(entry.result == VarType::Variant ? VarType::Empty : entry.result, result.type());
    }
    EXPECT_GT(pool[0]->Count(), 0) << "GetSpeeds through the table filled the collection it was given";
    EXPECT_EQ(1, pool[1]->Count()) << "so did GetCds";
    // Burn armed the timer: the Blank after it is refused, the one event of the run.
    const std::vector<Event> events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("Error", events[0].name);
    EXPECT_EQ(velmora::kCannotPerform, events[0].number);
}

TEST_F(Dispatch, EveryEventReachesTheSink) {
    RecordingSink sink;
    for (const control::DispatchEntry& entry : control::dispatchTable()) {
        if (entry.iface != control::Interface::Events) continue;
        std::vector<Variant> args;
        // The number is passed as a Long although BurnProgress takes a 16-bit value, so the call
        // converts it on the way to the sink.
        if (entry.argCount >= 1) args.push_back(Variant(int32_t(42)));
        if (entry.argCount == 2) args.push_back(Variant("FunInit:text"));
        control::raiseEvent(sink, entry.dispid, args);
        ASSERT_FALSE(sink.events.empty());
        EXPECT_EQ(entry.member, sink.events.back().name);
    }
    // The sink recorded the events in table order: ClosingSession, Finished and StartBurning are 0
    // to 2, BurnProgress is 3 and Error is 4.
    EXPECT_EQ((Event{"BurnProgress", 42, ""}), sink.events[3]);
    EXPECT_EQ((Event{"Error", 42, "FunInit:text"}), sink.events[4]);
}

TEST_F(Dispatch, CallsAreChecked) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    control::VariantCollection speeds;
    RecordingSink sink;
    struct Case {
        const char* what;
        int32_t dispid;
        std::vector<Variant> args;
        int failure;
    };
    // Each row breaks one rule. The event row has the right number and types of arguments, so only
    // its being an event can refuse it. 99999999999 is a well-formed number beyond the Long limit
    // of 2147483647, hence an overflow and not a type mismatch as for "first".
    const std::vector<Case> cases = {
        {"no such id", 0x60030001, {}, velmora::kNoSuchMember},
        {"an event is not a member", control::kDispError, {Variant(int32_t(1)), Variant("x")}, velmora::kNoSuchMember},
        {"too few", 0x60030014, {Variant("E")}, velmora::kWrongArgCount},
        {"too many", 0x60030017, {Variant("E")}, velmora::kWrongArgCount},
        {"collection for a string", 0x6003000B, {Variant(speeds)}, velmora::kTypeMismatch},
        {"string for a collection", 0x60030014, {Variant("E"), Variant("E")}, velmora::kTypeMismatch},
        {"text for a number", 0x60030016, {Variant("first")}, velmora::kTypeMismatch},
        {"number beyond Long", 0x60030016, {Variant("99999999999")}, velmora::kOverflow},
    };
    for (Case c : cases)
        EXPECT_EQ(c.failure, failureOf([&] { control_->Invoke(c.dispid, c.args); })) << c.what;
    // The reverse of the event row above: 0x60030017 is GetCdsX, a method, and cannot be raised.
    EXPECT_EQ(velmora::kNoSuchMember, failureOf([&] { control::raiseEvent(sink, 0x60030017, {}); }));
    // 70000 fits a Long but not the 16-bit argument of BurnProgress, whose limit is 32767.
    EXPECT_EQ(velmora::kOverflow, failureOf([&] {
                  control::raiseEvent(sink, control::kDispBurnProgress, std::vector<Variant>{Variant(int32_t(70000))});
              }));
    // Both calls were refused before anything reached the sink.
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(Dispatch, ArgumentsConvertAsAutomationDoes) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    std::vector<Variant> args{Variant(int32_t(1))};
    // Fills the list that GetSpeedsXVal (0x60030016) reads below; without this call index 1 would
    // have no speed to name.
    control_->GetSpeedsX("E");
    // A Long index given as text or as an Integer.
    const int32_t first = control_->Invoke(0x60030016, args).asLong();
    // Blanks around a number in text are ignored.
    args = {Variant(" 1 ")};
    EXPECT_EQ(first, control_->Invoke(0x60030016, args).asLong());
    args = {Variant(int16_t(1))};
    EXPECT_EQ(first, control_->Invoke(0x60030016, args).asLong());
    // A Boolean result reads as -1 in its numeric form.
    args = {Variant("E")};
    const Variant writer = control_->Invoke(0x60030011, args);
    EXPECT_EQ(VarType::Boolean, writer.type());
    // True is -1 in automation, all bits set, and not the 1 of C++.
    EXPECT_EQ(-1, writer.asLong());
    // A Boolean argument from a number.
    args = {Variant(int32_t(0))};
    // 0x68030004 is EjectAfterWrite, whose effect can be read back from the writer.
    control_->Invoke(0x68030004, args);
    EXPECT_FALSE(control_->dataWriter()->EjectAfterWrite());
}

TEST(Variants, Conversions) {
    EXPECT_EQ(-1, Variant(true).asLong());
    EXPECT_EQ(0, Variant(false).asInteger());
    EXPECT_EQ("True", Variant(true).asString());
    EXPECT_EQ("-12", Variant(int16_t(-12)).asString());
    // Text becomes a Boolean by the word, here in small letters, or by a number as in the next
    // line. Any other word, such as "yes" below, is a type mismatch.
    EXPECT_TRUE(Variant("true").asBoolean());
    EXPECT_FALSE(Variant("0").asBoolean());
    EXPECT_TRUE(Variant(int32_t(7)).asBoolean());
    // A Variant without a value reads as 0 or as empty text. A string that is empty is something
    // else: as a number it is a type mismatch, as checked below.
    EXPECT_EQ(0, Variant().asLong());
    EXPECT_EQ("", Variant().asString());
    // 32767 is the largest Integer, and a plus sign is accepted; 32768 in the next line is the
    // first value to overflow.
    EXPECT_EQ(32767, Variant("+32767").asInteger());
    EXPECT_EQ(velmora::kOverflow, failureOf([] { Variant("32768").asInteger(); }));
    EXPECT_EQ(velmora::kOverflow, failureOf([] { Variant(int32_t(-40000)).asInteger(); }));
    // Exponent notation is not taken as a whole number, even where its value would be one.
    EXPECT_EQ(velmora::kTypeMismatch, failureOf([] { Variant("1e3").asLong(); }));
    EXPECT_EQ(velmora::kTypeMismatch, failureOf([] { Variant("").asLong(); }));
    EXPECT_EQ(velmora::kTypeMismatch, failureOf([] { Variant("yes").asBoolean(); }));
    EXPECT_EQ(velmora::kTypeMismatch, failureOf([] { Variant(std::vector<std::string>{"a"}).asString(); }));
    EXPECT_EQ(velmora::kTypeMismatch, failureOf([] { Variant(int32_t(1)).asStrings(); }));
    EXPECT_EQ(velmora::kTypeMismatch, failureOf([] { Variant("x").asCollection(); }));
}
