// The ways a brimbox command can fail, each with its own exit code so that
// scripts can tell a typing mistake from a broken file or a broken library.
#pragma once

#include <stdexcept>
#include <string>

namespace brimbox_cli {

enum ExitCode : int {
    exit_ok = 0,
    exit_other = 1,   // anything not below, such as running out of memory
    exit_usage = 2,   // the command line: unknown effect or parameter, a bad value or option
    exit_input = 3,   // an input that is missing, unreadable, corrupt or ends early
    exit_output = 4,  // an output that cannot be written
    exit_library = 5, // the library does not load, lacks its entry or speaks another interface
    exit_render = 6,  // the effect refused the frame (render result 1 or 2)
};

struct Failure : std::runtime_error {
    ExitCode code;
    Failure(ExitCode c, const std::string& message) : std::runtime_error(message), code(c) {}
};

} // namespace brimbox_cli
