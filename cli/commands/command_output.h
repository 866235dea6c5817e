// What the commands share in their output: how they name a project, their
// summary and error lines, JSON, and where each project's output goes.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments/arguments.h"
#include "cli/pipeline/project_io.h"
#include "project/files/expected.h"
#include "project/format/loader.h"

namespace vesmarel::cli {

using Json = nlohmann::ordered_json;

// Writes "vesmarel-cli: MESSAGE" (UTF-8) as one line and returns kExitFailure.
int fail(std::ostream& err, const std::string& message);

// JSON of names that are not UTF-8 keeps their bytes shown as U+FFFD.
void printJson(std::ostream& out, const Json& json);

// {"project": PATH, "error": ERROR}: a project a command could not use.
Json errorJson(const std::string& path, const std::string& error);

// Errors always reach standard error; summary lines only without -q.
class Messages {
public:
    Messages(std::ostream& err, bool quiet) : err_(err), quiet_(quiet) {}
    int error(const std::string& message);
    void summary(const std::string& line);
    // Where a progress line may go: standard error when it is a terminal,
    // without -q.
    std::ostream* terminal() const;

private:
    std::ostream& err_;
    bool quiet_;
};

// Loads `path`; a failure is reported here, and comes back only to be told.
Expected<LoadedProject> load(const std::string& path, Messages& messages);

// Where each project's output goes: `-o` itself, or into the folder it
// names, with `extension` in place of ".prj" (or "" to keep it); "-" without
// -o, the projects themselves with --in-place.
Expected<std::vector<std::string>> outputsOf(const Invocation& v, const std::string& extension);

// Whether a page or a picture may be written to `path`: not when it names
// one of `projects` (the run's projects and where they are saved) under any
// name. Commands ask before any work, so that such a run writes nothing.
Expected<void> takesNoProjectsPlace(const std::string& path, const std::vector<std::string>& projects);

// Whether a page or picture (`what`, "an HTML page") may go to `output`:
// not "-" when `out` is standard output and that is a terminal, which it
// would flood. The failure names `example` ("-o report.html") as the way to
// write a file. Commands ask before any work.
Expected<void> keepsOffTheTerminal(const std::string& output, const std::ostream& out, std::string_view what,
                                   std::string_view example);

// Writes `text` to `path`, or to `out` for "-", where a failure is found
// with the rest of standard output when the command ends.
Expected<void> writeText(const std::string& path, const std::string& text, std::ostream& out);

// The usage error line of `command` with `message`; returns the failure code.
int usageFailure(std::ostream& err, Command command, const std::string& message);

// A heading before each project's output when there are several.
void printHeading(std::ostream& out, const Invocation& v, std::size_t index);

// With several projects, the last line on standard error sums them up.
void printTotal(Messages& messages, const Invocation& v, std::size_t failed, const std::string& rest);

}  // namespace vesmarel::cli
