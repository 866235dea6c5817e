#include "cli/app.h"

#include <new>
#include <vector>

#include "cli/arguments/arguments.h"
#include "cli/arguments/exit_codes.h"
#include "cli/commands/command_output.h"
#include "cli/commands/commands.h"
#include "cli/text/standard_output.h"
#include "cli/text/text.h"

namespace vesmarel::cli {

namespace {

int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const Expected<Invocation> parsed = parseArguments(args);
    if (!parsed) {
        err << systemTextToUtf8(parsed.message()) << '\n';
        return kExitFailure;
    }
    const Invocation& invocation = *parsed;
    if (invocation.showVersion) {
        out << kProgramName << " " << VESMAREL_VERSION << '\n';
        return kExitSuccess;
    }
    if (invocation.showHelp) {
        out << helpText(invocation.helpTopic);
        return kExitSuccess;
    }
    // Memory that runs out, on any of a run's threads, ends the command
    // before anything more is written: a save under way has put the old file
    // back or left it alone.
    try {
        switch (invocation.command) {
            case Command::List: return runList(invocation, out, err);
            case Command::Light: return runLight(invocation, out, err);
            case Command::Check: return runCheck(invocation, out, err);
            case Command::Render: return runRender(invocation, out, err);
            case Command::Diff: return runDiff(invocation, out, err);
            case Command::Report: return runReport(invocation, out, err);
            case Command::Help:
            case Command::None: break;
        }
    } catch (const std::bad_alloc&) {
        return fail(err, "not enough memory");
    }
    return kExitFailure;
}

// Flushes `out` and `err` once a command has ended with `code`: output that
// could not be written fails the run, with a message unless it is standard
// error that failed.
int checkedOutputs(std::ostream& out, std::ostream& err, int code) {
    if (!out.flush()) code = fail(err, systemTextToUtf8(standardOutputFailure(out)));
    // Standard error that fails leaves nobody to tell.
    if (!err.flush()) code = kExitFailure;
    return code;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    int code = kExitFailure;
    try {
        code = runCommand(argc, argv, out, err);
    } catch (const std::bad_alloc&) {  // before a command started, as while its arguments were read
        code = fail(err, "not enough memory");
    }
    return checkedOutputs(out, err, code);
}

}  // namespace vesmarel::cli
