/*
 * Turns the tool's command line into an Invocation and writes the help pages, both from one table
 * of command syntaxes. parse first reads the tool options (help and version) up to the first word
 * that is not a dash word, finds the command by its exact name, then gives the rest to a Parser
 * built on that command's syntax. The Parser collects options by long name and keeps positional
 * words in order; finish then sets the shared fields and runs the checks of the chosen command. A
 * failure carries only a message, which parseArguments turns into a usage line naming the command
 * reached, and helpText and commandName read the same table.
 */
#include "cli/arguments/arguments.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "cli/arguments/exit_codes.h"
#include "cli/arguments/room_list.h"
#include "cli/arguments/suggestions.h"
#include "cli/arguments/wildcards.h"
#include "project/files/file_io.h"

namespace vesmarel::cli {

namespace {

// None takes no value; Required takes the text after '=', the rest of a short group, or the next
// argument; Optional takes a value only as --name=VALUE, so "--backup numbered" leaves "numbered"
// as a project and "-b=t" is refused with the hint "--backup=t".
enum class Value { None, Required, Optional };  // Optional: only as --name=VALUE

// One option of one command: parseLong and parseShorts look it up, set stores its value under
// longName, and optionColumn and the help text print it.
struct OptionSpec {
    std::string_view longName;  // without the dashes
    // A short name is never '-', so a word such as "-iq" is read one letter at a time.
    char shortName;             // 0: none
    Value value;
    std::string_view valueName;
    std::string_view help;
};

// One row per command: options drive parsing, while name, operands, summary and notes make its
// help page and usage line.
struct CommandSyntax {
    Command command;
    std::string_view name;
    std::string_view operands;  // after the command name in the usage line
    std::string_view summary;
    std::vector<OptionSpec> options;
    std::string_view notes;
};

// Shared by several commands; set compares against kRoomName.longName, so every command that lists
// kRoomName keeps each of its names.
const OptionSpec kHelp{"help", 'h', Value::None, "", "Show this help"};
const OptionSpec kQuiet{"quiet", 'q', Value::None, "", "Print no summary lines, only errors"};
const OptionSpec kJson{"json", 0, Value::None, "", "Print JSON instead of text"};
const OptionSpec kRooms{"rooms", 0, Value::Required, "LIST",
                        "Rooms to light, by index, range or name, such as 0,2,5-9 or \"Gallery,Garden\"; a backslash "
                        "keeps a comma or dash in a name: \"Hall\\, East,1999\\-00\" (default: every slot in use)"};
const OptionSpec kRoomName{"room-name", 0, Value::Required, "NAME",
                           "A room to light, by its exact name, commas and dashes included, such as \"Hall, East\"; "
                           "may be given several times, and with --rooms"};
const OptionSpec kNoStatics{"no-statics", 0, Value::None, "", "Do not recolour statics (\"Light Statics\" off)"};
const OptionSpec kUpdateOutside{
    "update-outside", 0, Value::None, "",
    "Give the first chosen outside room's light to the later ones (\"Update Outside Rooms\")"};

// Built once on first use; findCommand and syntaxOf hand out pointers and references into it, and
// its order is the order of the command list in the tool's help.
const std::vector<CommandSyntax>& commandSyntaxes() {
    static const std::vector<CommandSyntax> syntaxes = {
        {Command::List,
         "list",
         "PROJECT... [--json]",
         "List the room slots of projects.",
         {{"json", 0, Value::None, "", "Print JSON instead of a table"}, kQuiet, kHelp},
         ""},
        {Command::Light,
         "light",
         "PROJECT... (-o OUTPUT | -i [-b | --backup[=CONTROL]] [--suffix=SUFFIX]) [OPTIONS]",
         "Light rooms of projects and save them; print a summary of what changed.",
         {{"output", 'o', Value::Required, "OUTPUT",
           "File to write ('-': standard output), or an existing folder where each output keeps its input's file name"},
          {"in-place", 'i', Value::None, "", "Write each project over its input"},
          {"backup", 'b', Value::Optional, "CONTROL",
           "With -i, keep the old file: CONTROL is simple (the default: PROJECT plus the suffix), numbered "
           "(PROJECT.~1~, PROJECT.~2~, ...), existing (numbered if numbered backups exist, else simple) or none"},
          {"suffix", 0, Value::Required, "SUFFIX", "The suffix of simple backups (default '~'); implies --backup"},
          {"dry-run", 'n', Value::None, "", "Do everything but writing; print what would change"},
          kRooms,
          kRoomName,
          kNoStatics,
          kUpdateOutside,
          {"changes", 0, Value::None, "", "List every static that changed colour, and the outside light received"},
          {"json", 0, Value::None, "", "Print what changed as JSON"},
          {"report", 0, Value::Required, "FILE",
           "Also write an HTML page that shows each room before and after, as the report command does"},
          kQuiet,
          kHelp},
         "With several projects, -o must name an existing folder, or -i is needed. Each project is done on its own: "
         "one that fails leaves the others done."},
        {Command::Check,
         "check",
         "PROJECT... [--json]",
         "Check that projects are well-formed and that a re-save gives the same bytes.",
         {kJson, kQuiet, kHelp},
         ""},
        {Command::Render,
         "render",
         "PROJECT... --room ROOM [-o OUTPUT]",
         "Draw one room from above as SVG.",
         {{"room", 0, Value::Required, "ROOM",
           "The room to draw: its index, or its exact name, commas and dashes included, such as 3 or \"Hall, "
           "East\""},
          {"output", 'o', Value::Required, "OUTPUT",
           "SVG file to write, or an existing folder for PROJECT.svg files (default: standard output)"},
          kQuiet,
          kHelp},
         ""},
        {Command::Diff,
         "diff",
         "A B [--json]",
         "Compare two projects record by record (exit code 1 when they differ).",
         {kJson, kQuiet, kHelp},
         ""},
        {Command::Report,
         "report",
         "PROJECT [-o REPORT] [--rooms LIST] [--room-name NAME] [--no-statics] [--update-outside] | OLD NEW "
         "[-o REPORT]",
         "Write an HTML page that shows each room before and after lighting, or the differences between two "
         "projects.",
         {{"output", 'o', Value::Required, "REPORT", "HTML file to write (default: standard output)"},
          kRooms,
          kRoomName,
          kNoStatics,
          kUpdateOutside,
          kQuiet,
          kHelp},
         "With one project, lights a copy of it in memory, as light would, and writes nothing else. With two, "
         "shows what differs from OLD to NEW. The page needs no script and fetches nothing."},
        {Command::Help, "help", "[COMMAND]", "Show the help of a command, or of the tool.", {kHelp}, ""},
    };
    return syntaxes;
}

// Only an exact name matches; nullptr lets callers build an "unknown command" message with
// suggestions.
const CommandSyntax* findCommand(std::string_view name) {
    for (const CommandSyntax& c : commandSyntaxes()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// "unknown option '--rooom'; did you mean '--rooms'?": the `candidates`
// nearest to `typed`, if any are near.
std::string unknownName(std::string_view what, const std::string& name, std::string_view typed,
                        const std::vector<std::string>& candidates) {
    // hint is empty when no candidate is near, and then the message ends after the quoted name.
    const std::string hint = didYouMean(nearestWords(typed, candidates));
    return "unknown " + std::string(what) + " " + quotedName(name) + (hint.empty() ? "" : "; " + hint);
}

// Every name in the table is a candidate, help included.
std::string unknownCommand(const std::string& name) {
    std::vector<std::string> names;
    for (const CommandSyntax& c : commandSyntaxes()) names.emplace_back(c.name);
    return unknownName("command", name, name, names);
}

// Expects `command` to be in the table; Command::None is not, which is why commandName handles it
// first.
const CommandSyntax& syntaxOf(Command command) {
    const auto& syntaxes = commandSyntaxes();
    return *std::find_if(syntaxes.begin(), syntaxes.end(),
                         [command](const CommandSyntax& c) { return c.command == command; });
}

// The words of --backup=CONTROL, with the synonyms GNU's tools accept.
const std::pair<std::string_view, BackupControl> kBackupControls[] = {
    {"none", BackupControl::None},         {"off", BackupControl::None},          {"simple", BackupControl::Simple},
    {"never", BackupControl::Simple},      {"existing", BackupControl::Existing}, {"nil", BackupControl::Existing},
    {"numbered", BackupControl::Numbered}, {"t", BackupControl::Numbered},
};
// Printed in the error for an unknown CONTROL, so it lists the same words as kBackupControls.
constexpr const char* kBackupControlNames = "none, off, simple, never, existing, nil, numbered, t";

// The control that `word` names whole, or as the start of words that all
// mean one control ("num", "exist").
bool backupControl(std::string_view word, BackupControl& control) {
    // An exact name wins at once; otherwise every name that starts with `word` must mean one
    // control. "num" matches only "numbered" and gives Numbered; "n" matches "none" (None) then
    // "never" (Simple) and fails; an empty word matches nothing. On failure `control` is left as
    // it was.
    std::optional<BackupControl> found;
    for (const auto& [name, meaning] : kBackupControls) {
        if (name == word) {
            control = meaning;
            return true;
        }
        if (word.empty() || !name.starts_with(word)) continue;
        if (found && *found != meaning) return false;
        found = meaning;
    }
    if (found) control = *found;
    return found.has_value();
}

// Always the long form, so messages say "--output" even for an option given as -o.
std::string optionLabel(const OptionSpec& o) { return "--" + std::string(o.longName); }

// Collects the options given, by long name, then checks what the command
// needs.
class Parser {
public:
    // Holds references: the syntax lives in the static table and the invocation belongs to the
    // caller, which outlives the parser.
    Parser(const CommandSyntax& syntax, Invocation& invocation) : syntax_(syntax), invocation_(invocation) {}

    // "--" makes every later word positional, dashes and all; a lone "-" is positional too, since
    // short groups need two characters. A positional word leaves `taken` as success.
    Expected<void> parse(std::span<const std::string> args) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg == "--") {
                positional_.insert(positional_.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
                break;
            }
            Expected<void> taken;
            if (arg.starts_with("--")) {
                taken = parseLong(arg, args, i);
            } else if (arg.size() > 1 && arg[0] == '-') {
                taken = parseShorts(arg, args, i);
            } else {
                positional_.push_back(arg);
            }
            if (!taken) return taken;
        }
        return finish();
    }

private:
    static Failure fail(std::string message) { return Failure{std::move(message)}; }

    const OptionSpec* option(std::string_view longName) const {
        for (const OptionSpec& o : syntax_.options) {
            if (o.longName == longName) return &o;
        }
        return nullptr;
    }

    const OptionSpec* option(char shortName) const {
        for (const OptionSpec& o : syntax_.options) {
            if (o.shortName == shortName) return &o;
        }
        return nullptr;
    }

    // For "--backup=numbered" the '=' is at index 8, so the name is the 6 characters from index 2,
    // "backup". A Required value given without '=' takes the next argument whatever it is, so
    // "--output -" works.
    Expected<void> parseLong(const std::string& arg, std::span<const std::string> args, std::size_t& i) {
        const auto equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* o = option(name);
        if (!o) {
            const std::string given = arg.substr(0, equals);
            return fail(unknownName("option", given, given, longOptions()));
        }
        if (equals != std::string::npos) {
            if (o->value == Value::None) return fail(optionLabel(*o) + " takes no value");
            set(*o, arg.substr(equals + 1));
            return {};
        }
        if (o->value == Value::Required) {
            if (i + 1 >= args.size()) return fail(optionLabel(*o) + " needs a value");
            set(*o, args[++i]);
            return {};
        }
        set(*o, std::nullopt);
        return {};
    }

    // "-iq", "-o out.prj", "-oout.prj".
    Expected<void> parseShorts(const std::string& arg, std::span<const std::string> args, std::size_t& i) {
        // Each letter is an option: flags set and go on, and a Required one ends the group, taking
        // the rest of the word ("-oout.prj" gives "out.prj") or, when it is the last letter, the
        // next argument ("-io out.prj").
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* o = option(arg[k]);
            if (!o) return fail(unknownShortOption(arg, k));
            // An '=' after a flag letter is refused; for an Optional option the message shows the
            // long form, so "-b=t" suggests "--backup=t".
            if (o->value != Value::Required && k + 1 < arg.size() && arg[k + 1] == '=') {
                const std::string flag = "-" + std::string(1, arg[k]) + " takes no value";
                if (o->value == Value::None) return fail(flag);
                return fail(flag + ": write " + optionLabel(*o) + arg.substr(k + 1));
            }
            if (o->value != Value::Required) {
                set(*o, std::nullopt);
                continue;
            }
            if (k + 1 < arg.size()) {
                set(*o, arg.substr(k + 1));
            } else if (i + 1 < args.size()) {
                set(*o, args[++i]);
            } else {
                return fail("-" + std::string(1, arg[k]) + " needs a value");
            }
            return {};
        }
        return {};
    }

    // "--rooms" and the command's other long options.
    std::vector<std::string> longOptions() const {
        // The candidates for suggesting a long option, each with its two dashes.
        std::vector<std::string> names;
        for (const OptionSpec& o : syntax_.options) names.push_back(optionLabel(o));
        return names;
    }

    // "-x", with the nearest long option when `arg` may be one written with
    // one dash ("-rooms").
    std::string unknownShortOption(const std::string& arg, std::size_t k) const {
        // Only a bad first letter of a longer word suggests long options: for "-rooms" the 'r' is
        // unknown and the typed text compared is "--rooms"; for "-iz" the 'z' gets no suggestion.
        const bool oneDashLong = k == 1 && arg.size() > 2;
        return unknownName("option", "-" + std::string(1, arg[k]), "-" + arg.substr(0, arg.find('=')),
                           oneDashLong ? longOptions() : std::vector<std::string>{});
    }

    // An option given again replaces its value; each --room-name is kept.
    void set(const OptionSpec& o, std::optional<std::string> value) {
        // --room-name goes into given_ as well, so has("room-name") sees it; each name is kept in
        // roomNames_, while given_ keeps only the last value of any option.
        if (o.longName == kRoomName.longName) roomNames_.push_back(value.value_or(""));
        given_[o.longName] = std::move(value);
    }

    // --rooms and each --room-name, as one room list.
    Expected<void> takeRooms() {
        // The --rooms text comes first, then each name, made into an item by roomListItem, joined
        // with commas: --rooms 0 with one name gives "0," followed by that name's item.
        Invocation& v = invocation_;
        if (has("rooms")) v.rooms = value("rooms");
        for (const std::string& name : roomNames_) {
            // An empty name could not pick a room by name, so the message points to selecting by
            // index instead.
            if (name.empty()) return fail("--room-name: the name is empty; give the room's index with --rooms");
            const std::string item = roomListItem(name);
            v.rooms = v.rooms ? *v.rooms + "," + item : item;
        }
        return {};
    }

    // value uses at(), so it is called only after has(); its result is nullopt for an option given
    // without a value.
    bool has(std::string_view name) const { return given_.contains(name); }
    const std::optional<std::string>& value(std::string_view name) const { return given_.at(name); }

    Expected<void> finish() {
        Invocation& v = invocation_;
        // Help stops all further checks: positionals are not read and the topic is this command.
        v.showHelp = has("help");
        if (v.showHelp) {
            v.helpTopic = syntax_.command;
            return {};
        }
        // help's positionals are command names, not files, so they are not wildcard-expanded.
        v.projects = syntax_.command == Command::Help ? positional_ : expandWildcards(positional_);
        v.json = has("json");
        v.quiet = has("quiet");
        if (syntax_.command == Command::Help) return finishHelp();
        // Tested before the empty check, so "diff" with no project says it needs two.
        if (syntax_.command == Command::Diff && v.projects.size() != 2) return fail("needs two projects, A and B");
        if (v.projects.empty()) return fail("PROJECT is missing");
        if (Expected<void> done = finishCommand(); !done) return done;
        // Counted over the expanded list, after the command's own checks, so those messages come
        // first.
        if (std::count(v.projects.begin(), v.projects.end(), "-") > 1) {
            return fail("'-' (standard input) can be given only once");
        }
        return {};
    }

    // What only one command checks.
    Expected<void> finishCommand() {
        switch (syntax_.command) {
            case Command::Light: return finishLight();
            case Command::Render: return finishRender();
            case Command::Report: return finishReport();
            default: return {};
        }
    }

    Expected<void> finishHelp() {
        Invocation& v = invocation_;
        v.showHelp = true;
        // The positional words name the topic; an unknown one gets the command suggestions.
        if (v.projects.size() > 1) return fail("help takes one command");
        if (v.projects.empty()) return {};
        const CommandSyntax* topic = findCommand(v.projects[0]);
        if (!topic) return fail(unknownCommand(v.projects[0]));
        v.helpTopic = topic->command;
        v.projects.clear();
        return {};
    }

    Expected<void> finishLight() {
        Invocation& v = invocation_;
        if (has("output")) v.output = value("output");
        v.inPlace = has("in-place");
        if (has("suffix")) v.backupSuffix = *value("suffix");
        // --backup or --suffix alone means Simple; a CONTROL word then replaces it, and a word
        // that names no single control fails with the list of valid words.
        if (has("backup") || has("suffix")) v.backup = BackupControl::Simple;
        if (has("backup") && value("backup") && !backupControl(*value("backup"), v.backup))
            return fail("--backup: invalid CONTROL '" + *value("backup") + "' (valid: " + kBackupControlNames + ")");
        v.dryRun = has("dry-run");
        if (Expected<void> done = takeRooms(); !done) return done;
        // Both default to the help's defaults: statics are relit unless --no-statics, outside
        // rooms untouched unless --update-outside.
        v.lighting = {.lightStatics = !has("no-statics"), .updateOutside = has("update-outside")};
        v.listChanges = has("changes");
        if (has("report")) v.report = value("report");

        if (v.output && v.inPlace) return fail("-o and --in-place cannot be used together");
        if (!v.output && !v.inPlace) return fail("-o OUTPUT or --in-place is needed");
        if ((has("backup") || has("suffix")) && !v.inPlace)
            return fail(std::string(has("backup") ? "--backup" : "--suffix") + " needs --in-place");
        // Catches "--suffix=", which sets an empty suffix.
        if (v.backupSuffix.empty()) return fail("--suffix: the suffix is empty");
        if (v.output && v.output->empty()) return fail("-o: the file name is empty");
        if (v.inPlace && std::find(v.projects.begin(), v.projects.end(), "-") != v.projects.end()) {
            return fail("--in-place cannot write to standard input");
        }
        // With "-o -" the project itself goes to standard output, so no summary, JSON or change
        // list may share it.
        if (v.json && v.output == "-")
            return fail("--json cannot be used with -o -: the project goes to standard output");
        if (v.listChanges && v.output == "-")
            return fail("--changes cannot be used with -o -: the project goes to standard output");
        if (v.listChanges && v.json)
            return fail("--changes and --json cannot be used together: --json lists the changes");
        // One standard output holds one project.
        if (v.output == "-" && v.projects.size() > 1) return fail("-o - takes one project");
        if (v.report && v.projects.size() > 1) return fail("--report takes one project");
        if (v.report && (v.report->empty() || *v.report == "-"))
            return fail("--report needs the name of a file to write");
        return {};
    }

    Expected<void> finishRender() {
        Invocation& v = invocation_;
        // Since --room is Required, a given --room always has a value; parseOneRoom only checks
        // the text, and v.room keeps the text as given.
        if (!has("room")) return fail("--room is missing");
        v.room = value("room").value_or("");
        if (const Expected<RoomList> list = parseOneRoom(v.room); !list) return fail("--room: " + list.message());
        if (has("output")) v.output = value("output");
        if (v.output && v.output->empty()) return fail("-o: the file name is empty");
        if (v.output == "-" && v.projects.size() > 1) return fail("-o - takes one project");
        return {};
    }

    Expected<void> finishReport() {
        Invocation& v = invocation_;
        // With two projects they are compared as they are, so any lighting option is refused
        // before the room list is built.
        if (v.projects.size() > 2) return fail("takes one project, or two to compare");
        const bool lights = has("rooms") || has("room-name") || has("no-statics") || has("update-outside");
        if (v.projects.size() == 2 && lights)
            return fail(
                "--rooms, --room-name, --no-statics and --update-outside need one project: two are compared as they "
                "are");
        if (Expected<void> done = takeRooms(); !done) return done;
        v.lighting = {.lightStatics = !has("no-statics"), .updateOutside = has("update-outside")};
        if (has("output")) v.output = value("output");
        if (v.output && v.output->empty()) return fail("-o: the file name is empty");
        return {};
    }

    const CommandSyntax& syntax_;
    Invocation& invocation_;
    std::vector<std::string> positional_;
    std::map<std::string_view, std::optional<std::string>> given_;
    std::vector<std::string> roomNames_;  // each --room-name, in order
};

// Options before the command: only help and version.
Expected<void> parseToolOption(const std::string& arg, Invocation& invocation) {
    // Only exact words are tool options; anything else is reported by the part before '=' and
    // compared with --help and --version.
    if (arg == "-h" || arg == "--help") {
        invocation.showHelp = true;
    } else if (arg == "-V" || arg == "--version") {
        invocation.showVersion = true;
    } else {
        const std::string option = arg.substr(0, arg.find('='));
        return Failure{unknownName("option", option, option, {"--help", "--version"})};
    }
    return {};
}

std::string optionColumn(const OptionSpec& o) {
    // For output this gives "-o, --output OUTPUT", for backup "-b, --backup[=CONTROL]"; without a
    // short name four spaces keep the long names in line.
    std::string text = o.shortName ? "-" + std::string(1, o.shortName) + ", " : "    ";
    text += "--" + std::string(o.longName);
    if (o.value == Value::Required) text += " " + std::string(o.valueName);
    if (o.value == Value::Optional) text += "[=" + std::string(o.valueName) + "]";
    return text;
}

constexpr std::size_t kHelpWidth = 79;

// `words` filled into lines of at most kHelpWidth columns, every line after
// the first indented by `indent`.
std::string wrapped(std::string_view words, std::size_t indent) {
    // Words are split at single spaces; a line is closed when indent, line, one space and the next
    // word would pass 79 columns, and a longer word still gets a line of its own. The indent is
    // counted for the first line too, because callers print that many columns before it.
    std::string text, line;
    std::size_t start = 0;
    while (start < words.size()) {
        const std::size_t end = std::min(words.find(' ', start), words.size());
        const std::string_view word = words.substr(start, end - start);
        if (!line.empty() && indent + line.size() + 1 + word.size() > kHelpWidth) {
            text += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        start = end + 1;
    }
    return text + line;
}

// Every help text starts at column width + 4 (two leading spaces, the padded column, two spaces),
// which is also the indent passed to wrapped.
std::string describeOptions(const std::vector<OptionSpec>& options) {
    std::size_t width = 0;
    for (const OptionSpec& o : options) width = std::max(width, optionColumn(o).size());
    std::string text;
    for (const OptionSpec& o : options) {
        const std::string column = optionColumn(o);
        text += "  " + column + std::string(width - column.size() + 2, ' ') + wrapped(o.help, width + 4) + "\n";
    }
    return text;
}

std::string exitCodesText() {
    // Built from the constants, so the help always matches the codes the tool returns.
    return "Exit codes: " + std::to_string(kExitSuccess) + " success; " + std::to_string(kExitDifferent) +
           " the projects differ (diff only); " + std::to_string(kExitFailure) + " an error,\nusage errors included; " +
           std::to_string(kExitSignalBase) + " + N stopped by signal N.\n";
}

}  // namespace

// Command::None has no row, so it names nothing.
std::string_view commandName(Command command) { return command == Command::None ? "" : syntaxOf(command).name; }

namespace {

// Fills `invocation`; on a usage mistake, its command is the one at hand.
Expected<void> parse(std::span<const std::string> args, Invocation& invocation) {
    // Tool options run until the first word without a dash, or a lone "-"; with help or version
    // the rest is ignored, so "--help list" shows the tool's help and the command stays None.
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("-") && args[i] != "-"; ++i) {
        if (Expected<void> taken = parseToolOption(args[i], invocation); !taken) return taken;
    }
    if (invocation.showHelp || invocation.showVersion) return {};
    if (i == args.size()) return Failure{"no command given"};
    const CommandSyntax* syntax = findCommand(args[i]);
    if (!syntax) return Failure{unknownCommand(args[i])};
    invocation.command = syntax->command;
    // The command's name is skipped; the Parser sees only the words after it.
    return Parser(*syntax, invocation).parse(args.subspan(i + 1));
}

}  // namespace

Expected<Invocation> parseArguments(std::span<const std::string> args) {
    Invocation invocation;
    const Expected<void> parsed = parse(args, invocation);
    if (parsed) return invocation;
    // A message gets the command reached as its prefix: "light" with neither -o nor -i gives
    // "<program> light: -o OUTPUT or --in-place is needed (see '<program> light --help')".
    return Failure{usageErrorLine(invocation.command, parsed.message())};
}

std::string usageErrorLine(Command command, std::string_view message) {
    std::string prefix(kProgramName);
    if (command != Command::None) prefix += " " + std::string(commandName(command));
    return prefix + ": " + std::string(message) + " (see '" + prefix + " --help')";
}

std::string helpText(Command command) {
    const std::string program(kProgramName);
    // The tool page lists each command with its name padded to 8 columns and its summary wrapped
    // at column 10.
    if (command == Command::None) {
        std::string text = "Usage: " + program + " COMMAND [OPTIONS] PROJECT...\n\n" +
                           "Relights the project files (.prj) of a room-based level editor.\n\nCommands:\n";
        for (const CommandSyntax& c : commandSyntaxes()) {
            text += "  " + std::string(c.name) + std::string(8 - c.name.size(), ' ') + wrapped(c.summary, 10) + "\n";
        }
        text += "\nOptions:\n" + describeOptions({kHelp, {"version", 'V', Value::None, "", "Show the version"}}) +
                "\nA PROJECT of '-' is standard input.\n" + exitCodesText() + "Run '" + program +
                " help COMMAND' for the options of a command.\n";
        return text;
    }
    const CommandSyntax& c = syntaxOf(command);
    const std::string usage = "Usage: " + program + " " + std::string(c.name) + " ";
    // The operands wrap under the first operand, since the indent is the length of the "Usage:
    // ..." prefix.
    std::string text = usage + wrapped(c.operands, usage.size()) + "\n\n" + wrapped(c.summary, 0) + "\n";
    if (!c.options.empty()) text += "\nOptions:\n" + describeOptions(c.options);
    if (!c.notes.empty()) text += "\n" + wrapped(c.notes, 0) + "\n";
    // The help command's page leaves out the notes on standard input and exit codes, which apply
    // only to commands that read projects.
    if (command != Command::Help) text += "\nA PROJECT of '-' is standard input.\n" + exitCodesText();
    return text;
}

}  // namespace vesmarel::cli
