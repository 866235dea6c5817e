#include "project/read_ahead.h"

#include <algorithm>
#include <system_error>

namespace vesmarel {

bool ReadAhead::start(const char* path) {
    try {
        reader_ = std::jthread([this, path] { read(path); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

ReadAhead::~ReadAhead() { stopFollowing(); }

void ReadAhead::read(const char* path) {
    try {
        readFileBytes(path, bytes_, error_, this);
    } catch (...) {
        thrown_ = std::current_exception();
    }
    // The passed pages that the read did not take go back now.
    std::vector<std::size_t> spares;
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        spares.swap(spares_);
    }
    changed_.notify_all();
    for (const std::size_t page : spares) releaseInputBefore(memory_, allocated_, page, page + kInputPageBytes);
}

// Nothing more will be decoded: the read goes on without waiting for it.
void ReadAhead::stopFollowing() {
    {
        const std::lock_guard lock(mutex_);
        decodingStopped_ = true;
    }
    changed_.notify_all();
}

std::span<const std::uint8_t> ReadAhead::awaitStart() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !following_.empty() || ended_; });
    return following_;
}

std::string ReadAhead::finish() {
    stopFollowing();
    if (reader_.joinable()) reader_.join();
    if (thrown_) std::rethrow_exception(thrown_);
    return error_;
}

std::size_t ReadAhead::awaitBeyond(std::size_t arrived) {
    if (const std::size_t now = arrived_.load(std::memory_order_acquire); now > arrived) return now;
    std::unique_lock lock(mutex_);
    decodingWaits_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return arrived_.load(std::memory_order_acquire) > arrived || ended_; });
    decodingWaits_ = false;
    return arrived_.load(std::memory_order_acquire);
}

void ReadAhead::willRead(std::span<const std::uint8_t> bytes) {
    {
        const std::lock_guard lock(mutex_);
        following_ = bytes;
        memory_ = bytes_.data();
        allocated_ = bytes_.capacity();
    }
    changed_.notify_all();
}

// The decoding has passed these bytes for good, so that the file and the
// records it has become are not held whole at once: their whole pages are
// read into again further on, or once the read has ended go back to the
// system.
void ReadAhead::doneWith(std::size_t offset) {
    if (offset < passed_ + kInputPageBytes || !inputHasPages(allocated_)) return;
    const std::size_t whole = std::min(offset, allocated_) / kInputPageBytes * kInputPageBytes;
    bool readOn = false;
    {
        const std::lock_guard lock(mutex_);
        readOn = !ended_;
        if (readOn) {
            for (std::size_t page = passed_; page < whole; page += kInputPageBytes) spares_.push_back(page);
            passedPages_ = whole;
        }
    }
    if (readOn) {
        changed_.notify_all();
    } else {
        releaseInputBefore(memory_, allocated_, passed_, whole);
    }
    passed_ = whole;
}

void ReadAhead::willFill(std::size_t, std::size_t to) {
    if (!inputHasPages(allocated_)) return;
    for (; readied_ < std::min(to, allocated_); readied_ += kInputPageBytes) readyPage(readied_);
}

// Readies the page `page` bytes in for its first read: a page that the
// decoding passed is moved there; fresh memory is taken while the read is
// at most kPagesAhead pages ahead of the decoding, or the decoding waits for
// it or has stopped.
void ReadAhead::readyPage(std::size_t page) {
    std::size_t spare = 0;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return !spares_.empty() || page < passedPages_ + kPagesAhead * kInputPageBytes || decodingWaits_ ||
                   decodingStopped_;
        });
        if (spares_.empty()) return;
        spare = spares_.back();
        spares_.pop_back();
    }
    if (!reuseInputPage(memory_, allocated_, spare, page))
        releaseInputBefore(memory_, allocated_, spare, spare + kInputPageBytes);
}

// Taking the lock orders the news after a waiting decoder's last look at it,
// so that the decoder is asleep and woken, or sees it when it looks. Woken,
// it no longer waits for the read, even before it runs: should what arrived
// not be enough, it says it waits again.
void ReadAhead::haveRead(std::size_t count) {
    arrived_.store(count, std::memory_order_release);
    {
        const std::lock_guard lock(mutex_);
        decodingWaits_ = false;
    }
    changed_.notify_all();
}

}  // namespace vesmarel
