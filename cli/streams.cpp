/*
 * Lets "-" stand for standard input when loading and standard output when saving; any other path
 * goes to loadProject or saveProject. From standard input the whole stream is read into memory,
 * decoded, and its project, bulk table and trailer are moved out. Saving to standard output
 * encodes into a 64 KiB buffer that is written out each time it fills.
 */
#include "cli/streams.h"

#include <array>
#include <iostream>
#include <iterator>
#include <new>

#include "project/byte_writer.h"
#include "project/saver.h"

namespace vesmarel::cli {

namespace {

bool readStandardInput(std::vector<std::uint8_t>& bytes, std::string& error) {
    try {
        // A failed allocation while growing the vector becomes a message rather than an exception.
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
        error = "cannot load standard input: not enough memory";
        return false;
    }
    // Reaching the end of input is normal; only a stream marked bad counts as a read error.
    if (std::cin.bad()) {
        error = "cannot read standard input";
        return false;
    }
    return true;
}

// Hands the image to a stream in pieces, so that it is never held whole.
class StreamSink final : public ByteSink {
public:
    explicit StreamSink(std::ostream& out) : out_(out) {}

    // Writes what the encoder filled and hands back the same buffer to fill again.
    std::span<std::uint8_t> next(std::span<const std::uint8_t> filled) override {
        put(filled);
        return buffer_;
    }
    void finish(std::span<const std::uint8_t> filled) override {
        put(filled);
        out_.flush();
    }

private:
    void put(std::span<const std::uint8_t> bytes) {
        out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::ostream& out_;
    std::array<std::uint8_t, 1 << 16> buffer_{};
};

}  // namespace

int loadInput(const std::string& path, Project& project, LoadReport& report, std::vector<std::uint8_t>* inputBytes) {
    if (!isStandardStream(path)) return loadProject(path.c_str(), project, &report);
    report = {};
    std::vector<std::uint8_t> local;
    // With `inputBytes` the caller keeps the bytes read; otherwise they are discarded on return.
    std::vector<std::uint8_t>& bytes = inputBytes ? *inputBytes : local;
    if (!readStandardInput(bytes, report.error)) return kLoadCannotOpen;
    LoadedProject loaded;
    if (decodeProject(bytes, loaded, report) != 0) {
        report.error = "standard input is not a valid project: " + report.error;
        return kLoadMalformed;
    }
    project = std::move(loaded.project);
    bulkTable = std::move(loaded.bulkTable);
    trailer = std::move(loaded.trailer);
    return 0;
}

bool saveOutput(const std::string& path, const Project& project, std::ostream& out, std::string& error) {
    if (!isStandardStream(path)) return saveProject(path.c_str(), project, &error) == 0;
    StreamSink sink(out);
    encodeProject(project, *bulkTable, *trailer, sink);
    // Each write is unchecked; a stream that failed stays failed, so one test after encoding
    // catches any failed write.
    if (out) return true;
    error = "cannot write standard output";
    return false;
}

}  // namespace vesmarel::cli
