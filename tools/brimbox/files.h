// Whole-file reads and writes. A write goes to a temporary file beside the
// target and is renamed over it only when complete, so a failed or
// interrupted command never leaves a partial output behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimbox_cli {

// Throws Failure(exit_input) naming the file and the reason.
std::vector<uint8_t> read_whole_file(const std::string& path);

// Throws Failure(exit_output); the target is then as it was before.
void write_file_atomically(const std::string& path, const uint8_t* data, size_t size);

} // namespace brimbox_cli
