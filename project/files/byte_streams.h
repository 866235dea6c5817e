// The two ends through which bytes pass between a file and the format: a
// source that a reader takes a file's bytes from piece by piece, and a sink
// that a writer hands an image to piece by piece. Neither knows records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesmarel {

// Where a reader's bytes come from when they are not all in memory at once,
// such as a file read piece by piece.
class ByteSource {
public:
    // The input's length in bytes.
    virtual std::size_t size() const = 0;
    // At least bytes [offset, offset + count) of the input, count <= size() -
    // offset, in memory at once until the next call; empty when they cannot
    // be had. Offsets only grow from call to call.
    virtual std::span<const std::uint8_t> bytesFrom(std::size_t offset, std::size_t count) = 0;

protected:
    ~ByteSource() = default;
};

// Where a writer's bytes go. The writer fills a window of memory that the
// sink hands out; when it is full the sink takes the filled bytes and hands
// out the next window.
class ByteSink {
public:
    // Takes the bytes written into the current window and returns the next
    // window, which is never empty.
    virtual std::span<std::uint8_t> next(std::span<const std::uint8_t> filled) = 0;
    // Takes the bytes written into the current window after the last field.
    virtual void finish(std::span<const std::uint8_t> filled) = 0;

protected:
    ~ByteSink() = default;
};

}  // namespace vesmarel
