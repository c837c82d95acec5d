// The brimbox command line: every command in one table, each with the
// function that declares its arguments and options and hands back what runs it.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace brimbox_cli {

using Runner = std::function<int()>;

struct CommandEntry {
    const char* name;
    const char* summary;
    // Declares the command's arguments and options on its subcommand; the
    // runner reads them (and the --plugin shared by all) once parsed.
    Runner (*declare)(CLI::App& command, const std::string& plugin);
};

const std::vector<CommandEntry>& command_table();

struct DeclaredCommand {
    CLI::App* command;
    Runner run;
};

// Sets up the whole command line on `app`, one subcommand per table entry.
std::vector<DeclaredCommand> declare_commands(CLI::App& app, std::string& plugin);

// CLI11 reports a misspelt command as a missing one: this names it and
// suggests the nearest. Empty when the command line names a known command.
std::string unknown_command(int argc, char** argv);

// Runs a command, turning its failures into a message and an exit code.
int run_reporting_failures(const Runner& run);

} // namespace brimbox_cli
