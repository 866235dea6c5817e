/*
 * Loads and saves projects either through the file functions or, for the path "-", through the
 * standard streams. Loading from standard input reads the whole input, then decodes those bytes,
 * keeping them for the caller if asked. Saving to a stream encodes the project through StreamSink,
 * which writes each filled 64 KiB piece and hands the same buffer back to be filled again.
 */
#include "cli/pipeline/project_io.h"

#include <array>
#include <iostream>
#include <span>

#include "cli/text/standard_output.h"
#include "cli/text/text.h"
#include "project/format/byte_writer.h"

namespace vesmarel::cli {

namespace {

// Hands the image to a stream in pieces, so that it is never held whole.
class StreamSink final : public ByteSink {
public:
    explicit StreamSink(std::ostream& out) : out_(out) {}

    // Writes the piece just filled and returns the same buffer for the encoder to fill next, so
    // memory stays at one buffer.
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
    // 1 << 16 is 65536 bytes per piece.
    std::array<std::uint8_t, 1 << 16> buffer_{};
};

}  // namespace

std::string quotedPath(const std::string& path) {
    return isStandardStream(path) ? kStandardInputName : systemTextToUtf8(quotedName(path));
}

Expected<LoadedProject> loadInput(const std::string& path, const LoadKeeps& keeps) {
    if (!isStandardStream(path)) return loadProjectFile(path.c_str(), keeps);
    Expected<InputBytes> read = readStandardInput();
    if (!read) return read.failure();
    // With keeps.bytes given, the input is moved there and decoded from that copy, so the caller
    // holds the same bytes that were decoded.
    const InputBytes& bytes = keeps.bytes ? (*keeps.bytes = std::move(*read)) : *read;
    return loadProjectBytes(bytes, quotedPath(path));
}

Expected<void> saveOutput(const std::string& path, const LoadedProject& loaded, std::ostream& out, HeldFile* held) {
    if (!isStandardStream(path))
        return saveProjectFile(path.c_str(), loaded.project, *loaded.bulkTable, *loaded.trailer, held);
    // Refuses only when out is std::cout itself; any other stream is written even if it ends at a
    // terminal.
    if (&out == &std::cout && isTerminal(StandardStream::Output))
        return Failure{"will not write a project to a terminal: redirect standard output to a file or a pipe"};
    StreamSink sink(out);
    encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer, sink);
    // The stream's state also reflects a failure in any earlier write, so this single check covers
    // the whole image.
    if (out.flush()) return {};
    const std::string failure = standardOutputFailure(out);
    out.clear();  // reported here, with its project: not once more when the command ends
    return Failure{failure};
}

}  // namespace vesmarel::cli
