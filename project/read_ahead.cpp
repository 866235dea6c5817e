#include "project/read_ahead.h"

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

void ReadAhead::read(const char* path) {
    try {
        readFileBytes(path, bytes_, error_, this);
    } catch (...) {
        thrown_ = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

std::span<const std::uint8_t> ReadAhead::awaitStart() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !following_.empty() || ended_; });
    return following_;
}

std::string ReadAhead::finish() {
    if (reader_.joinable()) reader_.join();
    if (thrown_) std::rethrow_exception(thrown_);
    return error_;
}

std::size_t ReadAhead::awaitBeyond(std::size_t arrived) {
    if (const std::size_t now = arrived_.load(std::memory_order_acquire); now > arrived) return now;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_.load(std::memory_order_acquire) > arrived || ended_; });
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

// The decoding has passed these bytes for good: their pages go back to the
// system a huge page at a time, so that the file and the records it has
// become are not held whole at once.
void ReadAhead::doneWith(std::size_t offset) {
    if (offset < released_ + kReleaseStep) return;
    released_ = releaseInputBefore(memory_, allocated_, released_, offset);
}

void ReadAhead::haveRead(std::size_t count) {
    arrived_.store(count, std::memory_order_release);
    tellWaiters();
}

// Taking the lock orders the news after a waiter's last look at it, so that
// the waiter is asleep and woken, or sees it when it looks.
void ReadAhead::tellWaiters() {
    { const std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

}  // namespace vesmarel
