// The lock a disc's recorders share, so that a disc is one state for every process
// and thread, as a drive is. It is the file DISC.lock beside the disc, with two
// locks on it (open file description locks, so two recorders of one process exclude
// each other too):
//   the command lock, held while one command runs: it reads the state, changes it
//   and writes it back before the next recorder's command starts;
//   the write lock, held by the recorder writing a track, from the track's first
//   WRITE until the track is closed or the recorder goes away. Meanwhile other
//   recorders answer what would change the disc with "long write in progress".
// A disc in a folder where the lock file can be neither made nor opened for writing
// (a read-only file system) has no lock: nothing can change it.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::sim {

class DiscLock {
public:
    // Opens (making when needed) the lock file of the disc `discPath`; throws
    // velmora::Failure naming it when something other than an ordinary file is there.
    explicit DiscLock(const std::string& discPath);
    ~DiscLock();
    DiscLock(const DiscLock&) = delete;
    DiscLock& operator=(const DiscLock&) = delete;

    bool available() const { return fd_ >= 0; }
    // Waits for the command lock.
    void lockCommand();
    void unlockCommand();
    // Takes the write lock when no other recorder holds it; true when this one holds it now.
    bool takeWrite();
    void releaseWrite();
    bool holdsWrite() const { return holdsWrite_; }
    // Another recorder, in this process or another, holds the write lock.
    bool writeHeldElsewhere() const;
    // A number that every saving recorder raises under the command lock, so that a
    // recorder sees a change of the state even where file times are coarse.
    uint64_t revision() const;
    void raiseRevision();

private:
    int fd_ = -1;
    bool holdsWrite_ = false;
};

// Scoped command lock.
class CommandLock {
public:
    explicit CommandLock(DiscLock& lock) : lock_(lock) { lock_.lockCommand(); }
    ~CommandLock() { lock_.unlockCommand(); }
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

private:
    DiscLock& lock_;
};

std::string lockFilePath(const std::string& discPath);

// A track of the disc is being written by a recorder (the write lock is held); for
// people looking at the disc from outside (velmora sim show, velmora info).
bool discBeingWritten(const std::string& discPath);

}  // namespace velmora::sim
