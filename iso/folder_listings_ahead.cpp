/*
 * Lists folders on worker threads ahead of the caller that needs them. A listing joins a queue; a
 * worker takes it from the front, lists it with the lock released and wakes whoever waits for it,
 * while a caller who comes before any worker takes it off the queue and lists it itself. One mutex
 * guards the queue, the ending flag and each listing's state, and that state decides who may touch
 * the entries.
 */
#include "iso/folder_listings_ahead.h"

#include <algorithm>

namespace velmora::iso {

FolderListingsAhead::FolderListingsAhead(unsigned threads) : mostThreads_(std::max(1u, threads)) {}

FolderListingsAhead::~FolderListingsAhead() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        waiting_.clear();
    }
    asked_.notify_all();
    threads_.clear();  // joins each
}

std::shared_ptr<PendingListing> FolderListingsAhead::ask(std::string folder) {
    auto listing = std::make_shared<PendingListing>(std::move(folder));
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(listing);
        // A thread is added only when more listings wait than threads exist: the second ask starts
        // a second thread only if the first listing is still queued.
        if (threads_.size() < mostThreads_ && threads_.size() < waiting_.size())
            threads_.emplace_back([this] { listWhatIsAsked(); });
    }
    asked_.notify_one();
    return listing;
}

std::vector<FolderEntry> FolderListingsAhead::take(PendingListing& listing) {
    std::unique_lock lock(mutex_);
    if (listing.state_ == PendingListing::State::waiting) {
        // Sooner made here than waited for: the threads are busy with the ones before it.
        listing.state_ = PendingListing::State::underWay;
        // Left in the queue, it would be listed again by a thread.
        std::erase_if(waiting_, [&](const std::shared_ptr<PendingListing>& l) { return l.get() == &listing; });
        lock.unlock();
        return listFolder(listing.folder_, kListOnOneThread);
    }
    made_.wait(lock, [&] { return listing.state_ == PendingListing::State::made; });
    if (listing.failure_) std::rethrow_exception(listing.failure_);
    return std::move(listing.entries_);
}

void FolderListingsAhead::listWhatIsAsked() {
    std::unique_lock lock(mutex_);
    for (;;) {
        asked_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
        if (ending_) return;
        const std::shared_ptr<PendingListing> listing = std::move(waiting_.front());
        waiting_.pop_front();
        listing->state_ = PendingListing::State::underWay;
        lock.unlock();
        // Needs no lock: underWay keeps take() off the entries and the failure until made is set
        // under the lock.
        list(*listing);
        lock.lock();
        listing->state_ = PendingListing::State::made;
        made_.notify_all();
    }
}

// Each thread lists on its own: the scan's threads are the few it may have.
void FolderListingsAhead::list(PendingListing& listing) {
    try {
        listing.entries_ = listFolder(listing.folder_, kListOnOneThread);
    } catch (...) {
        // An exception leaving the thread's function would end the process.
        listing.failure_ = std::current_exception();
    }
}

}  // namespace velmora::iso
