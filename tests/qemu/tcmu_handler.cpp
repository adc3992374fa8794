// Serves one LIO userspace backstore (target_core_user) with the simulated recorder, so
// that a kernel's own sr and sg drivers sit between a burner and a writable drive.
//
// Usage: velmora-tcmu-handler [--trace] DISC /dev/uioN   (--trace: log every command and its answer)
//
// The kernel puts each command on the ring of the uio device's mapping: the CDB and the
// buffers, but not which way the data go. The direction comes from the recorder's own
// command table; an unknown command that carries data is answered 5/20/00 and logged,
// since a guess would hand the recorder zeros or the host garbage with a good status.
// Task-management entries and transfers shorter than the buffer are logged on stderr.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/drive.h"
#include "tcmu_ring.h"

namespace {

using velmora::sim::DataDirection;

void say(const char* fmt, auto... args) {
    std::fprintf(stderr, fmt, args...);
    std::fputc('\n', stderr);
}

std::string cdbText(const uint8_t* cdb, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", cdb[i]);
        s += b;
    }
    return s;
}

class Ring {
public:
    Ring(void* map, velmora::sim::Drive& drive, bool trace)
        : map_(map), info_(ring_info(map)), drive_(drive), trace_(trace) {}

    const struct ring_info& info() const { return info_; }

    // Answers every entry between the tail and the head; true when any was answered.
    bool serve() {
        bool any = false;
        uint32_t tail = ring_tail(map_);
        for (uint32_t head = ring_head(map_); tail != head; head = ring_head(map_)) {
            ring_entry e = ring_entry_at(map_, tail);
            if (e.kind == RING_COMMAND) answer(e);
            else if (e.kind == RING_TASK_MANAGEMENT) taskManagement(e);
            else if (e.kind != RING_PAD) say("tcmu: entry of unknown kind %d skipped", e.kind);
            tail = (tail + e.length) % info_.size;
            any = true;
        }
        ring_set_tail(map_, tail);
        return any;
    }

private:
    static void taskManagement(const ring_entry& t) {
        std::string ids;
        for (uint32_t i = 0; i < t.tmr_count; ++i) ids += " " + std::to_string(t.tmr_ids[i]);
        say("tcmu: task management %u for %u command(s):%s", t.tmr_type, t.tmr_count, ids.c_str());
    }

    void answer(ring_entry& e) {
        // The answer is written over the request: read all of the request first.
        const std::vector<uint8_t> cdb(e.cdb, e.cdb + velmora::sim::cdbLengthOfGroup(e.cdb[0]));
        const std::string text = cdbText(cdb.data(), cdb.size());
        struct Buffer { uint8_t* base; size_t length; };
        std::vector<Buffer> buffers(e.buffers);
        size_t total = 0;
        for (uint32_t i = 0; i < e.buffers; ++i) {
            ring_buffer(map_, &e, i, &buffers[i].base, &buffers[i].length);
            total += buffers[i].length;
        }
        auto shape = velmora::sim::commandShape(cdb[0]);
        if (!shape && total > 0) {
            say("tcmu: %s: unknown command with %zu bytes of data: refused 5/20/00", text.c_str(), total);
            const uint8_t sense[18] = {0x70, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00};
            ring_answer(map_, &e, 0x02, sense, sizeof sense, 0, 0);
            return;
        }
        DataDirection direction = shape ? shape->direction : DataDirection::None;
        if (direction == DataDirection::None && total > 0) {
            say("tcmu: %s: %zu bytes offered to a command without data: not passed on", text.c_str(), total);
            total = 0;
        }
        std::vector<uint8_t> data(total);
        size_t at = 0;
        if (direction == DataDirection::ToDevice)
            for (const Buffer& b : buffers) {
                std::memcpy(data.data() + at, b.base, b.length);
                at += b.length;
            }
        velmora::sim::ScsiOutcome out = drive_.execute(cdb, direction, data, 0);
        if (direction == DataDirection::ToHost) {
            at = 0;
            for (const Buffer& b : buffers) {
                if (at >= out.transferred) break;
                size_t part = std::min<size_t>(b.length, out.transferred - at);
                std::memcpy(b.base, data.data() + at, part);
                at += part;
            }
        }
        if (trace_) {
            const std::vector<uint8_t>& k = out.sense;
            say("tcmu: %s: %zu-byte buffer, status %02X%s, %u bytes moved", text.c_str(), data.size(), out.status,
                k.size() > 13 ? (" " + std::to_string(k[2] & 0x0F) + "/" + cdbText(&k[12], 2)).c_str() : "",
                out.transferred);
        }
        // A good answer that moved less than the CDB asked of a transfer counted in blocks, or a
        // buffer smaller than the CDB asks, is worth a line: either would lose data quietly.
        const std::optional<uint32_t> expected = shape ? velmora::sim::expectedBytes(*shape, cdb) : std::nullopt;
        if (expected && data.size() < *expected)
            say("tcmu: %s: the kernel's buffer holds %zu of the %u bytes the CDB asks", text.c_str(), data.size(),
                *expected);
        else if (out.status == 0 && shape && shape->unit > 1 && out.transferred < data.size())
            say("tcmu: %s: short transfer, %u of %zu bytes", text.c_str(), out.transferred, data.size());
        const bool readLength = direction == DataDirection::ToHost && info_.reports_read_length;
        ring_answer(map_, &e, out.status, out.sense.data(), out.sense.size(), readLength, out.transferred);
    }

    void* map_;
    struct ring_info info_;
    velmora::sim::Drive& drive_;
    bool trace_;
};

size_t mapSize(const std::string& uio) {
    std::string name = uio.substr(uio.rfind('/') + 1);
    std::ifstream in("/sys/class/uio/" + name + "/maps/map0/size");
    std::string text;
    in >> text;
    return text.empty() ? 0 : std::stoul(text, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool trace = argc == 4 && std::strcmp(argv[1], "--trace") == 0;
    if (trace) ++argv;
    if (argc != 3 + trace) {
        std::fprintf(stderr, "usage: %s [--trace] DISC /dev/uioN\n", argv[0]);
        return 2;
    }
    try {
        auto drive = velmora::sim::openDrive(argv[1]);
        const size_t size = mapSize(argv[2]);
        int fd = open(argv[2], O_RDWR | O_CLOEXEC);
        if (fd < 0 || size == 0) {
            say("tcmu: %s: cannot open the device or read its map size: %s", argv[2], std::strerror(errno));
            return 1;
        }
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            say("tcmu: %s: mmap of %zu bytes failed: %s", argv[2], size, std::strerror(errno));
            return 1;
        }
        Ring ring(map, *drive, trace);
        say("tcmu: %s on %s: ring version %u, flags %#x, %u bytes", argv[1], argv[2], ring.info().version,
            ring.info().flags, ring.info().size);
        // Commands queued before the device was opened raised no event this process can wait
        // for: the ring is served first, then after each event.
        for (;;) {
            if (ring.serve()) {
                uint32_t one = 1;
                if (write(fd, &one, sizeof one) != sizeof one) say("tcmu: %s: completion not signalled", argv[2]);
            }
            uint32_t events = 0;
            while (read(fd, &events, sizeof events) != sizeof events) {
                if (errno == EINTR) continue;
                say("tcmu: %s: read failed: %s", argv[2], std::strerror(errno));
                return 1;
            }
        }
    } catch (const std::exception& e) {
        say("tcmu: %s", e.what());
        return 1;
    }
}
