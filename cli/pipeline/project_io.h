// Loading a project from a file or standard input ("-"), and saving one to
// a file or standard output.
#pragma once

#include <ostream>
#include <string>

#include "project/files/file_io.h"
#include "project/format/loader.h"
#include "project/format/saver.h"

namespace vesmarel::cli {

inline bool isStandardStream(const std::string& path) { return path == "-"; }

// Loads `path` as loadProject does, with what `keeps` asks kept; "-" reads
// standard input whole (up to kStreamLimit), into `keeps.bytes` if given.
// Returns 0 or loadProject's codes; `report.error` names the file, or
// "standard input".
int loadInput(const std::string& path, LoadedProject& loaded, LoadReport& report, const LoadKeeps& keeps = {});

// Saves the project to `path` as saveProject does, through `held` if given;
// "-" writes the file image to `out`, unless `out` is standard output and
// that is a terminal. Returns false and sets `error` to a whole message on
// failure.
bool saveOutput(const std::string& path, const LoadedProject& loaded, std::ostream& out, std::string& error,
                HeldFile* held = nullptr);

}  // namespace vesmarel::cli
