// A stand-in for the effects library with one effect, "recorder", that
// remembers what its render entry was given and answers as a test tells it.
// A plug-in built against it shows exactly what the adapter hands the pack.
#pragma once

#include <cstdint>
#include <vector>

#include "framewick_brimbox.h"

struct RecordedRender {
    std::vector<uint8_t> frame; // the premultiplied BGRA bytes as the render entry received them
    int32_t width = 0, height = 0, stride = 0;
    std::vector<double> values;
    int32_t count = 0;
    RenderContext ctx{};
};

struct RecorderBehaviour {
    int32_t result = FRAMEWICK_RENDER_OK;
    // When not empty, written into the frame as the rendered picture;
    // otherwise the frame is left as it came.
    std::vector<uint8_t> picture;
};

extern "C" {
// The renders since the last call of recorder_reset, oldest first.
const std::vector<RecordedRender>* recorder_renders();
// What the following renders answer; also forgets the recorded renders.
void recorder_reset(const RecorderBehaviour* behaviour);
}
