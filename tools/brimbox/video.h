// Video files in and out through FFmpeg's libraries: every frame of the video
// stream through one effect, everything else copied packet by packet.
#pragma once

#include <cstdint>
#include <string>

#include "controls.h"
#include "framewick_brimbox.h"

namespace brimbox_cli {

struct VideoJob {
    const EffectDesc* effect = nullptr;
    Controls controls;
    double scale = 1;
    std::string input, output;
    int64_t first = 0, last = INT64_MAX; // frames by index, both included
    std::string codec, quality;          // empty: the container's default encoder, brimbox's default quality
};

// True when `path` names a file that FFmpeg reads rather than a PNG picture.
bool is_video_file(const std::string& path);

// Writes job.output atomically; returns the number of frames written. Throws
// Failure: exit_input for an unreadable input, exit_usage for an output
// container, codec or quality that cannot be used, exit_output for a failed write.
int64_t render_video(const VideoJob& job);

} // namespace brimbox_cli
