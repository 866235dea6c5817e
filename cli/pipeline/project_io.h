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

// How messages name a project: quoted as every name is (in UTF-8), or
// "standard input" for "-".
std::string quotedPath(const std::string& path);

// Loads `path` as loadProjectFile does, with what `keeps` asks kept; "-"
// reads standard input whole (up to kStreamLimit), into `keeps.bytes` if
// given. A failure's message names the file, or "standard input".
Expected<LoadedProject> loadInput(const std::string& path, const LoadKeeps& keeps = {});

// Saves the project to `path` as saveProjectFile does, through `held` if
// given; "-" writes the file image to `out`, unless `out` is standard output
// and that is a terminal. A failure's message is whole.
Expected<void> saveOutput(const std::string& path, const LoadedProject& loaded, std::ostream& out,
                          HeldFile* held = nullptr);

}  // namespace vesmarel::cli
