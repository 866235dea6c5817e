// Reading a file on a thread of its own while what is read of it is used.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "project/byte_reader.h"
#include "project/file_io.h"

namespace vesmarel {

// Reads a whole file as readFileBytes does, on a thread of its own, and hands
// a regular file's bytes on as they arrive: its first piece can be decoded
// while the rest is read. Once its read has ended the whole file is held.
//
// A large file's pages that the decoding has passed are read into again
// further on, where the system would otherwise have to clear fresh memory:
// the read keeps a few pages ahead of the decoding, and goes on regardless
// while the decoding waits for it or has stopped.
class ReadAhead final : public ReadFollower, public ArrivingBytes {
public:
    ReadAhead() = default;
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading `path`, which must outlive the read; false when no
    // thread could be started for it.
    bool start(const char* path);

    // Waits until the file's bytes start to arrive: all of them, most not
    // read yet. Empty when the input was read without being followed (it is
    // not a regular file, or is empty) or could not be read.
    std::span<const std::uint8_t> awaitStart();

    // Waits for the read to end, nothing more being decoded: the message
    // that it failed with, or an empty string. A failure to allocate is
    // thrown again here.
    std::string finish();

    // The whole input, once finish() found no failure.
    const InputBytes& bytes() const { return bytes_; }

    std::size_t awaitBeyond(std::size_t arrived) override;
    void doneWith(std::size_t offset) override;

private:
    void willRead(std::span<const std::uint8_t> bytes) override;
    void haveRead(std::size_t count) override;
    void willFill(std::size_t from, std::size_t to) override;
    void read(const char* path);
    void readyPage(std::size_t page);
    void stopFollowing();

    // Pages read into ahead of the decoding's, from fresh memory.
    static constexpr std::size_t kPagesAhead = 2;

    std::mutex mutex_;
    std::condition_variable changed_;

    std::span<const std::uint8_t> following_;  // guarded by mutex_
    // The memory read into, set with following_ and then left alone; and
    // how much of it the decoding passed for good, on the decoding thread.
    std::uint8_t* memory_ = nullptr;
    std::size_t allocated_ = 0;
    std::size_t passed_ = 0;
    // Guarded by mutex_: the pages that the decoding passed, up to
    // passedPages_ bytes in; those of them not read into again yet; whether
    // the decoding waits for the read, or has stopped.
    std::size_t passedPages_ = 0;
    std::vector<std::size_t> spares_;
    bool decodingWaits_ = false;
    bool decodingStopped_ = false;
    // On the reading thread: the pages before this many bytes are read into.
    std::size_t readied_ = 0;
    bool ended_ = false;  // guarded by mutex_
    std::atomic<std::size_t> arrived_{0};
    InputBytes bytes_;
    std::string error_;
    std::exception_ptr thrown_;
    std::jthread reader_;  // last: joined before the rest goes
};

}  // namespace vesmarel
