// brimbox: renders pictures and video through the Framewick Brimbox effects
// pack, loaded at run time exactly as a video editor loads it.
#include <iostream>

#include "command_line.h"
#include "completion.h"
#include "failure.h"

using namespace brimbox_cli;

int main(int argc, char** argv)
{
    CLI::App app;
    std::string plugin;
    const std::vector<DeclaredCommand> commands = declare_commands(app, plugin);
    if (argc > 1 && std::string(argv[1]) == "__complete")
        return print_completions(app, std::vector<std::string>(argv + 2, argv + argc));
    if (argc == 1) {
        std::cout << app.help();
        return exit_usage;
    }
    if (const std::string unknown = unknown_command(argc, argv); !unknown.empty()) {
        std::cerr << "brimbox: error: " << unknown << "\nRun 'brimbox --help' for usage.\n";
        return exit_usage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? exit_ok : exit_usage;
    }
    for (const DeclaredCommand& c : commands)
        if (*c.command) return run_reporting_failures(c.run);
    return exit_usage;
}
