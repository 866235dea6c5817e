// diff: the fields in which two projects differ.
#include <string>
#include <vector>

#include "cli/arguments/arguments.h"
#include "cli/arguments/exit_codes.h"
#include "cli/commands/command_output.h"
#include "cli/commands/commands.h"
#include "cli/output/project_diff.h"
#include "cli/text/text.h"

namespace vesmarel::cli {

// Loads both projects in order and stops at the first that fails, with kExitFailure. It then
// prints every difference as one line each, or as one JSON object. The exit code is kExitSuccess
// when the projects are the same and kExitDifferent when they differ.
int runDiff(const Invocation& v, std::ostream& out, std::ostream& err) {
    Messages messages(err, v.quiet);
    const Expected<LoadedProject> a = load(v.projects[0], messages);
    if (!a) return kExitFailure;
    const Expected<LoadedProject> b = load(v.projects[1], messages);
    if (!b) return kExitFailure;
    const std::vector<Difference> differences = diffProjects(*a, *b);
    if (v.json) {
        Json list = Json::array();
        for (const Difference& d : differences) list.push_back(differenceJson(d));
        printJson(out, {{"a", systemTextToUtf8(v.projects[0])},
                        {"b", systemTextToUtf8(v.projects[1])},
                        {"same", differences.empty()},
                        {"differences", std::move(list)}});
    } else {
        for (const Difference& d : differences) out << differenceLine(d) << '\n';
    }
    const std::string names = quotedPath(v.projects[0]) + " and " + quotedPath(v.projects[1]);
    // The summary is skipped under -q, but the exit code still tells whether the projects are the
    // same.
    if (differences.empty()) {
        messages.summary(names + " are the same");
        return kExitSuccess;
    }
    messages.summary(names + " differ: " + countOf(differences.size(), "difference", "differences"));
    return kExitDifferent;
}

}  // namespace vesmarel::cli
