// Little-endian encoding into windows of memory that a sink hands out.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "project/files/byte_streams.h"
#include "project/format/field_size.h"
#include "project/format/project_format.h"

namespace vesmarel {

// Writes fields in file order.
class ByteWriter {
public:
    explicit ByteWriter(ByteSink& sink) : sink_(sink) { start(sink_.next({})); }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    // One field, or consecutive fields. Fixed-width fields in a row are
    // checked against the end of the window once and stored through a local
    // pointer (a byte store may alias the writer's own pointers, which would
    // otherwise be reloaded after each).
    template <typename... Fields>
    void writeAll(const Fields&... fields) {
        if constexpr (kAllFixedSize<Fields...>) {
            constexpr std::size_t total = (kFieldSize<Fields> + ...);
            if (static_cast<std::size_t>(end_ - next_) >= total) [[likely]] {
                std::uint8_t* p = next_;
                (store(p, fields), ...);
                next_ = p;
                return;
            }
        }
        (writeOneByOne(fields), ...);
    }

    template <typename Field>
    void write(const Field& field) {
        writeAll(field);
    }

    // `count` records of bytes, held back to back.
    template <std::size_t N>
    void writeRecords(const std::array<std::uint8_t, N>* records, std::size_t count) {
        static_assert(sizeof(std::array<std::uint8_t, N>) == N, "byte records are held without padding");
        if (count == 0) return;
        put(reinterpret_cast<const std::uint8_t*>(records), N * count);
    }

    // Hands the last bytes to the sink; nothing may be written after it.
    void finish() { sink_.finish(filled()); }

private:
    template <std::integral T>
    static void store(std::uint8_t*& p, T value) {
        auto v = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        p += sizeof(T);
    }

    static void store(std::uint8_t*& p, RawFloat value) { store(p, value.bits); }

    template <std::integral T, std::size_t N>
    requires(sizeof(T) == 1) static void store(std::uint8_t*& p, const std::array<T, N>& bytes) {
        std::memcpy(p, bytes.data(), N);
        p += N;
    }

    template <typename T, std::size_t N>
    requires(sizeof(T) > 1) static void store(std::uint8_t*& p, const std::array<T, N>& values) {
        for (const T& v : values) store(p, v);
    }

    // The path for fields that may reach beyond the window, or whose size
    // varies.
    template <std::integral T>
    void writeOneByOne(T value) {
        std::uint8_t bytes[sizeof(T)];
        std::uint8_t* p = bytes;
        store(p, value);
        put(bytes, sizeof(T));
    }

    void writeOneByOne(RawFloat value) { writeOneByOne(value.bits); }

    // A TokenString: all its characters, then one space.
    void writeOneByOne(const TokenString& text) {
        put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        writeOneByOne(std::uint8_t{' '});
    }

    template <typename T, std::size_t N>
    void writeOneByOne(const std::array<T, N>& values) {
        for (const T& v : values) writeOneByOne(v);
    }

    void put(const std::uint8_t* bytes, std::size_t n) {
        while (n > 0) {
            if (next_ == end_) start(sink_.next(filled()));
            const std::size_t piece = std::min(n, static_cast<std::size_t>(end_ - next_));
            std::memcpy(next_, bytes, piece);
            next_ += piece;
            bytes += piece;
            n -= piece;
        }
    }

    std::span<const std::uint8_t> filled() const { return {begin_, static_cast<std::size_t>(next_ - begin_)}; }

    void start(std::span<std::uint8_t> window) {
        begin_ = window.data();
        next_ = begin_;
        end_ = begin_ + window.size();
    }

    ByteSink& sink_;
    std::uint8_t* begin_ = nullptr;
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
};

// Collects the bytes in a vector sized up front. Should the size fall short,
// the vector grows; at the end it holds exactly the bytes written.
class VectorSink final : public ByteSink {
public:
    VectorSink(std::vector<std::uint8_t>& out, std::size_t expectedSize) : out_(out) { out_.resize(expectedSize); }

    std::span<std::uint8_t> next(std::span<const std::uint8_t> filled) override {
        used_ += filled.size();
        if (used_ == out_.size()) out_.resize(std::max<std::size_t>(2 * out_.size(), 4096));
        return std::span(out_).subspan(used_);
    }

    void finish(std::span<const std::uint8_t> filled) override { out_.resize(used_ + filled.size()); }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t used_ = 0;
};

}  // namespace vesmarel
