// A progress line on standard error, drawn only when standard error is a
// terminal so that logs and pipes stay clean, and a closing line there saying
// what was done in how long.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace brimbox_cli {

class Progress {
public:
    // total 0: the count is not known in advance (a stream).
    Progress(std::string label, int64_t total);
    ~Progress();
    void step(int64_t done);
    // "halation: wrote out.mp4 (300 frames) in 12.5 s", over the progress line.
    void finish(const std::string& what);

private:
    std::string label_;
    int64_t total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

} // namespace brimbox_cli
