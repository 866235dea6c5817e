// Runs a program to its end with its output captured, for end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesmarel::testing {

struct ProgramResult {
    int exitCode = -1;   // -1 also when the program could not be started or was killed
    std::string out;     // standard output, line ends as "\n" in both builds
    std::string err;     // standard error, likewise
    std::string rawOut;  // standard output byte for byte
};

// Runs `program` with `args` (no shell involved), `input` on standard input
// and the two output streams captured through files in `scratch`.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch, const std::string& input = "");

// A path that the build gave as a Unix path, usable by this process: the
// same path natively; under Wine, drive Z: maps to the Unix root.
std::string hostPath(const std::string& buildPath);

}  // namespace vesmarel::testing
