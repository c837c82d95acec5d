// The brimbox commands, free of argument parsing: main.cpp fills these
// requests from the command line. Each returns the exit code or throws Failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimbox_cli {

struct RenderRequest {
    std::string plugin;
    std::string effect;
    std::string input;
    std::string output; // a file, or a pattern with a frame number field for sequences
    std::vector<std::string> settings;
    double time = 0;
    double frame = 0;
    double scale = 1;
    std::string frames; // "A:B", empty for a single picture
    double fps = 30;
};

struct StreamRequest {
    std::string plugin;
    std::string effect;
    std::string size; // "WxH"
    std::vector<std::string> settings;
    double fps = 30;
    double scale = 1;
};

int list_command(const std::string& plugin);
int info_command(const std::string& plugin, const std::string& effect);
int render_command(const RenderRequest& request);
int stream_command(const StreamRequest& request);
int demo_command(const std::string& plugin, const std::string& out_dir);

// Exposed for the tests: the frame number put into an output pattern such as
// "out_%04d.png"; throws Failure(exit_usage) for a pattern without exactly one field.
std::string sequence_file_name(const std::string& pattern, int64_t frame);

} // namespace brimbox_cli
