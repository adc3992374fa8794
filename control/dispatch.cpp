/*
 * Turns a dispatch id and a run of variants into a typed C++ call, in both directions: a host's
 * call into the control, and an event out to a sink. One constant table ties each id to its
 * description and to a small function that unpacks the variants. invokeMember and raiseEvent take
 * the same path: entryFor finds the row through findDispatch, checks its interface and the
 * argument count, and returns it, and the row's function pointer is then called. Nothing here
 * changes at run time, so lookups need no set-up and no order of calls.
 */
#include "control/dispatch.h"

#include <cstdio>
#include <string>

#include "common/failure.h"
#include "control/collection.h"
#include "control/cvelmora.h"

namespace velmora::control {

namespace {

constexpr VarType tNone = VarType::Empty;
constexpr VarType tBool = VarType::Boolean;
constexpr VarType tInt = VarType::Integer;
constexpr VarType tLong = VarType::Long;
constexpr VarType tStr = VarType::String;
constexpr VarType tStrs = VarType::StringArray;
constexpr VarType tColl = VarType::Collection;
// Result type of the rows whose member already returns a Variant (Cancel, Burn, Blank); their
// functions pass it on as it is instead of wrapping a plain value.
constexpr VarType tAny = VarType::Variant;
using Args = std::span<Variant>;
using EventArgs = std::span<const Variant>;

// Fills the argument slots a member does not use. Its name is null, so code that walks ArgInfo
// entries has to stop at argCount rather than at the array's end.
constexpr ArgInfo kNoArg{nullptr, tNone, false};
constexpr std::array<ArgInfo, 2> none() { return {kNoArg, kNoArg}; }
// The single argument is always passed in here; a row whose only argument is in/out, such as
// GetCds, has to spell out its array itself.
constexpr std::array<ArgInfo, 2> one(const char* name, VarType type) { return {ArgInfo{name, type, false}, kNoArg}; }
constexpr std::array<ArgInfo, 2> two(const char* a, VarType ta, bool aByRef, const char* b, VarType tb, bool bByRef) {
    return {ArgInfo{a, ta, aByRef}, ArgInfo{b, tb, bByRef}};
}

constexpr Interface kCtl = Interface::Control;
constexpr Interface kEvt = Interface::Events;
constexpr MemberKind kPut = MemberKind::PropertyPut;
constexpr MemberKind kMethod = MemberKind::Method;
constexpr MemberKind kEvent = MemberKind::Event;

constexpr const char* kDrv = "sDrvID";

// The functions index a[0] and a[1] without checking, so argCount must equal the number of
// arguments a function reads; entryFor compares the caller's count with it before the call. The
// declared argument and result types are description only: the conversion is whatever asString,
// asLong and so on the function calls, so a type changed in one place must be changed in the
// other. A control row fills invoke and leaves deliver null, an event row the reverse. Ids must be
// unique across both interfaces, and they must fit a positive int32_t, since a literal from
// 0x80000000 up would not compile inside these braces.
const DispatchEntry kTable[] = {
    {0x68030004, kCtl, "EjectAfterWrite", kPut, one("value", tBool), 1, tNone,
     [](cVelmora& c, Args a) { c.EjectAfterWrite(a[0].asBoolean()); return Variant(); }, nullptr},
    {0x68030003, kCtl, "VolumeID", kPut, one("value", tStr), 1, tNone,
     [](cVelmora& c, Args a) { c.VolumeID(a[0].asString()); return Variant(); }, nullptr},
    {0x68030002, kCtl, "SystemID", kPut, one("value", tStr), 1, tNone,
     [](cVelmora& c, Args a) { c.SystemID(a[0].asString()); return Variant(); }, nullptr},
    {0x68030001, kCtl, "AppID", kPut, one("value", tStr), 1, tNone,
     [](cVelmora& c, Args a) { c.AppID(a[0].asString()); return Variant(); }, nullptr},
    {0x68030000, kCtl, "PublisherID", kPut, one("value", tStr), 1, tNone,
     [](cVelmora& c, Args a) { c.PublisherID(a[0].asString()); return Variant(); }, nullptr},
    {0x60030008, kCtl, "Init", kMethod, none(), 0, tLong, [](cVelmora& c, Args) { return Variant(c.Init()); }, nullptr},
    {0x60030009, kCtl, "DeInit", kMethod, none(), 0, tLong, [](cVelmora& c, Args) { return Variant(c.DeInit()); },
     nullptr},
    {0x6003000A, kCtl, "FileRemove", kMethod, one("sFileName", tStr), 1, tBool,
     [](cVelmora& c, Args a) { return Variant(c.FileRemove(a[0].asString())); }, nullptr},
    {0x6003000B, kCtl, "FileAdd", kMethod, one("sFileName", tStr), 1, tBool,
     [](cVelmora& c, Args a) { return Variant(c.FileAdd(a[0].asString())); }, nullptr},
    {0x6003000C, kCtl, "FilesGet", kMethod, none(), 0, tStrs,
     [](cVelmora& c, Args) { return Variant(c.FilesGet()); }, nullptr},
    {0x6003000D, kCtl, "FilesCount", kMethod, none(), 0, tLong,
     [](cVelmora& c, Args) { return Variant(c.FilesCount()); }, nullptr},
    {0x6003000E, kCtl, "Cancel", kMethod, none(), 0, tAny, [](cVelmora& c, Args) { return c.Cancel(); },
     nullptr},
    {0x6003000F, kCtl, "IsDriveReady", kMethod, one(kDrv, tStr), 1, tBool,
     [](cVelmora& c, Args a) { return Variant(c.IsDriveReady(a[0].asString())); }, nullptr},
    {0x60030010, kCtl, "IsEmptyMedia", kMethod, one(kDrv, tStr), 1, tBool,
     [](cVelmora& c, Args a) { return Variant(c.IsEmptyMedia(a[0].asString())); }, nullptr},
    {0x60030011, kCtl, "IsCDRWriter", kMethod, one(kDrv, tStr), 1, tBool,
     [](cVelmora& c, Args a) { return Variant(c.IsCDRWriter(a[0].asString())); }, nullptr},
    {0x60030012, kCtl, "DiskSize", kMethod, one(kDrv, tStr), 1, tLong,
     [](cVelmora& c, Args a) { return Variant(c.DiskSize(a[0].asString())); }, nullptr},
    {0x60030013, kCtl, "DiskCapacity", kMethod, one(kDrv, tStr), 1, tLong,
     [](cVelmora& c, Args a) { return Variant(c.DiskCapacity(a[0].asString())); }, nullptr},
    {0x60030014, kCtl, "GetSpeeds", kMethod, two(kDrv, tStr, false, "cSpeeds", tColl, true), 2, tLong,
     [](cVelmora& c, Args a) { return Variant(c.GetSpeeds(a[0].asString(), a[1].asCollection())); }, nullptr},
    {0x60030015, kCtl, "GetSpeedsX", kMethod, one(kDrv, tStr), 1, tLong,
     [](cVelmora& c, Args a) { return Variant(c.GetSpeedsX(a[0].asString())); }, nullptr},
    {0x60030016, kCtl, "GetSpeedsXVal", kMethod, one("lSpeedIndex", tLong), 1, tLong,
     [](cVelmora& c, Args a) { return Variant(c.GetSpeedsXVal(a[0].asLong())); }, nullptr},
    {0x60030017, kCtl, "GetCdsX", kMethod, none(), 0, tLong, [](cVelmora& c, Args) { return Variant(c.GetCdsX()); },
     nullptr},
    {0x60030018, kCtl, "GetCdsXVal", kMethod, one("lCDIndex", tLong), 1, tStr,
     [](cVelmora& c, Args a) { return Variant(c.GetCdsXVal(a[0].asLong())); }, nullptr},
    {0x60030019, kCtl, "GetCds", kMethod, {ArgInfo{"cCds", tColl, true}, kNoArg}, 1, tLong,
     [](cVelmora& c, Args a) { return Variant(c.GetCds(a[0].asCollection())); }, nullptr},
    {0x6003001B, kCtl, "IsDriveOpened", kMethod, one(kDrv, tStr), 1, tBool,
     [](cVelmora& c, Args a) { return Variant(c.IsDriveOpened(a[0].asString())); }, nullptr},
    {0x6003001C, kCtl, "CloseDrive", kMethod, one(kDrv, tStr), 1, tLong,
     [](cVelmora& c, Args a) { return Variant(c.CloseDrive(a[0].asString())); }, nullptr},
    {0x6003001D, kCtl, "Burn", kMethod, two(kDrv, tStr, false, "lSpeed", tLong, false), 2, tAny,
     [](cVelmora& c, Args a) { return c.Burn(a[0].asString(), a[1].asLong()); }, nullptr},
    {0x60030020, kCtl, "OpenDrive", kMethod, one(kDrv, tStr), 1, tLong,
     [](cVelmora& c, Args a) { return Variant(c.OpenDrive(a[0].asString())); }, nullptr},
    // Appended: the recovery of a disc a burn left open, and why a burn did not succeed.
    {0x60030021, kCtl, "CloseSession", kMethod, two(kDrv, tStr, false, "bFinalize", tBool, false), 2, tLong,
     [](cVelmora& c, Args a) { return Variant(c.CloseSession(a[0].asString(), a[1].asBoolean())); }, nullptr},
    {0x60030022, kCtl, "LastBurnProblem", kMethod, none(), 0, tStr,
     [](cVelmora& c, Args) { return Variant(c.LastBurnProblem()); }, nullptr},
    // Appended: why FileAdd refused a file, and the name settings of the burns.
    {0x60030023, kCtl, "LastFileProblem", kMethod, none(), 0, tStr,
     [](cVelmora& c, Args) { return Variant(c.LastFileProblem()); }, nullptr},
    {0x68030024, kCtl, "Joliet", kPut, one("value", tBool), 1, tNone,
     [](cVelmora& c, Args a) { c.Joliet(a[0].asBoolean()); return Variant(); }, nullptr},
    {0x68030025, kCtl, "PlayerSafe", kPut, one("value", tBool), 1, tNone,
     [](cVelmora& c, Args a) { c.PlayerSafe(a[0].asBoolean()); return Variant(); }, nullptr},
    // Appended: a burn's state to poll, for hosts that pump no messages.
    {0x60030026, kCtl, "Busy", kMethod, none(), 0, tBool, [](cVelmora& c, Args) { return Variant(c.Busy()); },
     nullptr},
    // Appended: a new session that keeps the earlier sessions' files in view.
    {0x68030027, kCtl, "KeepEarlierSessions", kPut, one("value", tBool), 1, tNone,
     [](cVelmora& c, Args a) { c.KeepEarlierSessions(a[0].asBoolean()); return Variant(); }, nullptr},
    // Appended: a folder tree, and a file into a folder of the disc.
    {0x60030028, kCtl, "FolderAdd", kMethod, two("sLocalFolder", tStr, false, "sDiscDir", tStr, false), 2, tBool,
     [](cVelmora& c, Args a) { return Variant(c.FolderAdd(a[0].asString(), a[1].asString())); }, nullptr},
    {0x60030029, kCtl, "FileAddAt", kMethod, two("sLocalFile", tStr, false, "sDiscDir", tStr, false), 2, tBool,
     [](cVelmora& c, Args a) { return Variant(c.FileAddAt(a[0].asString(), a[1].asString())); }, nullptr},
    // Appended: blanking a CD-RW.
    {0x6003002A, kCtl, "Blank", kMethod, two(kDrv, tStr, false, "bFull", tBool, false), 2, tAny,
     [](cVelmora& c, Args a) { return c.Blank(a[0].asString(), a[1].asBoolean()); }, nullptr},

    {kDispClosingSession, kEvt, "ClosingSession", kEvent, none(), 0, tNone, nullptr,
     [](EventSink& s, EventArgs) { s.ClosingSession(); }},
    {kDispFinished, kEvt, "Finished", kEvent, none(), 0, tNone, nullptr, [](EventSink& s, EventArgs) { s.Finished(); }},
    {kDispStartBurning, kEvt, "StartBurning", kEvent, none(), 0, tNone, nullptr,
     [](EventSink& s, EventArgs) { s.StartBurning(); }},
    {kDispBurnProgress, kEvt, "BurnProgress", kEvent, one("nPercent", tInt), 1, tNone, nullptr,
     [](EventSink& s, EventArgs a) { s.BurnProgress(a[0].asInteger()); }},
    {kDispError, kEvt, "Error", kEvent, two("ErrNum", tLong, false, "ErrDescription", tStr, false), 2, tNone,
     nullptr, [](EventSink& s, EventArgs a) { s.Error(a[0].asLong(), a[1].asString()); }},
};

// The id in the form the table uses, for failure texts: 5 becomes 0x00000005. The cast to unsigned
// makes a negative id print as its bit pattern, so -1 gives 0xFFFFFFFF. The result is always ten
// characters, which with the terminator fits the buffer.
std::string hexId(int32_t dispid) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", uint32_t(dispid));
    return text;
}

// The common gate of both directions. The returned reference points into the constant table, so it
// stays valid after the call. Argument types are not looked at here; a variant that does not
// convert fails later, inside the row's own function.
const DispatchEntry& entryFor(int32_t dispid, Interface iface, size_t argCount) {
    const DispatchEntry* entry = findDispatch(dispid);
    const char* interfaceName = iface == Interface::Control ? "_cVelmora" : "__cVelmora";
    // The null test has to come first, as the second half reads the entry. The interface test
    // keeps an id of the other side from reaching a null function pointer: invoking id 5, the
    // Error event, on the control finds a row, but is refused as not being a member of _cVelmora.
    if (!entry || entry->iface != iface)
        raise(kNoSuchMember, interfaceName, "Object doesn't support this property or method: " + std::string(interfaceName) +
                                                " has no member with dispatch id " + hexId(dispid));
    // Too many arguments are refused just as too few are, and nothing is filled in for a missing
    // one. Burn called with the drive alone gives "Burn takes 2 argument(s), 1 given".
    if (argCount != size_t(entry->argCount))
        raise(kWrongArgCount, interfaceName,
              std::string(entry->member) + " takes " + std::to_string(entry->argCount) + " argument(s), " +
                  std::to_string(argCount) + " given");
    return *entry;
}

}  // namespace

std::span<const DispatchEntry> dispatchTable() { return kTable; }

// A linear search over both interfaces; the first match wins, so a row that repeated an earlier id
// would never be reached. Callers that care which interface the row belongs to must check iface
// themselves, as entryFor does.
const DispatchEntry* findDispatch(int32_t dispid) {
    for (const DispatchEntry& entry : kTable)
        if (entry.dispid == dispid) return &entry;
    return nullptr;
}

// The variants are handed on in place, not copied, which lets GetSpeeds and GetCds work on the
// collection argument the caller supplied.
Variant invokeMember(cVelmora& control, int32_t dispid, std::span<Variant> args) {
    return entryFor(dispid, Interface::Control, args.size()).invoke(control, args);
}

// The arguments are const here, unlike those of invokeMember: an event only carries values to the
// sink and has no in/out argument.
void raiseEvent(EventSink& sink, int32_t dispid, std::span<const Variant> args) {
    entryFor(dispid, Interface::Events, args.size()).deliver(sink, args);
}

// The vector is viewed as a span, so a member can change its elements for the caller but not their
// number.
Variant cVelmora::Invoke(int32_t dispid, std::vector<Variant>& args) { return invokeMember(*this, dispid, args); }

}  // namespace velmora::control
