/*
 * Picks the name under which light keeps the old file before replacing it: a simple backup adds a
 * suffix, while a numbered one counts up from the highest path.~N~ already in the file's folder.
 * Only the folder's entry names are read, and nothing is created or renamed here.
 */
#include "cli/pipeline/backups.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "project/files/file_io.h"

namespace vesmarel::cli {

namespace {

// The highest N of the numbered backups `path`.~N~ in its folder, or 0.
unsigned long long highestNumber(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string prefix = file.filename().string() + ".~";
    // A bare file name has no parent path, so the current folder is scanned.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    unsigned long long highest = 0;
    std::error_code error;
    // An error opening or stepping through the folder ends the scan with the highest number found
    // so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with('~')) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 1);
        unsigned long long number = 0;
        const auto [stop, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // Only names whose whole middle is digits count: "a.prj.~~", "a.prj.~3x~" and numbers too
        // big for the type are skipped.
        if (!digits.empty() && fault == std::errc() && stop == digits.data() + digits.size())
            highest = std::max(highest, number);
    }
    return highest;
}

}  // namespace

Expected<std::string> backupName(const std::string& path, BackupControl control, const std::string& suffix) {
    if (control == BackupControl::None) return std::string();
    const unsigned long long highest = control == BackupControl::Simple ? 0 : highestNumber(path);
    // A control other than Simple and Numbered gives the simple name while no numbered backup
    // exists. With a.prj.~3~ and a.prj.~10~ present, the result is a.prj.~11~.
    if (control != BackupControl::Numbered && highest == 0) return path + suffix;
    // The next number would wrap to 0, and every later backup would replace that one.
    if (highest == std::numeric_limits<unsigned long long>::max()) {
        return Failure{"cannot save " + quotedName(path) + ": its numbered backups have reached the highest number, ~" +
                       std::to_string(highest) + "~"};
    }
    return path + ".~" + std::to_string(highest + 1) + "~";
}

}  // namespace vesmarel::cli
