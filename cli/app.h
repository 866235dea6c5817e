// The command line of vesmarel-cli.
#pragma once

#include <ostream>

namespace vesmarel::cli {

// Parses the arguments, runs the chosen command and returns the exit code:
// 0 success, 1 the projects differ (diff), 2 any error, usage errors
// included. Output that could not be written is an error too.
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vesmarel::cli
