// The brimbox commands, free of argument parsing: the command table fills
// these requests from the command line. Each returns the exit code or throws
// Failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimbox_cli {

struct ListRequest {
    std::string plugin;
    bool json = false;
    bool ids = false; // only the effect ids, one a line
};

struct InfoRequest {
    std::string plugin;
    std::string effect;
    bool json = false;
    bool ids = false;                // only the parameter ids, one a line
    std::vector<std::string> frei0r; // ID=VALUE in the effect's units, for the plug-ins' 0..1 settings
};

struct RenderRequest {
    std::string plugin;
    std::string effect;
    std::string input;
    std::string output; // a file, or a pattern with a frame number field for sequences
    std::vector<std::string> settings;
    double time = 0;
    double frame = 0;
    double scale = 1;
    std::string frames; // "A:B", empty for a single picture or a whole video
    double fps = 30;
    std::string codec;   // video only: encoder or codec name, empty for the container's default
    std::string quality; // video only: the encoder's quality (x264's crf), empty for brimbox's default
    // Which of the options the command line gave, to refuse those that do not apply.
    bool time_given = false, frame_given = false, fps_given = false;
};

struct StreamRequest {
    std::string plugin;
    std::string effect;
    std::string size; // "WxH"
    std::vector<std::string> settings;
    double fps = 30;
    double scale = 1;
};

struct DemoRequest {
    std::string plugin;
    std::string out_dir = "demo";
};

int list_command(const ListRequest& request);
int info_command(const InfoRequest& request);
int render_command(const RenderRequest& request);
int stream_command(const StreamRequest& request);
int demo_command(const DemoRequest& request);

// Exposed for the tests: the frame number put into an output pattern such as
// "out_%04d.png"; throws Failure(exit_usage) for a pattern without exactly one field.
std::string sequence_file_name(const std::string& pattern, int64_t frame);

} // namespace brimbox_cli
