// Little-endian encoding into one growing in-memory buffer.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <vector>

#include "project/project_format.h"

namespace vesmarel {

// Appends fields in little-endian order to a vector it refers to, which must outlive the writer;
// no write can fail.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    template <std::integral T>
    void write(T value) {
        auto v = static_cast<std::make_unsigned_t<T>>(value);
        // Low byte first: std::uint16_t 0x1234 appends 0x34 then 0x12; a signed value goes through
        // its unsigned form, so std::int16_t -1 appends 0xFF 0xFF.
        for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    void write(RawFloat value) { write(value.bits); }

    // A TokenString: all its characters, then one space.
    void write(const TokenString& text) {
        out_.insert(out_.end(), text.begin(), text.end());
        out_.push_back(' ');
    }

    template <std::integral T, std::size_t N>
    requires(sizeof(T) == 1) void write(const std::array<T, N>& bytes) {
        // One-byte elements go in with a single insert.
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        out_.insert(out_.end(), p, p + N);
    }

    template <typename T, std::size_t N>
    requires(sizeof(T) > 1) void write(const std::array<T, N>& values) {
        // Wider elements are written one by one, each little-endian, in array order.
        for (const T& v : values) write(v);
    }

    template <typename... Fields>
    void writeAll(const Fields&... fields) {
        (write(fields), ...);
    }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace vesmarel
