// Loading a project from a file or standard input ("-"), and saving one to
// a file or standard output.
#pragma once

#include <ostream>
#include <string>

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

// Lets `gate` through each room of `project` in turn, so that every room is
// ready; false when the gate gives one up.
bool awaitEveryRoom(const Project& project, const RoomGate& gate);

// Saves the project to `path` as saveProject does, each room once `gate`
// lets it through; "-" writes the file image to `out` once `gate` has let
// every room through, unless `out` is standard output and that is a
// terminal. Returns false and sets `error` to a whole message on failure.
bool saveOutput(const std::string& path, const LoadedProject& loaded, std::ostream& out, std::string& error,
                const RoomGate& gate = {});

}  // namespace vesmarel::cli
