// Fault rules of the simulated recorder: each rule makes the drive answer a
// chosen command, block or close with a failure, so every error path of a host
// can be reached. Rules are given in RecorderOptions, stored with a disc
// ("faults" in DISC.json), or written as text (CLI --fault, env VELMORA_SIM_FAULTS).
//
// Text form: KIND[:key=value[,key=value...]]. Kinds and keys:
//   write-error:block=N            the WRITE that covers block N fails 3/0C/00
//   medium-removed:block=N         the disc leaves the drive when a WRITE reaches block N
//   power-loss:block=N             the drive loses power when a WRITE reaches block N: that WRITE
//                                  answers 6/29/00 and the drive comes back as after power-on with
//                                  the disc as last made durable (closed tracks and sessions)
//   sense:value=K/AA/QQ            commands answer that sense (CHECK CONDITION)
//   not-ready / becoming-ready     shorthand for sense 2/04/01
//   in-progress                    shorthand for sense 2/04/07
//   busy                           shorthand for sense 2/04/08
//   busy-0c                        shorthand for sense 2/0C/00 (a code some hosts wait on)
//   refuse:op=XX                   the command with opcode XX answers 5/20/00 (count defaults to always)
//   refuse-page:page=XX            MODE SENSE of page XX answers 5/24/00, MODE SELECT of it 5/26/00
//   zero-page:page=XX              MODE SENSE of page XX answers GOOD with every field of the page 0,
//                                  as some drives answer while they become ready
//   close-track-fails              CLOSE TRACK answers 3/72/00 (or sense=...)
//   sync-keeps-track-open          SYNCHRONIZE CACHE drains the buffer but leaves the track open
//                                  (for CLOSE TRACK to close), as a few drives do (count defaults to always)
//   close-session-fails            CLOSE SESSION answers 3/72/01 (or sense=...)
//   no-underrun-protection         a drive without buffer-underrun protection: page 2Ah and feature
//                                  002Dh report no BUF, and a write parameters page with BUFE set
//                                  is refused with 5/26/00
//   blank-interrupted              a BLANK stops half way as the drive loses power: the disc is left
//                                  needing a blank, and the next command answers 6/29/00
// Common keys: count=K (times the rule fires; "always" or -1 = every time; default 1, refuse: always),
//   op=XX (only commands with this opcode, hex), skip=M (let M matching commands pass first),
//   sense=K/AA/QQ (override the answer). Several rules are separated by ';'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

struct SenseCode {
    uint8_t key = 0, asc = 0, ascq = 0;
    bool operator==(const SenseCode&) const = default;
};

enum class FaultKind {
    WriteError,
    MediumRemoved,
    PowerLoss,
    Sense,
    RefusePage,
    ZeroPage,
    CloseTrackFails,
    CloseSessionFails,
    SyncKeepsTrackOpen,
    NoUnderrunProtection,
    BlankInterrupted
};

struct FaultRule {
    FaultKind kind = FaultKind::Sense;
    SenseCode sense;                   // the answer (defaults per kind)
    int64_t block = -1;                // WriteError, MediumRemoved, PowerLoss
    std::optional<uint8_t> opcode;     // Sense: only this command
    uint8_t page = 0;                  // RefusePage, ZeroPage
    int32_t count = 1;                 // times it fires; -1 = always
    int32_t skip = 0;                  // matching events let through before it fires

    // Parses one rule in the text form above; throws velmora::Failure (5) with a message naming the rule.
    static FaultRule parse(const std::string& text);
    // The text form (parse(toString()) gives the same rule).
    std::string toString() const;
};

// Parses "rule;rule;...". Empty parts are ignored.
std::vector<FaultRule> parseFaultRules(const std::string& text);

}  // namespace velmora::sim
