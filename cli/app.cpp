#include "cli/app.h"

#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/text.h"

namespace vesmarel::cli {

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Invocation invocation;
    UsageError error;
    if (!parseArguments(args, invocation, error)) {
        err << systemTextToUtf8(usageErrorLine(error)) << '\n';
        return kExitFailure;
    }
    if (invocation.showVersion) {
        out << kProgramName << " " << VESMAREL_VERSION << '\n';
        return kExitSuccess;
    }
    if (invocation.showHelp) {
        out << helpText(invocation.helpTopic);
        return kExitSuccess;
    }
    switch (invocation.command) {
        case Command::List: return runList(invocation, out, err);
        case Command::Light: return runLight(invocation, out, err);
        case Command::Check: return runCheck(invocation, out, err);
        case Command::Render: return runRender(invocation, out, err);
        case Command::Diff: return runDiff(invocation, out, err);
        case Command::Help:
        case Command::None: break;
    }
    return kExitFailure;
}

}  // namespace vesmarel::cli
