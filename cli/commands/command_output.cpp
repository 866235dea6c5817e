/*
 * Output helpers shared by the commands. It writes error and summary lines prefixed with the
 * program name, prints JSON, and decides where each project's output goes: standard output, one
 * file, a folder, or the project itself. It also refuses outputs that would overwrite a project or
 * flood a terminal. Messages holds the error stream and the quiet flag: errors are always written,
 * summaries only without -q. Commands call outputsOf and the two guards before any work, and write
 * with writeText afterwards, with output i belonging to project i.
 */
#include "cli/commands/command_output.h"

#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <span>

#include "cli/arguments/exit_codes.h"
#include "cli/pipeline/project_io.h"
#include "cli/text/text.h"
#include "project/files/file_io.h"

namespace vesmarel::cli {

namespace {

// "-" is never a folder. A path that stat cannot read also counts as no folder, so outputsOf takes
// a missing -o path as a file name.
bool isFolder(const std::string& path) {
    struct stat status {};
    return !isStandardStream(path) && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The last component of a path; both separators count on Windows.
std::string fileNameOf(const std::string& path) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\");
#else
    const auto slash = path.find_last_of('/');
#endif
    // Without a separator the whole path is the name; a trailing separator gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inFolder(const std::string& folder, const std::string& name) {
    // Avoids a doubled separator: "out/" and "out" both give "out/a.prj". Either separator is
    // accepted on every platform.
    const bool separated = folder.ends_with('/') || folder.ends_with('\\');
    return folder + (separated ? "" : "/") + name;
}

// Whether two paths name one file: the same path, or links (symbolic or
// hard) to one file.
bool namesTheSameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // equivalent fails when either path is missing. The weakly_canonical comparison then still
    // catches one name for a file not yet made, and each call with an error_code clears it on
    // success.
    if (std::filesystem::equivalent(a, b, error)) return true;
    const std::filesystem::path canonicalA = std::filesystem::weakly_canonical(a, error);
    if (error) return false;
    const std::filesystem::path canonicalB = std::filesystem::weakly_canonical(b, error);
    return !error && canonicalA == canonicalB;
}

// Whether standard output is the file `path` names.
bool standardOutputIs(const std::string& path) {
    const std::optional<FileIdentity> out = standardOutputIdentity();
    // Without an identity for standard output, nothing is taken to be it.
    return out && out == fileIdentity(path.c_str());
}

// The output of each project when -o names a folder: its file name with
// `extension` in place of ".prj" (or "" to keep it). Two projects may not
// end up at the same place.
Expected<std::vector<std::string>> outputsInFolder(const std::vector<std::string>& projects, const std::string& folder,
                                                   const std::string& extension) {
    std::vector<std::string> outputs;
    std::set<std::string> seen;
    for (const std::string& project : projects) {
        // Standard input has no file name to keep, so a folder output cannot place it.
        if (isStandardStream(project))
            return Failure{"standard input has no file name to keep in folder " + quotedPath(folder)};
        std::string name = fileNameOf(project);
        if (!extension.empty()) {
            const auto dot = name.rfind('.');
            // "scene.prj" with ".html" becomes "scene.html". A name whose only dot is at the
            // start, such as ".prj", keeps all of it and becomes ".prj.html", and a name without a
            // dot gets the extension appended.
            name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + extension;
        }
        const std::string output = inFolder(folder, name);
        // Names are compared as strings, so "a/x.prj" and "b/x.prj" clash on "folder/x.prj" and
        // the whole run is refused.
        if (!seen.insert(output).second) return Failure{"two projects would both be written to " + quotedPath(output)};
        outputs.push_back(output);
    }
    return outputs;
}

}  // namespace

// Returns kExitFailure so that callers can write `return fail(err, ...)`.
int fail(std::ostream& err, const std::string& message) {
    err << kProgramName << ": " << message << '\n';
    return kExitFailure;
}

void printJson(std::ostream& out, const Json& json) {
    // Indent 2 without ASCII escaping; replace turns invalid UTF-8 into U+FFFD instead of
    // throwing.
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

int Messages::error(const std::string& message) { return fail(err_, message); }

void Messages::summary(const std::string& line) {
    if (!quiet_) err_ << kProgramName << ": " << line << '\n';
}

std::ostream* Messages::terminal() const {
    // Progress goes only to the real std::cerr on a terminal; any other stream passed as err never
    // gets it.
    return !quiet_ && &err_ == &std::cerr && isTerminal(StandardStream::Error) ? &err_ : nullptr;
}

// The failure is reported here, so callers only return on it.
Expected<LoadedProject> load(const std::string& path, Messages& messages) {
    Expected<LoadedProject> loaded = loadInput(path);
    if (!loaded) messages.error(systemTextToUtf8(loaded.message()));
    return loaded;
}

// The order of checks matters: -i first, then "-" for each project without -o, then an existing
// folder, then one file. Two projects with -o naming a non-folder fail.
Expected<std::vector<std::string>> outputsOf(const Invocation& v, const std::string& extension) {
    if (v.inPlace) return v.projects;
    if (!v.output) return std::vector<std::string>(v.projects.size(), "-");
    if (isFolder(*v.output)) return outputsInFolder(v.projects, *v.output, extension);
    if (v.projects.size() > 1)
        return Failure{"with several projects, -o must name an existing folder: " + quotedPath(*v.output) +
                       " is not one"};
    return std::vector<std::string>{*v.output};
}

int usageFailure(std::ostream& err, Command command, const std::string& message) {
    err << usageErrorLine(command, message) << '\n';
    return kExitFailure;
}

void printHeading(std::ostream& out, const Invocation& v, std::size_t index) {
    // Headings appear only with two or more projects; each one after the first is preceded by a
    // blank line.
    if (v.projects.size() < 2) return;
    if (index > 0) out << '\n';
    out << quotedPath(v.projects[index]) << ":\n";
}

void printTotal(Messages& messages, const Invocation& v, std::size_t failed, const std::string& rest) {
    if (v.projects.size() < 2) return;
    // Built from the project count, the failed count and, when it is not empty, rest after a
    // colon.
    messages.summary("total: " + countOf(v.projects.size(), "project", "projects") + ", " + digitGroups(failed) +
                     " failed" + (rest.empty() ? "" : ": " + rest));
}

Json errorJson(const std::string& path, const std::string& error) {
    return {{"project", systemTextToUtf8(path)}, {"error", error}};
}

Expected<void> takesNoProjectsPlace(const std::string& path, const std::vector<std::string>& projects) {
    for (const std::string& project : projects) {
        // Projects read from "-" are skipped. When path is "-", each project is compared with
        // standard output's file; otherwise both names are compared on the file system.
        if (isStandardStream(project)) continue;
        if (isStandardStream(path) ? standardOutputIs(project) : namesTheSameFile(path, project)) {
            const std::string written = isStandardStream(path) ? kStandardOutputName : quotedPath(path);
            return Failure{"will not write " + written + " over the project " + quotedPath(project)};
        }
    }
    return {};
}

Expected<void> keepsOffTheTerminal(const std::string& output, const std::ostream& out, std::string_view what,
                                   std::string_view example) {
    // The write is refused only when all three hold: the output is "-", out is std::cout, and
    // standard output is a terminal.
    if (!isStandardStream(output) || &out != &std::cout || !isTerminal(StandardStream::Output)) return {};
    return Failure{"will not write " + std::string(what) + " to a terminal: write a file with " + std::string(example) +
                   ", or redirect standard output"};
}

Expected<void> writeText(const std::string& path, const std::string& text, std::ostream& out) {
    if (isStandardStream(path)) {
        // No stream check here; as the header says, a failed write shows up with the rest of
        // standard output.
        out << text;
        return {};
    }
    // saveFile takes bytes, so the text's characters are viewed as uint8_t over the same buffer.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto saved = saveFile(path.c_str(), std::span(bytes, text.size())); !saved)
        return Failure{"cannot write " + quotedPath(path) + ": " + systemTextToUtf8(saved.message())};
    return {};
}

}  // namespace vesmarel::cli
