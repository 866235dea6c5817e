// The command line of vesmarel-cli.
#pragma once

#include <ostream>

namespace vesmarel::cli {

// Parses the arguments, runs the chosen command and returns its exit code
// (cli/arguments/exit_codes.h). Output that could not be written is an error too.
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vesmarel::cli
