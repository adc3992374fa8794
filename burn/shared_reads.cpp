#include "burn/shared_reads.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace velmora::burn {

struct SharedReads::Chunk {
    std::vector<uint8_t> data;
    size_t bytes = 0;            // read; fewer than a chunk only at the end of the file
    bool loading = true;         // being read by the reader that asked for it first
    bool failed = false;
    std::string problem;
    uint64_t age = 0;            // the order chunks were read in: the oldest goes first
};

struct SharedReads::Entry {
    Entry(std::string p, size_t readers)
        : path(std::move(p)), position(readers, -1), done(readers, false), own(readers) {}
    std::string path;
    std::unique_ptr<transport::platform::ReadableFile> file;   // the shared handle
    std::string openProblem;     // why the file cannot be opened; the same answer for every reader
    std::mutex fileMutex;        // one read at a time through the shared handle
    std::map<int64_t, Chunk> chunks;
    std::set<int64_t> everLoaded;         // chunks read into the ring, held or gone
    std::vector<int64_t> position;        // per reader: the chunk of its last read (-1 before any)
    std::vector<bool> done;               // per reader: its handle is closed
    std::vector<std::unique_ptr<transport::platform::ReadableFile>> own;   // a reader's own handle
    FileReads reads;
};

// A reader's file: reads go through the ring.
class SharedReads::Handle : public transport::platform::ReadableFile {
public:
    Handle(SharedReads& owner, Entry& entry, size_t reader) : owner_(owner), entry_(entry), reader_(reader) {}
    ~Handle() override { owner_.closed(entry_, reader_); }
    std::optional<size_t> readAt(int64_t offset, std::span<uint8_t> out) override {
        return owner_.readAt(entry_, reader_, offset, out, problem_);
    }
    int64_t length() override {
        std::lock_guard file(entry_.fileMutex);
        return entry_.file ? entry_.file->length() : -1;
    }
    const std::string& problem() const override { return problem_; }

private:
    SharedReads& owner_;
    Entry& entry_;
    size_t reader_;
    std::string problem_;
};

SharedReads::SharedReads(size_t readers, Limits limits)
    : readers_(readers), limits_(limits), left_(readers, false), ownBytes_(readers, 0) {}

SharedReads::~SharedReads() = default;

writer::FileOpener SharedReads::opener(size_t reader) {
    return [this, reader](const std::string& path) { return open(reader, path); };
}

transport::platform::OpenedFile SharedReads::open(size_t reader, const std::string& path) {
    std::lock_guard lock(mutex_);
    std::unique_ptr<Entry>& slot = entries_[path];
    if (!slot) {
        slot = std::make_unique<Entry>(path, readers_);
        transport::platform::OpenedFile opened = transport::platform::openForReading(path);
        slot->file = std::move(opened.file);
        slot->openProblem = opened.problem;
        if (slot->file) ++slot->reads.opens;
    }
    Entry& entry = *slot;
    if (!entry.file && entry.openProblem.empty()) {
        // Every reader had closed it; this one opens it again.
        transport::platform::OpenedFile opened = transport::platform::openForReading(path);
        if (!opened.file) return {nullptr, opened.problem};
        entry.file = std::move(opened.file);
        ++entry.reads.opens;
    }
    if (!entry.file) return {nullptr, entry.openProblem};
    entry.done[reader] = false;
    entry.position[reader] = -1;
    return {std::make_unique<Handle>(*this, entry, reader), {}};
}

std::optional<size_t> SharedReads::readAt(Entry& entry, size_t reader, int64_t offset, std::span<uint8_t> out,
                                          std::string& problem) {
    std::unique_lock lock(mutex_);
    size_t total = 0;
    while (total < out.size()) {
        const int64_t at = offset + int64_t(total);
        const int64_t index = at / limits_.chunkBytes;
        entry.position[reader] = std::max(entry.position[reader], index);
        size_t copied = 0;
        if (!readChunk(entry, reader, index, lock, out.subspan(total), at % limits_.chunkBytes, copied, problem))
            return std::nullopt;
        total += copied;
        if (copied == 0) break;   // the end of the file
    }
    dropPassed(entry);
    return total;
}

// Copies what `out` wants of chunk `index` from `within` on into `out`: from the ring, read into it
// first when no reader asked for it yet, or from the reader's own handle when it left the ring.
bool SharedReads::readChunk(Entry& entry, size_t reader, int64_t index, std::unique_lock<std::mutex>& lock,
                            std::span<uint8_t> out, int64_t within, size_t& copied, std::string& problem) {
    const size_t wanted = std::min(out.size(), size_t(limits_.chunkBytes - within));
    for (;;) {
        auto it = entry.chunks.find(index);
        if (it != entry.chunks.end() && it->second.loading) {
            loaded_.wait(lock);
            continue;
        }
        if (it != entry.chunks.end()) {
            const Chunk& chunk = it->second;
            if (chunk.failed) {
                problem = chunk.problem;
                return false;
            }
            copied = size_t(within) < chunk.bytes ? std::min(wanted, chunk.bytes - size_t(within)) : 0;
            std::memcpy(out.data(), chunk.data.data() + within, copied);
            return true;
        }
        if (entry.everLoaded.count(index)) {
            // The ring no longer holds it: this reader fell behind, and reads for itself.
            if (!entry.own[reader]) {
                transport::platform::OpenedFile opened = transport::platform::openForReading(entry.path);
                if (!opened.file) {
                    problem = opened.problem;
                    return false;
                }
                entry.own[reader] = std::move(opened.file);
                ++entry.reads.opens;
            }
            transport::platform::ReadableFile& own = *entry.own[reader];
            lock.unlock();
            const std::optional<size_t> n = own.readAt(index * limits_.chunkBytes + within, out.first(wanted));
            lock.lock();
            if (!n) {
                problem = own.problem();
                return false;
            }
            entry.reads.bytesRead += int64_t(*n);
            ownBytes_[reader] += int64_t(*n);
            copied = *n;
            return true;
        }
        // The first to ask: it reads the chunk into the ring for all.
        makeRoom();
        Chunk& chunk = entry.chunks[index];
        chunk.age = nextAge_++;
        entry.everLoaded.insert(index);
        held_ += limits_.chunkBytes;
        peakHeld_ = std::max(peakHeld_, held_);
        lock.unlock();
        std::vector<uint8_t> data(size_t(limits_.chunkBytes));
        std::optional<size_t> n;
        std::string why;
        {
            std::lock_guard file(entry.fileMutex);
            n = entry.file->readAt(index * limits_.chunkBytes, data);
            if (!n) why = entry.file->problem();
        }
        lock.lock();
        chunk.data = std::move(data);
        chunk.bytes = n.value_or(0);
        chunk.failed = !n;
        chunk.problem = why;
        chunk.loading = false;
        entry.reads.bytesRead += int64_t(chunk.bytes);
        loaded_.notify_all();
    }
}

bool SharedReads::passedByAll(const Entry& entry, int64_t index) const {
    for (size_t r = 0; r < readers_; ++r)
        if (!left_[r] && !entry.done[r] && entry.position[r] <= index) return false;
    return true;
}

void SharedReads::dropPassed(Entry& entry) {
    for (auto it = entry.chunks.begin(); it != entry.chunks.end();) {
        if (!it->second.loading && passedByAll(entry, it->first)) {
            held_ -= limits_.chunkBytes;
            it = entry.chunks.erase(it);
        } else {
            ++it;
        }
    }
}

// The ring is full: the oldest chunk read goes, whoever has yet to take it. Never a wait.
void SharedReads::makeRoom() {
    while (held_ + limits_.chunkBytes > int64_t(limits_.chunkBytes) * limits_.ringChunks) {
        Entry* oldestEntry = nullptr;
        std::map<int64_t, Chunk>::iterator oldest;
        for (auto& [path, entry] : entries_)
            for (auto it = entry->chunks.begin(); it != entry->chunks.end(); ++it)
                if (!it->second.loading && (!oldestEntry || it->second.age < oldest->second.age)) {
                    oldestEntry = entry.get();
                    oldest = it;
                }
        if (!oldestEntry) return;   // only reads in flight: they are within the bound
        oldestEntry->chunks.erase(oldest);
        held_ -= limits_.chunkBytes;
    }
}

void SharedReads::closed(Entry& entry, size_t reader) {
    std::lock_guard lock(mutex_);
    entry.done[reader] = true;
    entry.own[reader].reset();
    dropPassed(entry);
    bool all = true;
    for (size_t r = 0; r < readers_; ++r) all = all && (left_[r] || entry.done[r]);
    if (all) {
        std::lock_guard file(entry.fileMutex);
        entry.file.reset();
    }
}

void SharedReads::leave(size_t reader) {
    std::lock_guard lock(mutex_);
    left_[reader] = true;
    for (auto& [path, entry] : entries_) {
        entry->own[reader].reset();
        dropPassed(*entry);
    }
}

SharedReads::Stats SharedReads::stats() const {
    std::lock_guard lock(mutex_);
    Stats s;
    for (const auto& [path, entry] : entries_) s.files[path] = entry->reads;
    s.ownBytes = ownBytes_;
    s.peakHeldBytes = peakHeld_;
    return s;
}

}  // namespace velmora::burn
