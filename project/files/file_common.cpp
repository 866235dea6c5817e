// The parts of reading and saving that do not depend on the platform.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>

#include "project/files/file_system.h"

namespace vesmarel {

namespace {

ReplaceFaultHook faultHook = nullptr;
ReadHook readHook = nullptr;

// The first piece of memory for a stream, doubled as it fills.
constexpr std::size_t kFirstStreamBuffer = std::size_t{1} << 16;

}  // namespace

void setReplaceFaultHook(ReplaceFaultHook hook) { faultHook = hook; }
void setReadHook(ReadHook hook) { readHook = hook; }

std::string quotedName(std::string_view path) {
    std::string quoted = "'";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

Expected<void> saveFile(const char* path, std::span<const std::uint8_t> bytes) {
    return saveFile(path, file_system::bytesImage(bytes));
}

// The same on every platform, here where each platform's System (file_system.h) is whole.
HeldFile::HeldFile() = default;
HeldFile::HeldFile(std::unique_ptr<System> system) : system_(std::move(system)) {}
HeldFile::~HeldFile() = default;
HeldFile::HeldFile(HeldFile&&) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&&) noexcept = default;

namespace file_system {

bool injectedFault(ReplaceStage stage) { return faultHook && faultHook(stage); }

std::optional<Failure> injectedFailure(ReplaceStage stage) {
    if (injectedFault(stage)) return Failure{kInputOutput};
    return std::nullopt;
}

namespace {

// One line, without the closing full stop, starting in lower case as the
// shared words do.
std::string asReason(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

std::string systemReason(unsigned long code) {
    if (const char* words = sharedWords(code)) return words;
    return asReason(systemText(code));
}

Failure systemFailure(unsigned long code) { return {systemReason(code)}; }

std::string temporaryName(std::string_view suffix) {
    static std::mt19937 random{std::random_device{}()};
    static_assert(kTemporaryDigits == 8, "one 32-bit draw gives the digits");
    char digits[kTemporaryDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    return std::string(kTemporaryPrefix) + digits + std::string(suffix);
}

std::string_view temporarySuffixOf(std::string_view name) {
    if (name.size() != kTemporaryNameLength || !name.starts_with(kTemporaryPrefix)) return {};
    const std::string_view digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
    const auto isDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) return {};
    for (const std::string_view suffix : {kTemporarySuffix, kCopySuffix}) {
        if (name.ends_with(suffix)) return suffix;
    }
    return {};
}

std::string fileMessage(const char* verb, std::string_view name, const std::string& reason) {
    return std::string("cannot ") + verb + " " + std::string(name) + ": " + reason;
}

std::string tooLargeMessage(std::string_view name) {
    return fileMessage("load", name, "larger than the limit of " + std::to_string(kStreamLimitMiB) + " MiB");
}

namespace {

// Hands each full window of encoded bytes to the file.
class WindowSink final : public ByteSink {
public:
    explicit WindowSink(const WriteAll& write) : write_(write), window_(new std::uint8_t[kWriteChunk]) {}

    std::span<std::uint8_t> next(std::span<const std::uint8_t> filled) override {
        writeOut(filled);
        return {window_.get(), kWriteChunk};
    }
    void finish(std::span<const std::uint8_t> filled) override { writeOut(filled); }
    const Expected<void>& written() const { return written_; }

private:
    void writeOut(std::span<const std::uint8_t> filled) {
        if (written_ && !filled.empty()) written_ = write_(filled);
    }

    const WriteAll& write_;
    std::unique_ptr<std::uint8_t[]> window_;  // written before it is read
    Expected<void> written_;
};

}  // namespace

ImageWriter bytesImage(std::span<const std::uint8_t> bytes) {
    return [bytes](ByteSink& sink) {
        std::span<const std::uint8_t> left = bytes;
        for (std::span<std::uint8_t> window = sink.next({});; window = sink.next(window)) {
            const std::size_t piece = std::min(left.size(), window.size());
            std::copy_n(left.begin(), piece, window.begin());
            left = left.subspan(piece);
            if (left.empty()) return sink.finish(window.first(piece));
        }
    };
}

Expected<void> streamImage(const ImageWriter& writeImage, const WriteAll& write) {
    try {
        WindowSink sink(write);
        writeImage(sink);
        return sink.written();
    } catch (const std::bad_alloc&) {
        return Failure{kNotEnoughMemory};
    }
}

namespace {

enum class ReadEnd { Complete, Failed, TooLarge };

// Reads into `bytes`, sized for `expected` bytes and one more: a file of
// known length normally fills exactly `expected`.
bool readKnownLength(const ReadSome& readSome, std::size_t expected, InputBytes& bytes) {
    bytes.resize(expected + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const long long got = readSome(bytes.data() + filled, bytes.size() - filled);
        if (got < 0) return false;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return true;
}

// Reads on after what `bytes` holds, up to kStreamLimit bytes in all.
ReadEnd readStream(const ReadSome& readSome, InputBytes& bytes) {
    std::size_t filled = bytes.size();
    while (filled < kStreamLimit) {
        if (filled == bytes.size()) bytes.resize(std::min(std::max(2 * filled, kFirstStreamBuffer), kStreamLimit));
        const long long got = readSome(bytes.data() + filled, bytes.size() - filled);
        if (got < 0) return ReadEnd::Failed;
        if (got == 0) {
            bytes.resize(filled);
            return ReadEnd::Complete;
        }
        filled += static_cast<std::size_t>(got);
    }
    // One byte more than the limit shows that the input is too large.
    std::uint8_t probe = 0;
    const long long more = readSome(&probe, 1);
    if (more < 0) return ReadEnd::Failed;
    if (more == 0) return ReadEnd::Complete;
    bytes = {};
    return ReadEnd::TooLarge;
}

// A file that grew since its length was taken is read on to its new end.
ReadEnd readAll(const ReadSome& readSome, std::size_t knownLength, InputBytes& bytes) {
    bytes.clear();
    if (knownLength > 0) {
        if (!readKnownLength(readSome, knownLength, bytes)) return ReadEnd::Failed;
        if (bytes.size() <= knownLength) return ReadEnd::Complete;
    }
    return readStream(readSome, bytes);
}

}  // namespace

long long readThroughHook(const ReadSome& readSome, std::uint8_t* into, std::size_t size) {
    return readHook ? readHook(readSome, into, size) : readSome(into, size);
}

std::string lastReadFailure() { return systemReason(lastSystemError()); }

std::string notEnoughMemoryFor(std::uint64_t length) {
    constexpr std::uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10, kTiB = kGiB << 10;
    const auto inUnit = [length](std::uint64_t unit, const char* name) {
        // Tenths, rounded down, shown only when not zero: "1.5 GiB", "64 GiB".
        const std::uint64_t tenths = length % unit * 10 / unit;
        return std::to_string(length / unit) + (tenths ? "." + std::to_string(tenths) : "") + " " + name;
    };
    std::string size = length >= kTiB   ? inUnit(kTiB, "TiB")
                       : length >= kGiB ? inUnit(kGiB, "GiB")
                       : length >= kMiB ? inUnit(kMiB, "MiB")
                                        : std::to_string(length) + " bytes";
    return std::string(kNotEnoughMemory) + " for a file of " + size;
}

Expected<InputBytes> readInput(const ReadSome& readSome, std::uint64_t knownLength, std::string_view name) {
    // Held whole in memory: the memory for a file that could never fit is
    // not even asked for.
    if (knownLength >= memoryLimit()) return Failure{fileMessage("load", name, notEnoughMemoryFor(knownLength))};
    const ReadSome hooked = [&readSome](std::uint8_t* into, std::size_t size) {
        return readHook(readSome, into, size);
    };
    InputBytes bytes;
    switch (readAll(readHook ? hooked : readSome, static_cast<std::size_t>(knownLength), bytes)) {
        case ReadEnd::Complete: break;
        case ReadEnd::Failed: return Failure{fileMessage("read", name, lastReadFailure())};
        case ReadEnd::TooLarge: return Failure{tooLargeMessage(name)};
    }
    return bytes;
}

}  // namespace file_system

namespace {

// What a file is read in: large enough that a read costs far more than its
// call, small enough to stay in the processor's caches.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

}  // namespace

FilePieces::FilePieces(ReadSome read, std::size_t size, std::string name)
    : read_(std::move(read)), size_(size), name_(std::move(name)) {}

std::span<const std::uint8_t> FilePieces::bytesFrom(std::size_t offset, std::size_t count) {
    // What is read of the bytes asked for moves to the front; the rest, and
    // a piece more where the file has it, is read after it.
    const std::size_t kept = bufferStart_ + filled_ - offset;
    if (kept > 0) std::memmove(buffer_.data(), buffer_.data() + (offset - bufferStart_), kept);
    bufferStart_ = offset;
    filled_ = kept;
    const std::size_t wanted = std::min(std::max(count, kPieceBytes), size_ - offset);
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    while (filled_ < wanted) {
        const long long got = file_system::readThroughHook(read_, buffer_.data() + filled_, wanted - filled_);
        if (got <= 0) {
            error_ =
                file_system::fileMessage("read", name_, got < 0 ? file_system::lastReadFailure() : kChangedWhileRead);
            return {};
        }
        filled_ += static_cast<std::size_t>(got);
    }
    return {buffer_.data(), filled_};
}

}  // namespace vesmarel
