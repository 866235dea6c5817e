// Bounds-checked little-endian decoding from one in-memory buffer.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>

#include "project/project_format.h"

namespace vesmarel {

// Reads fixed-width fields in file order. A read past the end reads nothing
// and makes the reader fail; it stays failed, so callers check once per
// record rather than once per field.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return bytes_.size() - offset_; }
    std::size_t size() const { return bytes_.size(); }
    bool failed() const { return failed_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    template <std::integral T>
    void read(T& value) {
        const std::uint8_t* p = take(sizeof(T));
        if (!p) return;
        std::make_unsigned_t<T> v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::make_unsigned_t<T>(p[i]) << (8 * i);
        value = static_cast<T>(v);
    }

    void read(RawFloat& value) { read(value.bits); }

    template <std::integral T, std::size_t N>
    requires(sizeof(T) == 1) void read(std::array<T, N>& bytes) {
        if (const std::uint8_t* p = take(N)) std::memcpy(bytes.data(), p, N);
    }

    template <typename T, std::size_t N>
    requires(sizeof(T) > 1) void read(std::array<T, N>& values) {
        if (remaining() < sizeof(T) * N) {
            fail();
            return;
        }
        for (T& v : values) read(v);
    }

    template <typename... Fields>
    void readAll(Fields&... fields) {
        (read(fields), ...);
    }

    void skip(std::size_t n) { take(n); }

private:
    const std::uint8_t* take(std::size_t n) {
        if (failed_ || remaining() < n) {
            fail();
            return nullptr;
        }
        const std::uint8_t* p = bytes_.data() + offset_;
        offset_ += n;
        return p;
    }
    void fail() {
        failed_ = true;
        offset_ = bytes_.size();
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace vesmarel
