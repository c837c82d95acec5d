// A progress line on standard error, drawn only when standard error is a
// terminal so that logs and pipes stay clean.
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
    void finish();

private:
    std::string label_;
    int64_t total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

} // namespace brimbox_cli
