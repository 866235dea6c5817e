// Serving the reads of an input from memory, in pieces of a test's choosing,
// so that a test decides how a file's bytes arrive and whether they are as
// many as its length said.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "project/files/file_io.h"

namespace vesmarel::testing {

// While it lives, every read of an input is served from `bytes` instead, at
// most `firstPiece` bytes by the first read and `piece` by each one after;
// the file's length is still its own. From byte `failAt` on (if given) reads
// fail. One at a time.
class ServedReads {
public:
    ServedReads(std::vector<std::uint8_t> bytes, std::size_t firstPiece, std::size_t piece,
                std::optional<std::size_t> failAt = std::nullopt)
        : bytes_(std::move(bytes)), firstPiece_(firstPiece), piece_(piece), failAt_(failAt) {
        serving = this;
        setReadHook(serve);
    }
    ~ServedReads() {
        setReadHook(nullptr);
        serving = nullptr;
    }
    ServedReads(const ServedReads&) = delete;
    ServedReads& operator=(const ServedReads&) = delete;

private:
    static long long serve(const ReadSome&, std::uint8_t* into, std::size_t size) {
        ServedReads& s = *serving;
        if (s.failAt_ && s.offset_ >= *s.failAt_) {
            errno = EIO;
            return -1;
        }
        const std::size_t limit = s.offset_ == 0 ? s.firstPiece_ : s.piece_;
        const std::size_t n = std::min({size, limit, s.bytes_.size() - s.offset_});
        if (n > 0) std::memcpy(into, s.bytes_.data() + s.offset_, n);
        s.offset_ += n;
        return static_cast<long long>(n);
    }

    inline static ServedReads* serving = nullptr;
    const std::vector<std::uint8_t> bytes_;
    const std::size_t firstPiece_;
    const std::size_t piece_;
    const std::optional<std::size_t> failAt_;
    std::size_t offset_ = 0;
};

}  // namespace vesmarel::testing
