// Bounds-checked little-endian decoding from one in-memory buffer.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/files/byte_streams.h"
#include "project/format/field_size.h"
#include "project/format/project_format.h"

namespace vesmarel {

enum class TextRead { Read, TooLong, EndsInside };

// Reads fields in file order, from bytes in memory or from a source. A read
// past the end reads nothing and makes the reader fail; it stays failed, so
// callers check once per run of fields rather than once per field. Its
// messages say where in the file it is.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : window_(bytes), size_(bytes.size()) {}
    explicit ByteReader(ByteSource& source) : source_(&source), size_(source.size()) {}

    std::size_t offset() const { return offset_; }

    std::size_t remaining() const { return size_ - offset_; }
    std::size_t size() const { return size_; }
    bool failed() const { return failed_; }

    template <typename Field>
    void read(Field& field) {
        readAll(field);
    }

    // Reads consecutive fields with one bounds check for all of them: when
    // the file ends inside them, none is read.
    template <typename... Fields>
    requires kAllFixedSize<Fields...>
    void readAll(Fields&... fields) {
        const std::uint8_t* p = take((kFieldSize<Fields> + ...));
        if (!p) return;
        (decode(p, fields), ...);
    }

    // `count` 16-bit values into `values`, which is resized to hold them.
    void readWords(std::vector<std::int16_t>& values, std::size_t count) {
        const std::uint8_t* p = take(2 * count);
        if (!p) return;
        values.resize(count);
        for (std::int16_t& v : values) decode(p, v);
    }

    // `count` byte records into `records`, which is resized to hold them.
    template <std::size_t N>
    void readRecords(std::vector<std::array<std::uint8_t, N>>& records, std::size_t count) {
        static_assert(sizeof(std::array<std::uint8_t, N>) == N, "byte records are held without padding");
        const std::uint8_t* p = take(N * count);
        if (!p) return;
        // Appended one by one rather than zero-filled first and then copied
        // over: the destination is written once.
        records.clear();
        records.reserve(count);
        for (std::size_t i = 0; i < count; ++i, p += N) {
            std::array<std::uint8_t, N> record;
            std::memcpy(record.data(), p, N);
            records.push_back(record);
        }
    }

    // A TokenString: its characters up to the closing space, which is
    // consumed too. A text that is too long or that the file ends inside is
    // not read, and the reader stays where it was.
    TextRead readText(TokenString& text) {
        // The closing space is looked for among at most 257 bytes: 256 characters and itself.
        const std::size_t longest = std::min(remaining(), kTokenStringMaxLength + 1);
        if (!held(longest)) return TextRead::EndsInside;
        const auto window = window_.subspan(offset_ - windowStart_, longest);
        const auto space = std::find(window.begin(), window.end(), std::uint8_t{' '});
        if (space == window.end())
            return window.size() > kTokenStringMaxLength ? TextRead::TooLong : TextRead::EndsInside;
        const auto length = static_cast<std::size_t>(space - window.begin());
        text.assign(reinterpret_cast<const char*>(window.data()), length);
        offset_ += length + 1;
        return TextRead::Read;
    }

    // "file ends at byte 31604 inside room 3, static 2 of 5"
    std::string endsInside(std::string_view where) const {
        return "file ends at byte " + std::to_string(size()) + " inside " + std::string(where);
    }
    // "room 3 at byte 250: block count 2 x -3 is negative"
    std::string problemAt(std::string_view where, std::string_view problem) const {
        return std::string(where) + " at byte " + std::to_string(offset_) + ": " + std::string(problem);
    }

private:
    // Integers in memory have the file's byte order.
    static constexpr bool kHeldInFileOrder = std::endian::native == std::endian::little;

    template <std::integral T>
    static void decode(const std::uint8_t*& p, T& value) {
        if constexpr (kHeldInFileOrder) {
            // One load, which the compiler does not always make of the
            // bytes put together.
            std::memcpy(&value, p, sizeof(T));
        } else {
            std::make_unsigned_t<T> v = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
            value = static_cast<T>(v);
        }
        p += sizeof(T);
    }

    static void decode(const std::uint8_t*& p, RawFloat& value) { decode(p, value.bits); }

    // Bytes, or integers that are held in the file's byte order: copied in
    // one go.
    template <std::integral T, std::size_t N>
    requires(sizeof(T) == 1 || kHeldInFileOrder) static void decode(const std::uint8_t*& p, std::array<T, N>& values) {
        static_assert(sizeof(values) == N * sizeof(T), "arrays of integers are held without padding");
        std::memcpy(values.data(), p, sizeof(values));
        p += sizeof(values);
    }

    template <typename T, std::size_t N>
    static void decode(const std::uint8_t*& p, std::array<T, N>& values) {
        for (T& v : values) decode(p, v);
    }

    const std::uint8_t* take(std::size_t n) {
        if (failed_ || remaining() < n || !held(n)) {
            fail();
            return nullptr;
        }
        const std::uint8_t* p = window_.data() + (offset_ - windowStart_);
        offset_ += n;
        return p;
    }

    // Whether the `n` bytes after the offset (n <= remaining()) are in
    // memory, once the source was asked for them where they were not.
    bool held(std::size_t n) {
        if (offset_ + n <= windowStart_ + window_.size()) return true;
        if (source_ == nullptr) return false;
        window_ = source_->bytesFrom(offset_, n);
        windowStart_ = offset_;
        return window_.size() >= n;
    }

    void fail() {
        failed_ = true;
        offset_ = size_;
    }

    ByteSource* source_ = nullptr;
    std::span<const std::uint8_t> window_;  // bytes from windowStart_ on
    std::size_t windowStart_ = 0;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace vesmarel
