// The commands of vesmarel-cli. Each writes its results to `out`, its
// summary lines and errors to `err`, and returns the process exit code.
#pragma once

#include <ostream>
#include <string>

namespace vesmarel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitDifferent = 1;  // diff: the projects differ
inline constexpr int kExitFailure = 2;    // any error, usage errors included

struct Invocation;

int runList(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runLight(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runCheck(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runRender(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runDiff(const Invocation& invocation, std::ostream& out, std::ostream& err);

// Writes "vesmarel-cli: MESSAGE" (UTF-8) as one line and returns `exitCode`.
int fail(std::ostream& err, int exitCode, const std::string& message);

}  // namespace vesmarel::cli
