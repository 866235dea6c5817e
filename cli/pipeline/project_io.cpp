#include "cli/pipeline/project_io.h"

#include <array>
#include <iostream>
#include <span>

#include "cli/text/standard_output.h"
#include "project/format/byte_writer.h"

namespace vesmarel::cli {

namespace {

// Hands the image to a stream in pieces, so that it is never held whole.
class StreamSink final : public ByteSink {
public:
    explicit StreamSink(std::ostream& out) : out_(out) {}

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

int loadInput(const std::string& path, LoadedProject& loaded, LoadReport& report, const LoadKeeps& keeps) {
    if (!isStandardStream(path)) return loadProject(path.c_str(), loaded, &report, keeps);
    report = {};
    InputBytes local;
    InputBytes& bytes = keeps.bytes ? *keeps.bytes : local;
    if (!readStandardInput(bytes, report.error)) return kLoadCannotOpen;
    return loadProjectBytes(bytes, kStandardInputName, loaded, &report);
}

bool saveOutput(const std::string& path, const LoadedProject& loaded, std::ostream& out, std::string& error,
                HeldFile* held) {
    if (!isStandardStream(path))
        return saveProject(path.c_str(), loaded.project, *loaded.bulkTable, *loaded.trailer, &error, held) == 0;
    if (&out == &std::cout && standardOutputIsTerminal()) {
        error = "will not write a project to a terminal: redirect standard output to a file or a pipe";
        return false;
    }
    StreamSink sink(out);
    encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer, sink);
    if (out.flush()) return true;
    error = standardOutputFailure(out);
    out.clear();  // reported here, with its project: not once more when the command ends
    return false;
}

}  // namespace vesmarel::cli
