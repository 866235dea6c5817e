// The command line of vesmarel-cli: commands, their options, the help texts,
// and usage errors in the tool's own words.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/text/program_name.h"
#include "lighting/light_room.h"
#include "project/files/expected.h"

namespace vesmarel::cli {

enum class Command { None, Help, List, Light, Check, Render, Diff, Report };

// Which backups light -i keeps of the files it replaces, as GNU's cp and mv
// choose them.
enum class BackupControl {
    None,      // no backup
    Simple,    // PROJECT plus the suffix
    Numbered,  // PROJECT.~N~, N one more than the highest there
    Existing,  // numbered where numbered backups exist, otherwise simple
};

// What the command line asks for. Options that a command does not take stay
// at their defaults.
struct Invocation {
    Command command = Command::None;
    bool showHelp = false;     // -h, --help, or the help command
    bool showVersion = false;  // -V, --version
    Command helpTopic = Command::None;
    std::vector<std::string> projects;  // "-" is standard input
    std::optional<std::string> output;  // -o
    bool inPlace = false;
    BackupControl backup = BackupControl::None;  // -b, --backup[=CONTROL], --suffix
    std::string backupSuffix = "~";              // --suffix
    bool dryRun = false;
    std::optional<std::string> rooms;
    // --no-statics, --update-outside
    LightingOptions lighting{.lightStatics = true, .updateOutside = false};
    bool listChanges = false;           // light --changes
    std::optional<std::string> report;  // light --report
    bool json = false;
    bool quiet = false;
    std::string room;  // render --room: an index or a name
};

// Parses `args` (without the program name). A usage mistake fails with its
// whole line, as usageErrorLine gives it.
Expected<Invocation> parseArguments(std::span<const std::string> args);

// "vesmarel-cli light: --rooms needs a value (see 'vesmarel-cli light --help')".
// `command` is the one at hand, Command::None when none is known yet.
std::string usageErrorLine(Command command, std::string_view message);

// The help of a command, or of the whole tool for Command::None.
std::string helpText(Command command);

std::string_view commandName(Command command);

}  // namespace vesmarel::cli
