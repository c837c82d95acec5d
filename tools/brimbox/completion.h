// What the shell may complete next on a brimbox command line: commands,
// options, effect ids, and ID= for the chosen effect's parameters after --set
// and --frei0r. The bash completion script asks with
// "brimbox __complete WORD... CURRENT" and offers what comes back, one a line;
// nothing back leaves it to the shell's own completion of file names.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace brimbox_cli {

// `words` are the words after the program name, the last the one being typed.
int print_completions(const CLI::App& app, const std::vector<std::string>& words);

} // namespace brimbox_cli
