// Running Debian's melt in tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

// Runs `melt ARGUMENTS` (after the shell's environment assignments in
// `environment`) until it has written `expected_bytes` to `out`, and says
// whether it did. Debian's melt (MLT 7.12) now and then ends without its
// avformat consumer having written a frame, or does not end at all, when the
// machine is busy; it does so with no filter of ours in the graph too (10 runs
// in 25 beside three busy threads on two cores). So every run has a time limit,
// and a short or missing output is rendered again, up to eight times; the
// tests that call this run alone.
inline bool melt_writes(const std::string& environment, const std::string& arguments,
                        const std::filesystem::path& out, uintmax_t expected_bytes)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::error_code ignored;
        std::filesystem::remove(out, ignored);
        const std::string line = environment + " timeout -k 10 120 melt " + arguments;
        if (std::system(line.c_str()) == 0 && std::filesystem::file_size(out, ignored) == expected_bytes)
            return true;
    }
    return false;
}

} // namespace testing_support
