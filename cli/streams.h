// "-" as a PROJECT or an OUTPUT: standard input and standard output.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "project/file_io.h"
#include "project/loader.h"
#include "project/saver.h"

namespace vesmarel::cli {

inline bool isStandardStream(const std::string& path) { return path == "-"; }

// Loads `path` as loadProject does; "-" reads standard input whole (up to
// kStreamLimit). `inputBytes` (if given) receives the bytes read, which are
// then read only once; `watcher` (if given) is told of each room as soon as
// it is decoded, and a failure leaves `loaded` unspecified. Returns 0 or
// loadProject's codes; `report.error` names the file, or "standard input".
int loadInput(const std::string& path, LoadedProject& loaded, LoadReport& report, InputBytes* inputBytes = nullptr,
              DecodeWatcher* watcher = nullptr);

// Saves the project to `path` as saveProject does, each room once `gate`
// lets it through; "-" writes the file image to `out` once `gate` has let
// every room through, unless `out` is standard output and that is a
// terminal. Returns false and sets `error` to
// a whole message on failure.
bool saveOutput(const std::string& path, const LoadedProject& loaded, std::ostream& out, std::string& error,
                const RoomGate& gate = {});

// Standard output, written straight to the system, remembering why a write
// failed so that the failure can be reported with its reason. What a failed
// write held is dropped.
class StandardOutputBuffer final : public std::streambuf {
public:
    StandardOutputBuffer();

    // The system's error code of the last failed write, or 0.
    unsigned long failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool drain();
    bool writeAll(const char* data, std::size_t size);

    std::array<char, 1 << 16> buffer_{};
    unsigned long failure_ = 0;
};

// "cannot write standard output: REASON" for `out` that has failed: the
// system's reason where it writes through a StandardOutputBuffer.
std::string standardOutputFailure(const std::ostream& out);

// Flushes `out` and `err` once a command has ended with `code`: output that
// could not be written fails the run (exit code 2), with a message unless it
// is standard error that failed. Returns the run's exit code.
int checkedOutputs(std::ostream& out, std::ostream& err, int code);

}  // namespace vesmarel::cli
