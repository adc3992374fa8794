/*
 * Turns what drives and their discs answer into plain records for display. A drive must be found,
 * opened and answer INQUIRY as a CD/DVD drive before a report reads further; otherwise its record
 * carries a problem text. For a full report one clsDriveInf is filled by GetInfo first, and the
 * drive and disc records are then built from it and from further commands to the same drive. The
 * drive list takes a shorter path, with INQUIRY and the capabilities page alone. Some refusals
 * caught here become an empty optional or a problem text, so that one refused answer does not lose
 * the rest.
 */
#include "control/drive_report.h"

#include <algorithm>
#include <utility>

#include "burn/blank_job.h"
#include "common/failure.h"
#include "drives/manager.h"
#include "info/cd_inf.h"
#include "info/drive_bits.h"
#include "info/drive_inf.h"
#include "info/media_names.h"
#include "mmc/device_control.h"
#include "mmc/drive_pages.h"
#include "mmc/manufacturer.h"
#include "mmc/media.h"
#include "mmc/media_kind.h"
#include "transport/cdrom.h"
#include "transport/misc.h"
#include "transport/sense.h"

namespace velmora::control {

namespace {

constexpr uint8_t kCdDeviceType = 5;   // SPC-4 peripheral device type of a CD/DVD drive
constexpr const char* kNoInquiry = "not a drive (no answer to INQUIRY)";
constexpr const char* kUnreadable = "the drive's answers cannot be read";
constexpr double kBlockBytes = 2048.0;
// CD playing rate: 333000 blocks last 4440 seconds, or 74 minutes. Like the block size it is a
// double, so a division keeps its fraction until the final cast rounds down.
constexpr double kBlocksPerSecond = 75.0;
constexpr int32_t kLeadInBlocks = 150;   // block 0 is 00:02:00

const char* interfaceName(int32_t code) {
    switch (code) {
    case mmc::kInterfaceSCSI: return "SCSI";
    case mmc::kInterfaceATAPI: return "ATAPI";
    case mmc::kInterfaceIEEE1394: return "IEEE 1394";
    case mmc::kInterfaceUSB: return "USB";
    default: return "other";
    }
}

const char* loadingName(int32_t code) {
    switch (code) {
    case mmc::kLoadingCaddy: return "caddy";
    case mmc::kLoadingTray: return "tray";
    case mmc::kLoadingPopUp: return "pop-up";
    case mmc::kLoadingChanger: return "changer";
    default: return "other";
    }
}

// The two low bits pick the name, which keeps the index inside the four entries whatever the drive
// gave: 3 gives "damaged", and 5 would give "incomplete".
const char* sessionStateName(int32_t state) {
    const char* names[] = {"empty", "incomplete", "complete", "damaged"};
    return names[state & 3];
}

using Named = std::vector<std::pair<int32_t, const char*>>;

const Named kReadMedia = {{info::kReadCDR, "CD-R"},        {info::kReadCDRW, "CD-RW"},
                          {info::kReadDVDROM, "DVD-ROM"},  {info::kReadDVDR, "DVD-R"},
                          {info::kReadDVDRAM, "DVD-RAM"},  {info::kReadDVDPlusR, "DVD+R"},
                          {info::kReadDVDPlusRW, "DVD+RW"}, {info::kReadDVDPlusRDL, "DVD+R DL"},
                          {info::kReadMRW, "MRW"},         {info::kReadMultiSession, "multi-session"},
                          {info::kReadCDText, "CD-Text"}};
const Named kWriteMedia = {{info::kWriteCDR, "CD-R"},        {info::kWriteCDRW, "CD-RW"},
                           {info::kWriteDVDR, "DVD-R"},      {info::kWriteDVDRW, "DVD-RW"},
                           {info::kWriteDVDRAM, "DVD-RAM"},  {info::kWriteDVDPlusR, "DVD+R"},
                           {info::kWriteDVDPlusRW, "DVD+RW"}, {info::kWriteDVDPlusRDL, "DVD+R DL"},
                           {info::kWriteMRW, "MRW"}};
// These bits are tested against the same write capability set as the media in kWriteMedia; the two
// tables only split it into two lists.
const Named kWriteModes = {{info::kWriteTAO, "track at once"}, {info::kWriteSAO, "session at once"},
                           {info::kWriteRAW16, "raw 16"},      {info::kWriteRAW96, "raw 96"},
                           {info::kWriteTest, "test write"},   {info::kWriteUnderrunProtection, "underrun protection"}};

// Names come out in table order, not bit order, so reordering a table reorders the report. No
// matching bit gives an empty list.
std::vector<std::string> namesOf(int32_t bits, const Named& table) {
    std::vector<std::string> names;
    for (const auto& [bit, name] : table)
        if (bits & bit) names.emplace_back(name);
    return names;
}

NamedDrive namedFrom(const transport::cCDROM::FoundDrive& found) {
    NamedDrive drive;
    drive.letter = std::string(1, found.letter);
    // With no source the device text stays empty, which is what makes exists() and usable() false.
    if (!found.source) return drive;
    drive.device = found.source->text();
    drive.problem = found.problem.problem;
    drive.remedy = found.problem.remedy;
    return drive;
}

// Why a drive that answered INQUIRY (or did not) is no CD/DVD drive; empty when it is one.
std::string notACdDrive(const std::optional<transport::Identity>& identity) {
    if (!identity) return kNoInquiry;
    if (identity->deviceType != kCdDeviceType)
        return "not a CD/DVD drive (INQUIRY gives device type " + std::to_string(identity->deviceType) + ")";
    return {};
}

// The drive and the identifier its commands address, when it opens and answers INQUIRY as a
// CD/DVD drive; otherwise its problem says why not, and nothing else was sent to it.
struct OpenedCd {
    NamedDrive drive;
    std::shared_ptr<transport::Drive> device;  // set when the drive is usable
};

// The device pointer is set before INQUIRY is judged, so it can be set for a drive that turns out
// to be no CD/DVD drive. Callers must test drive.usable(), not the pointer.
OpenedCd openCdDrive(const NamedDrive& drive) {
    OpenedCd opened{drive, {}};
    if (!opened.drive.usable()) return opened;
    opened.device = drives::clsManager().driveOfLetter(opened.drive.letter);
    // An empty text from notACdDrive leaves the drive usable. Nothing is overwritten here, because
    // a drive that already had a problem returned above.
    opened.drive.problem = notACdDrive(opened.device->identify());
    return opened;
}

// The write speed list; nothing when the drive gives no capabilities page.
std::optional<std::vector<int16_t>> writeSpeeds(info::clsDriveInf& d, transport::Drive& drive) {
    try {
        return d.GetWriteSpeeds(drive);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// Expects d to have been filled by GetInfo. The two speed lists are the exception: they are
// requested with the drive itself passed in.
DriveFacts factsOf(info::clsDriveInf& d, transport::Drive& drive) {
    DriveFacts f;
    f.vendor = info::withoutPadding(d.Vendor());
    f.product = info::withoutPadding(d.Product());
    f.revision = info::withoutPadding(d.Revision());
    f.interfaceName = interfaceName(d.PhysicalInterface());
    f.hostAdapter = d.HostAdapter();
    f.target = d.Target();
    f.trayClosed = d.DriveClosed();
    f.locked = d.DriveLocked();
    f.discPresent = d.DiscPresent();
    f.capabilitiesReported = d.CapabilitiesReported();
    f.loading = loadingName(d.LoadingMechanism());
    f.lockable = d.Lockable();
    f.reads = namesOf(d.ReadCapabilities(), kReadMedia);
    f.writes = namesOf(d.WriteCapabilities(), kWriteMedia);
    f.writeModes = namesOf(d.WriteCapabilities(), kWriteModes);
    f.readCapabilities = d.ReadCapabilities();
    f.writeCapabilities = d.WriteCapabilities();
    f.analogAudio = d.AnalogAudioPlayback();
    f.accurateAudioStream = d.JitterEffectCorrection();
    f.bufferKB = d.BufferSizeKB();
    f.readSpeedMax = d.ReadSpeedMax();
    f.readSpeedCurrent = d.ReadSpeedCur();
    f.writeSpeedMax = d.WriteSpeedMax();
    f.writeSpeedCurrent = d.WriteSpeedCur();
    f.writeSpeeds = writeSpeeds(d, drive);
    f.readSpeeds = d.GetReadSpeeds(drive);
    f.idleTimer100ms = d.IdleTimer100MS();
    f.standbyTimer100ms = d.StandbyTimer100MS();
    f.spinDownMs = d.SpinDownTimerMS();
    return f;
}

DiscFacts discFacts(const mmc::MediaInfo& m) {
    DiscFacts f;
    f.kind = info::mediaTypeName(m.MediaType);
    f.mediaType = m.MediaType;
    // This is only the negation of the DVD test, so a media type that test does not recognise
    // counts as a CD.
    f.cd = !info::isDVDMediaType(m.MediaType);
    f.recordableCD = m.MediaType == mmc::kMediaCDR || m.MediaType == mmc::kMediaCDRW;
    f.state = info::discStatusName(m.MediaStatus);
    f.lastSession = sessionStateName(m.LastSessionState);
    f.blank = m.MediaStatus == mmc::kStatusEmpty;
    f.sessions = m.Sessions;
    // The drive counts the open (or empty) session after the closed ones.
    f.closedSessions = std::max(0, m.Sessions - (m.LastSessionState == mmc::kStatusComplete ? 0 : 1));
    f.tracks = m.Tracks;
    f.erasable = m.Erasable;
    f.usedBytes = m.Size;
    // The size is -1 when the drive cannot tell, and the guard turns that into 0 seconds.
    // Otherwise 153600000 bytes are 75000 blocks, which play for 1000 seconds.
    f.usedSeconds = m.Size > 0 ? int64_t(m.Size / kBlockBytes / kBlocksPerSecond) : 0;
    f.capacityBytes = m.Capacity;
    // Whole minutes up to the end of the last possible lead-out's block: 74:43 is a 74-minute
    // disc, 79:59:74 an 80-minute one.
    f.capacityMinutes = int32_t((m.LeadOutLBA + kLeadInBlocks + 1) / kBlocksPerSecond / 60);
    f.maker = m.Vendor;
    f.makerKnown = m.Vendor != mmc::kUnknownManufacturer;
    f.leadIn = transport::clsMISC::LBA2MSF(m.LeadInLBA);
    f.leadOut = transport::clsMISC::LBA2MSF(m.LeadOutLBA);
    return f;
}

// Sessions and tracks as the disc holds them, and the room of its next track.
void countAsHeld(DiscFacts& f, const mmc::MediaInfo& m, transport::Drive& drive) {
    // If the drive counts three sessions and the last is incomplete, two are closed and three are
    // on the disc. If the last is empty, both counts are two.
    f.sessionsOnDisc = f.closedSessions + (m.LastSessionState == mmc::kStatusIncomplete ? 1 : 0);
    f.tracksOnDisc = m.Tracks;
    f.needsBlank = m.MediaType == mmc::kMediaCDRW && burn::needsBlank(m.MediaStatus, m.Sessions);
    if (f.needsBlank) f.tracksOnDisc = 0;
    const bool open = m.MediaStatus == mmc::kStatusEmpty || m.MediaStatus == mmc::kStatusIncomplete;
    // Returning here leaves freeBytes and freeSeconds at -1, the mark for a disc without a next
    // track to write.
    if (!open || m.Tracks <= 0) return;
    // A last track that was not left open is the empty one waiting to be written, so it is not
    // counted: three reported tracks become two.
    if (!info::trackLeftOpen(drive, int16_t(m.Tracks))) f.tracksOnDisc = m.Tracks - 1;
    const mmc::TrackAnswer next = mmc::ReadTrack(drive, uint32_t(m.Tracks));
    if (next.reply && next.track.nextWritableValid) {
        // Widened before multiplying because the product can pass 32 bits: 2200000 free blocks are
        // 4505600000 bytes.
        f.freeBytes = int64_t(next.track.freeBlocks) * int64_t(kBlockBytes);
        f.freeSeconds = int64_t(double(next.track.freeBlocks) / kBlocksPerSecond);
    }
}

// Tray and presence come from what d has already read, while the medium is read anew here. No
// medium means the disc is not ready, which is not treated as a problem.
DiscReport discOf(const info::clsDriveInf& d, transport::Drive& drive, Clock& clock) {
    DiscReport disc;
    disc.trayOpen = !d.DriveClosed();
    disc.present = d.DiscPresent();
    try {
        const std::optional<mmc::MediaInfo> medium = info::readMedium(drive, clock);
        disc.ready = medium.has_value();
        if (medium) {
            disc.facts = discFacts(*medium);
            disc.facts->leftOpen = info::describeLeftOpen(drive, medium->LastSessionState, medium->Tracks);
            countAsHeld(*disc.facts, *medium, drive);
        }
    } catch (const Failure& f) {
        // A drive that is not ready yields no medium instead, so a Failure is reported as a ready
        // disc that could not be described. Facts stored before the failure stay in the record
        // beside the problem.
        disc.ready = true;
        disc.problem = f.description();
    }
    return disc;
}

// Fills one row as far as the drive allows and returns early with what is known. The first problem
// found is kept, since a later one would hide the original cause.
ListedDrive listed(drives::clsManager& manager, const std::string& letter, bool aspi) {
    transport::cCDROM& cdrom = transport::sharedCDROM();
    ListedDrive d;
    d.drive = namedFrom(cdrom.findDrive(letter));
    // Through pass-through a drive that does not open gets no command; through ASPI the
    // library opens it on its own.
    if (!aspi && !d.drive.problem.empty()) return d;
    std::string id;
    try {
        id = manager.DrvChr2DrvID(letter);
    } catch (const Failure& f) {
        // Only a missing drive becomes a row with a problem; other failures go on to the caller
        // and end the listing.
        if (f.number() != kNoSuchDrive) throw;
        if (d.drive.problem.empty()) d.drive.problem = f.description();
        return d;
    }
    if (aspi) {
        // The identifier carries the ASPI address as raw characters, adapter first and target
        // last. The cast to uint8_t keeps a value above 127 from turning negative where char is
        // signed.
        d.hostAdapter = uint8_t(id.front());
        d.target = uint8_t(id.back());
    }
    const std::shared_ptr<transport::Drive> drive = manager.driveFor(id);
    const std::optional<transport::Identity> identity = drive->identify();
    if (const std::string why = notACdDrive(identity); !why.empty() && d.drive.problem.empty()) d.drive.problem = why;
    if (!identity) return d;
    d.vendor = info::withoutPadding(identity->vendor);
    d.product = info::withoutPadding(identity->product);
    d.revision = info::withoutPadding(identity->revision);
    // A device of another type still shows its vendor and product, but is not asked for a
    // capabilities page.
    if (!d.drive.problem.empty()) return d;
    const mmc::DriveCapabilities page = mmc::ReadCapabilitiesPage(*drive);
    // Left unset without a page, so that "not known" stays distinct from "cannot write CD-R".
    if (page.PageReported) d.writesCDR = page.CDRWrite;
    return d;
}

}  // namespace

NamedDrive nameDrive(const std::string& argument) { return namedFrom(transport::sharedCDROM().findDrive(argument)); }

bool useAspi() { return drives::clsManager().Init(true); }

std::string aspiLibraryName() { return transport::platform::systemAspiLibrary(); }

std::string lastDriveAnswer(const std::string& letter) {
    return drives::clsManager().driveOfLetter(letter)->last().describe();
}

std::optional<std::vector<ListedDrive>> listDrives(const std::vector<std::string>& named, bool aspi) {
    transport::cCDROM& cdrom = transport::sharedCDROM();
    // Called for its effect: it attaches a device path or sim:DISC to a letter, so it must come
    // before the letters are collected.
    for (const std::string& argument : named) (void)cdrom.findDrive(argument);
    drives::clsManager manager;
    std::vector<std::string> letters = manager.GetCDVDROMs();
    letters.pop_back();   // the empty element that ends the list
    // The library is loaded only when there is a drive to list. With no drives the result is an
    // empty list, not the nothing that stands for a failed load.
    if (aspi && !letters.empty() && !useAspi()) return std::nullopt;
    std::vector<ListedDrive> list;
    for (const std::string& letter : letters) list.push_back(listed(manager, letter, aspi));
    return list;
}

DriveReport reportDrive(const NamedDrive& drive, Clock& clock) {
    const OpenedCd cd = openCdDrive(drive);
    DriveReport report{cd.drive, {}, {}};
    if (!report.drive.usable()) return report;
    info::clsDriveInf d;
    // When this fails, facts and disc keep their defaults, and the problem text makes the drive
    // unusable to the caller.
    if (!d.GetInfo(*cd.device, clock)) {
        report.drive.problem = kUnreadable;
        return report;
    }
    report.facts = factsOf(d, *cd.device);
    report.disc = discOf(d, *cd.device, clock);
    return report;
}

// Skips GetInfo and asks for the speed lists alone. The result of the wait is dropped, so the
// lists are requested even if the drive has not become ready.
SpeedsReport reportSpeeds(const NamedDrive& drive, Clock& clock) {
    const OpenedCd cd = openCdDrive(drive);
    SpeedsReport report{cd.drive, {}, {}};
    if (!report.drive.usable()) return report;
    (void)mmc::TestUnitReadyWait(*cd.device, clock);   // the speeds depend on the disc: let it spin up
    info::clsDriveInf d;
    report.write = writeSpeeds(d, *cd.device);
    report.read = d.GetReadSpeeds(*cd.device);
    return report;
}

}  // namespace velmora::control
