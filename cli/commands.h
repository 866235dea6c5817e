// The commands of vesmarel-cli. Each writes its results to `out`, its
// summary lines and errors to `err`, and returns the process exit code.
#pragma once

#include <ostream>
#include <string>

#include "cli/light_run.h"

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
int runReport(const Invocation& invocation, std::ostream& out, std::ostream& err);

// light --report: the report of what lighting `path` changed in `lit`.
bool writeLightingReport(const Invocation& invocation, const std::string& path, const Project& lit,
                         const LightReport& report, std::ostream& out, std::string& error);

// How messages name a project: quoted as every name is, or "standard
// input" for "-".
std::string quotedPath(const std::string& path);

// Writes `text` to `path`, or to `out` for "-", where a failure is found
// with the rest of standard output when the command ends.
bool writeText(const std::string& path, const std::string& text, std::ostream& out, std::string& error);

// Writes "vesmarel-cli: MESSAGE" (UTF-8) as one line and returns `exitCode`.
int fail(std::ostream& err, int exitCode, const std::string& message);

}  // namespace vesmarel::cli
