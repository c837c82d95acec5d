/*
 * Redraws one status line on standard error as step reports how many frames are done, with the
 * rate measured from construction. drawn_ records that an unfinished line is on the screen: finish
 * replaces that line and clears the flag, and the destructor ends it with a newline when finish
 * was not reached, so that later output starts on a line of its own.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace brimbox_cli {

Progress::Progress(std::string label, int64_t total)
    : label_(std::move(label)), total_(total), shown_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), last_(start_)
{
}

Progress::~Progress()
{
    if (drawn_) std::fputc('\n', stderr);
}

void Progress::step(int64_t done)
{
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Redrawing costs more than a small frame; ten times a second is plenty.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (total_ > 0) {
        constexpr int width = 30;
        // 1 of 3 gives 10 marks; a count above total_ is cut back to 30 by the resize.
        const int filled = static_cast<int>(width * done / total_);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '.');
        char left[32] = "";
        if (rate > 0 && done < total_)
            std::snprintf(left, sizeof left, ", %.0f s left", static_cast<double>(total_ - done) / rate);
        // The closing escape sequence erases what a longer earlier line left behind.
        std::fprintf(stderr, "\r%s [%s] %lld/%lld frames, %.1f fps%s\x1b[K", label_.c_str(), bar.c_str(),
                     static_cast<long long>(done), static_cast<long long>(total_), rate, left);
    } else {
        std::fprintf(stderr, "\r%s: %lld frames, %.1f fps\x1b[K", label_.c_str(), static_cast<long long>(done), rate);
    }
    std::fflush(stderr);
}

void Progress::finish(const std::string& what)
{
    if (!shown_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r%s: %s in %.2f s\x1b[K\n", label_.c_str(), what.c_str(), seconds);
    drawn_ = false;
}

} // namespace brimbox_cli
