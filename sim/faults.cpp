/*
 * Turns the text form of fault rules into FaultRule values and back. A rule list is split at
 * semicolons, and each part is parsed by looking its kind up in one table for the default answer
 * and count, letting the key=value items override those defaults, and then checking the result as
 * a whole. Errors leave through one helper that quotes the rule. Writing a rule back uses the same
 * table, so a kind added there is known to both directions.
 */
#include "sim/faults.h"

#include <cstdio>
#include <map>

#include "common/failure.h"

namespace velmora::sim {

namespace {

// One row of the kind table. Several names may share a kind and differ only in the default sense
// and count; a count of -1 means the rule never runs out.
struct KindInfo {
    const char* name;
    FaultKind kind;
    SenseCode sense;
    int32_t count;
};

// Names of the text form with their default answers.
const KindInfo kKinds[] = {
    {"write-error", FaultKind::WriteError, {3, 0x0C, 0x00}, 1},
    {"medium-removed", FaultKind::MediumRemoved, {2, 0x3A, 0x00}, 1},
    {"power-loss", FaultKind::PowerLoss, {6, 0x29, 0x00}, 1},
    {"sense", FaultKind::Sense, {}, 1},
    {"not-ready", FaultKind::Sense, {2, 0x04, 0x01}, 1},
    {"becoming-ready", FaultKind::Sense, {2, 0x04, 0x01}, 1},
    {"in-progress", FaultKind::Sense, {2, 0x04, 0x07}, 1},
    {"busy", FaultKind::Sense, {2, 0x04, 0x08}, 1},
    {"busy-0c", FaultKind::Sense, {2, 0x0C, 0x00}, 1},
    {"refuse", FaultKind::Sense, {5, 0x20, 0x00}, -1},
    {"refuse-page", FaultKind::RefusePage, {5, 0x24, 0x00}, -1},
    {"zero-page", FaultKind::ZeroPage, {}, 1},
    {"close-track-fails", FaultKind::CloseTrackFails, {3, 0x72, 0x00}, 1},
    {"close-session-fails", FaultKind::CloseSessionFails, {3, 0x72, 0x01}, 1},
    {"sync-keeps-track-open", FaultKind::SyncKeepsTrackOpen, {}, -1},
    {"no-underrun-protection", FaultKind::NoUnderrunProtection, {}, -1},
    {"blank-interrupted", FaultKind::BlankInterrupted, {6, 0x29, 0x00}, 1},
};

[[noreturn]] void bad(const std::string& rule, const std::string& why) {
    raise(kInvalidArgument, "sim fault rule", "fault rule '" + rule + "': " + why);
}

// The whole value must be a number: stol stops quietly at the first foreign character, so "12x" is
// caught by comparing the characters used with the length. Values too large for long throw inside
// stol and get the same message.
long parseNumber(const std::string& rule, const std::string& value, int base) {
    size_t used = 0;
    long n = 0;
    try {
        n = std::stol(value, &used, base);
    } catch (const std::exception&) {
        bad(rule, "'" + value + "' is not a number");
    }
    if (used != value.size()) bad(rule, "'" + value + "' is not a number");
    return n;
}

SenseCode parseSense(const std::string& rule, const std::string& value) {
    unsigned k = 0, a = 0, q = 0;
    char tail = 0;
    // The trailing %c must find nothing: "3/0C/00" converts three fields and passes, while
    // "3/0C/00x" converts four and is refused.
    if (std::sscanf(value.c_str(), "%x/%x/%x%c", &k, &a, &q, &tail) != 3 || k > 15 || a > 255 || q > 255)
        bad(rule, "sense '" + value + "' is not K/AA/QQ in hex");
    return SenseCode{uint8_t(k), uint8_t(a), uint8_t(q)};
}

// Stores one item in the rule, so a repeated key keeps its last value. Opcode and page are
// range-checked here, before they are narrowed to a byte; count, skip and block are judged in
// parse() once all items are in.
void applyKey(FaultRule& r, const std::string& rule, const std::string& key, const std::string& value) {
    if (key == "block") {
        r.block = parseNumber(rule, value, 10);
    } else if (key == "count") {
        r.count = value == "always" ? -1 : int32_t(parseNumber(rule, value, 10));
    } else if (key == "skip") {
        r.skip = int32_t(parseNumber(rule, value, 10));
    } else if (key == "op") {
        long op = parseNumber(rule, value, 16);
        if (op < 0 || op > 255) bad(rule, "opcode out of range");
        r.opcode = uint8_t(op);
    } else if (key == "page") {
        long page = parseNumber(rule, value, 16);
        if (page < 0 || page > 0x3F) bad(rule, "page out of range");
        r.page = uint8_t(page);
    } else if (key == "sense" || key == "value") {
        r.sense = parseSense(rule, value);
    } else {
        bad(rule, "unknown key '" + key + "'");
    }
}

}  // namespace

FaultRule FaultRule::parse(const std::string& text) {
    std::string name = text.substr(0, text.find(':'));
    const KindInfo* info = nullptr;
    for (const KindInfo& k : kKinds)
        if (name == k.name) info = &k;
    if (!info) bad(text, "unknown kind '" + name + "'");
    // Defaults go in before the items are read, so that an explicit sense or count replaces them.
    FaultRule r;
    r.kind = info->kind;
    r.sense = info->sense;
    r.count = info->count;
    if (name == "refuse") r.opcode = 0;  // required below
    bool opGiven = false;
    if (size_t colon = text.find(':'); colon != std::string::npos) {
        std::string rest = text.substr(colon + 1);
        size_t pos = 0;
        // The bound is inclusive so that an empty item is still seen: "busy:" or a trailing comma
        // yields "" and is refused for having no '='.
        while (pos <= rest.size()) {
            size_t comma = rest.find(',', pos);
            std::string item = rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            size_t eq = item.find('=');
            if (eq == std::string::npos) bad(text, "'" + item + "' is not key=value");
            applyKey(r, text, item.substr(0, eq), item.substr(eq + 1));
            opGiven |= item.substr(0, eq) == "op";
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    }
    bool needsBlock = r.kind == FaultKind::WriteError || r.kind == FaultKind::MediumRemoved ||
                      r.kind == FaultKind::PowerLoss;
    if (needsBlock && r.block < 0) bad(text, "needs block=N");
    if (name == "refuse" && !opGiven) bad(text, "needs op=XX");
    // The table gives this kind no default sense, so key 0 here means that no usable answer was
    // named.
    if (name == "sense" && r.sense.key == 0) bad(text, "needs value=K/AA/QQ");
    const bool namesPage = r.kind == FaultKind::RefusePage || r.kind == FaultKind::ZeroPage;
    if (namesPage && text.find("page=") == std::string::npos) bad(text, "needs page=XX");
    if (r.count == 0 || r.count < -1) bad(text, "count must be positive or 'always'");
    if (r.skip < 0) bad(text, "skip must not be negative");
    return r;
}

std::string FaultRule::toString() const {
    const char* name = "sense";
    for (const KindInfo& k : kKinds)
        if (k.kind == kind && kind != FaultKind::Sense) {
            name = k.name;
            break;
        }
    char buf[160];
    std::string out = name;
    std::snprintf(buf, sizeof buf, ":sense=%X/%02X/%02X,count=%d,skip=%d", sense.key, sense.asc, sense.ascq,
                  int(count), int(skip));
    out += buf;
    if (block >= 0) out += ",block=" + std::to_string(block);
    if (opcode) {
        std::snprintf(buf, sizeof buf, ",op=%02X", *opcode);
        out += buf;
    }
    if (kind == FaultKind::RefusePage || kind == FaultKind::ZeroPage) {
        std::snprintf(buf, sizeof buf, ",page=%02X", page);
        out += buf;
    }
    return out;
}

std::vector<FaultRule> parseFaultRules(const std::string& text) {
    std::vector<FaultRule> rules;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t semi = text.find(';', pos);
        std::string part = text.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        // Skipping empty parts lets an empty text give no rules and allows a trailing semicolon.
        if (!part.empty()) rules.push_back(FaultRule::parse(part));
        if (semi == std::string::npos) break;
        pos = semi + 1;
    }
    return rules;
}

}  // namespace velmora::sim
