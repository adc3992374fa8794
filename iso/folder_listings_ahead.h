// Folder listings made ahead of a scan that will need them, on a few threads the scan
// owns, so that the lookups of the next folders wait for the file system while the scan
// adds the files of this one.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iso/local_fs.h"

namespace velmora::iso {

// One folder's listing asked for ahead: waiting, under way, or made (its entries or its failure).
class PendingListing {
    friend class FolderListingsAhead;
    enum class State { waiting, underWay, made };
    std::string folder_;
    State state_ = State::waiting;
    std::vector<FolderEntry> entries_;
    std::exception_ptr failure_;

public:
    explicit PendingListing(std::string folder) : folder_(std::move(folder)) {}
};

class FolderListingsAhead {
public:
    // At most `threads` threads, started when the first listing is asked for.
    explicit FolderListingsAhead(unsigned threads);
    // Drops the listings no thread has started and waits for those under way.
    ~FolderListingsAhead();
    FolderListingsAhead(const FolderListingsAhead&) = delete;
    FolderListingsAhead& operator=(const FolderListingsAhead&) = delete;

    // Starts the listing of `folder` once the ones asked for before it have started.
    std::shared_ptr<PendingListing> ask(std::string folder);
    // The listing, as listFolder gives it: made on the caller's thread when no thread has
    // started it yet, waited for when one has. Its failure is raised here, and only here,
    // so a listing nobody takes fails nothing.
    std::vector<FolderEntry> take(PendingListing& listing);

private:
    void listWhatIsAsked();
    static void list(PendingListing& listing);

    const unsigned mostThreads_;
    std::mutex mutex_;
    std::condition_variable asked_, made_;
    std::deque<std::shared_ptr<PendingListing>> waiting_;
    bool ending_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the fields they use go
};

}  // namespace velmora::iso
