#include "cli/app.h"

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace vesmarel::cli {

namespace {

enum class Command { List, Light, Check, Render };

struct Arguments {
    Command command = Command::List;
    ListOptions list;
    LightOptions light;
    CheckOptions check;
    RenderOptions render;
    std::string rooms;
    bool noStatics = false;
};

void addListCommand(CLI::App& app, Arguments& a) {
    CLI::App* list = app.add_subcommand("list", "List the room slots of a project");
    list->add_option("PROJECT", a.list.project, "Project file (.prj)")->required();
    list->add_flag("--json", a.list.json, "Print a JSON array instead of a table");
    list->callback([&a] { a.command = Command::List; });
}

void addLightCommand(CLI::App& app, Arguments& a) {
    CLI::App* light = app.add_subcommand("light", "Light rooms and save the project");
    light->add_option("PROJECT", a.light.project, "Project file (.prj) to read")->required();
    light->add_option("-o,--output", a.light.output, "File to write; may be PROJECT itself")->required();
    CLI::Option* rooms =
        light->add_option("--rooms", a.rooms, "Rooms to light, such as 0,2,5-9 (default: every slot in use)");
    light->add_flag("--no-statics", a.noStatics, "Do not recolour statics (\"Light Statics\" off)");
    light->add_flag("--update-outside", a.light.updateOutside,
                    "Copy the first outside room's light to the other outside rooms (\"Update Outside Rooms\")");
    light->callback([&a, rooms] {
        a.command = Command::Light;
        a.light.lightStatics = !a.noStatics;
        if (rooms->count() > 0) a.light.rooms = a.rooms;
    });
}

void addCheckCommand(CLI::App& app, Arguments& a) {
    CLI::App* check = app.add_subcommand("check", "Check that a project is well-formed and survives a re-save");
    check->add_option("PROJECT", a.check.project, "Project file (.prj)")->required();
    check->callback([&a] { a.command = Command::Check; });
}

void addRenderCommand(CLI::App& app, Arguments& a) {
    CLI::App* render = app.add_subcommand("render", "Draw one room from above as SVG");
    render->add_option("PROJECT", a.render.project, "Project file (.prj)")->required();
    render->add_option("--room", a.render.room, "Index of the room to draw")->required();
    render->add_option("-o,--output", a.render.output, "SVG file to write (default: standard output)");
    render->callback([&a] { a.command = Command::Render; });
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("Relights the project files (.prj) of a room-based level editor.", kProgramName);
    app.set_version_flag("--version", std::string(kProgramName) + " " + VESMAREL_VERSION);
    app.require_subcommand(1);
    Arguments arguments;
    addListCommand(app, arguments);
    addLightCommand(app, arguments);
    addCheckCommand(app, arguments);
    addRenderCommand(app, arguments);

    // CLI11 would only say that a command is missing.
    const auto isCommand = [&app](const char* name) {
        return !app.get_subcommands([name](const CLI::App* c) { return c->get_name() == name; }).empty();
    };
    if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
        return fail(err, kExitUsage,
                    "unknown command '" + std::string(argv[1]) + "' (see '" + kProgramName + " --help')");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end parsing with a success code.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, out, err);
            return kExitSuccess;
        }
        return fail(err, kExitUsage, std::string(e.what()) + " (see '" + kProgramName + " --help')");
    }

    switch (arguments.command) {
        case Command::List: return runList(arguments.list, out, err);
        case Command::Light: return runLight(arguments.light, err);
        case Command::Check: return runCheck(arguments.check, out, err);
        case Command::Render: return runRender(arguments.render, out, err);
    }
    return kExitUsage;
}

}  // namespace vesmarel::cli
