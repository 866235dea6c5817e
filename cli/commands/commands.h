// The commands of vesmarel-cli, one file each (cli/commands/NAME.cpp). Each
// writes its results to `out`, its summary lines and errors to `err`, and
// returns the process exit code.
#pragma once

#include <ostream>

namespace vesmarel::cli {

struct Invocation;

int runList(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runLight(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runCheck(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runRender(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runDiff(const Invocation& invocation, std::ostream& out, std::ostream& err);
int runReport(const Invocation& invocation, std::ostream& out, std::ostream& err);

}  // namespace vesmarel::cli
