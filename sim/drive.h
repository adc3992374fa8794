// The simulated recorder itself: a CD-RW/DVD-ROM drive (it writes CD-R and
// CD-RW track at once or session at once and reads CD and DVD) holding one disc
// file. It answers MMC command blocks with the status, sense data and data a
// real drive gives.
//
// A disc is one state for every recorder that holds it, in any process (sim/disc_lock.h):
// each command runs under the disc's command lock, starts from the state on disk when
// another recorder changed it, and writes the state back when it changed it. The one
// exception is the progress of a track being written: its writer holds the disc's
// write lock and saves when the track opens, closes or the writer goes away, and others
// meanwhile answer what would change the disc with 2/04/08 (long write in progress). A
// writer gone without a word (its process killed) leaves the track open, holding what
// the data file holds, as a drive that lost its host does.
// A disc whose files are read-only is read and refuses writes with 7/27/00.
// A failure of the file system inside a command is the drive's answer, never an
// exception: 3/0C/00 when a change could not be stored, 3/11/00 for a read, and
// 2/3A/00 (no medium) while the disc's files cannot be loaded.
//
// One command at a time per Drive: callers on several threads serialize execute().
// The time limit of execute() is not enforced: long operations finish (paced ones
// take their time on the clock) and then answer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/command_log.h"
#include "sim/data_file.h"
#include "sim/disc.h"
#include "sim/recorder.h"
#include "sim/write_buffer.h"

namespace velmora::sim {

class DiscLock;

class Drive final : public Recorder {
public:
    // Loads the disc at `discPath`; throws velmora::Failure naming the file.
    Drive(std::string discPath, const RecorderOptions& options);
    ~Drive() override;

    ScsiOutcome execute(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> data,
                        uint32_t timeoutMs) override;
    CommandLog& log() override { return log_; }

    // What a person or a test sees of the drive from outside.
    const DiscState& disc() const { return disc_; }
    const std::string& discPath() const { return path_; }
    bool mediumLoaded() const { return !disc_.trayOpen && disc_.present() && !mediumRemoved_; }
    // PREVENT MEDIUM REMOVAL holds, from this process or another one that still runs.
    bool locked() const;
    uint32_t bufferedBytes() const { return buffer_.bufferedBytes(); }
    // The least the buffer held when data arrived while the open track was burning.
    uint32_t lowestBufferFillBytes() const { return buffer_.lowestFillBytes(); }
    // How often the buffer ran empty while the open track was burning (a flush's end not counted).
    uint32_t bufferRanEmptyCount() const { return buffer_.timesRanEmpty(); }
    uint32_t bufferCapacityBytes() const { return buffer_.capacityBytes(); }
    uint16_t writeSpeed() const { return writeSpeed_; }   // kB/s selected
    // Current write parameters page 05h (56 bytes, byte 0 = 05h).
    const std::array<uint8_t, 56>& writeParameters() const { return page05_; }
    bool readOnly() const;

    // Speeds, fastest first, for the loaded medium (kB/s), and their rotation control.
    struct Speed { uint16_t kBps; uint8_t rotation; };
    std::vector<Speed> writeSpeeds() const;

private:
    struct Command {
        std::span<const uint8_t> cdb;
        DataDirection direction;
        std::span<uint8_t> data;
    };
    struct Reply {
        uint8_t status = 0;
        SenseCode sense;
        bool infoValid = false;
        uint32_t info = 0;
        uint16_t progress = 0;       // sense-key specific progress (SKSV) when non-zero
        bool hasProgress = false;
        uint32_t transferred = 0;
    };
    using Handler = Reply (Drive::*)(const Command&);
    // Changes: the disc or its tray (refused while another recorder writes the disc);
    // Records: what is recorded on it (also refused on a read-only disc).
    enum class Effect : uint8_t { None, Changes, Records };
    struct Entry {
        Handler handler;
        bool needsMedium;     // answers NOT READY without a medium
        bool attentionExempt; // runs normally while a unit attention is pending
        bool busyExempt;      // runs normally while an Immed operation is in progress
        Effect effect;        // what the command may change of the disc
    };
    static const Entry* findEntry(uint8_t opcode);

    Reply dispatch(const Command& c);
    Reply runLocked(const Command& c);
    // Disc state shared with the other recorders of the disc (drive.cpp).
    void refresh();
    void adopt(DiscState fresh, bool replaced);
    void adoptLeftTrack();
    void finishCommand();
    void applyModelFaults();
    void save();
    bool writing() const { return disc_.openTrack.has_value() || sao_.has_value(); }
    static Reply check(SenseCode code);
    static Reply check(uint8_t key, uint8_t asc, uint8_t ascq) { return check(SenseCode{key, asc, ascq}); }
    static Reply good(uint32_t transferred = 0);
    // Copies an answer of `bytes` into the host buffer, limited by the allocation length.
    static Reply give(const Command& c, const std::vector<uint8_t>& bytes, uint32_t allocation);
    ScsiOutcome toOutcome(const Reply& r) const;
    std::optional<Reply> notReadyReply() const;
    std::optional<Reply> faultReply(const Command& c);
    bool consume(FaultRule& rule);

    // Device commands (cmd_device.cpp).
    Reply testUnitReady(const Command& c);
    Reply requestSense(const Command& c);
    Reply inquiry(const Command& c);
    Reply startStopUnit(const Command& c);
    Reply preventAllow(const Command& c);
    Reply eventStatus(const Command& c);
    Reply setCdSpeed(const Command& c);
    Reply readBufferCapacity(const Command& c);
    // Mode pages (cmd_mode.cpp).
    Reply modeSense(const Command& c);
    Reply modeSelect(const Command& c);
    std::vector<uint8_t> modePage(uint8_t page, uint8_t control) const;
    static std::array<uint8_t, 56> defaultWritePage(uint8_t length, bool bufe);
    std::optional<SenseCode> selectPage(std::span<const uint8_t> page);
    std::optional<SenseCode> checkWriteParameters(std::span<const uint8_t> page) const;
    // Disc and track information (cmd_media.cpp).
    Reply readToc(const Command& c);
    Reply readDiscInformation(const Command& c);
    Reply readTrackInformation(const Command& c);
    Reply readCapacity(const Command& c);
    Reply readDiscStructure(const Command& c);
    std::vector<uint8_t> trackInformation(int number) const;
    std::vector<uint8_t> atipBytes() const;
    std::optional<std::vector<uint8_t>> tocTracks(uint8_t number, bool msf) const;
    std::vector<uint8_t> tocSessions(bool msf) const;
    std::vector<uint8_t> tocFull(uint8_t number) const;
    // Features (cmd_config.cpp).
    Reply getConfiguration(const Command& c);
    uint16_t currentProfile() const;
    // Reading and writing (cmd_write.cpp).
    Reply write10(const Command& c);
    Reply read10(const Command& c);
    Reply read12(const Command& c);
    Reply readCd(const Command& c);
    Reply readUserData(const Command& c, int32_t lba, uint32_t blocks);
    Reply synchronizeCache(const Command& c);
    Reply closeTrackSession(const Command& c);
    // Blanking (cmd_blank.cpp).
    Reply blank(const Command& c);
    void finishBlankIfDue();
    // Session at once (cmd_sao.cpp).
    Reply sendCueSheet(const Command& c);
    Reply writeSao(const Command& c, int32_t lba, uint32_t blocks);
    void finishSao();
    Reply acceptWrite(int32_t lba, uint32_t blocks, std::span<const uint8_t> bytes);
    std::optional<Reply> blockFault(int32_t lba, uint32_t blocks);
    void closeOpenTrack();
    void closeSession(uint8_t multiSession);
    void advanceClock();
    bool underrunProtected() const;
    int64_t now() const;
    void waitMs(int64_t ms);
    int64_t burnMs(int64_t blocks) const;
    void startBusy(int64_t ms, SenseCode code);

    // Drive events.
    void resetDrive();
    void loadTray();
    void openTray();
    void powerLoss();
    void mediumChanged();

    std::string path_;
    RecorderOptions options_;
    Clock* clock_;
    CommandLog log_;
    DiscState disc_;
    std::unique_ptr<DiscLock> lock_;
    std::unique_ptr<DataFile> data_;
    FileStamp stateStamp_;           // the state file as last read or written
    uint64_t revision_ = 0;          // the lock's revision then
    FileStamp dataStamp_;
    WriteBuffer buffer_;
    std::vector<FaultRule> faults_;
    bool builtWithUnderrunProtection_;   // as the options made it, before fault rules

    bool dirty_ = false;
    bool mediumRemoved_ = false;
    SenseCode attention_{};          // pending unit attention (key 6) or none
    SenseCode lastSense_{};          // sense of the last command, for REQUEST SENSE
    bool lastInfoValid_ = false;
    uint32_t lastInfo_ = 0;
    uint8_t mediaEvent_ = 0;         // GESN media event code not yet reported
    int64_t readyAtMs_ = 0;          // becoming ready until then
    int64_t busyFromMs_ = 0, busyUntilMs_ = 0;
    SenseCode busySense_{};
    // An Immed blank under way ends then; -1 when none runs. `blankFails_`: it ends as the drive
    // losing power (a fault rule), leaving the blank unfinished.
    int64_t blankEndsMs_ = -1;
    bool blankFails_ = false;
    uint16_t writeSpeed_ = 0;
    uint16_t readSpeed_ = 0;
    uint8_t rotation_ = 0;
    bool underrunReported_ = false;
    // A session at once announced by its cue sheet: the next address to write, the first
    // track's start (after its pre-gap) and the lead-out the drive writes at the end.
    struct SaoPlan {
        int32_t next = 0, trackStart = 0, leadOut = 0;
        uint8_t control = 4;
    };
    std::optional<SaoPlan> sao_;
    std::array<uint8_t, 56> page05_{};
    std::array<uint8_t, 8> page0D_{};
    std::array<uint8_t, 12> page1A_{};
};

std::unique_ptr<Drive> openDrive(const std::string& discPath, const RecorderOptions& options = {});

}  // namespace velmora::sim
