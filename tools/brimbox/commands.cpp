/*
 * Runs the two commands that put frames through an effect: one renders a picture, a numbered
 * sequence of pictures or a video from files, the other filters raw BGRA frames from standard
 * input to standard output. Both check their numbers, load the pack, look up the effect and read
 * its control values. For pictures and streams the controls are then evaluated at each frame's
 * time and the frame is rendered in place; a video input is handed on as a job instead. The effect
 * is used by reference, so the pack has to stay alive until the last render.
 */
#include "commands.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <tuple>

#include "controls.h"
#include "failure.h"
#include "pack.h"
#include "png_file.h"
#include "progress.h"
#include "video.h"

namespace brimbox_cli {

namespace {

void require(bool ok, const std::string& message)
{
    if (!ok) throw Failure(exit_usage, message);
}

// Infinity minus infinity and NaN minus NaN are both NaN, which is unequal to 0, so only finite
// numbers pass. This relies on IEEE arithmetic; building with -ffast-math could fold the test to
// true.
bool is_finite(double v) { return v - v == 0; }

void check_context(double scale, double time, double frame)
{
    require(is_finite(scale) && scale > 0, "--scale must be a number above 0");
    require(is_finite(time), "--time must be a finite number of seconds");
    require(is_finite(frame), "--frame must be a finite number");
}

// "A:B", both whole numbers with 0 ≤ A ≤ B.
std::pair<int64_t, int64_t> parse_frame_range(const std::string& text)
{
    long long first = 0, last = 0;
    char extra = 0;
    // sscanf alone would also take signs and blanks, so the character set is checked first. The
    // trailing %c converts a third item when text follows the second number: "0:47" converts two
    // and passes, "0:47:" converts three and is refused.
    const bool decimal = text.find_first_not_of("0123456789:") == std::string::npos;
    const bool ok = decimal && std::sscanf(text.c_str(), "%lld:%lld%c", &first, &last, &extra) == 2;
    require(ok && first >= 0 && first <= last && last < 100000000,
            "--frames " + text + ": expected FIRST:LAST, two whole numbers with 0 <= FIRST <= LAST, e.g. 0:47");
    return {first, last};
}

// The number of frame number fields (%d, %0Nd) in a pattern; throws for any
// other use of % than %%, which stands for a percent sign.
int frame_fields(const std::string& pattern, int64_t frame, std::string* name)
{
    // One pass counts the fields and, when name is not null, appends the expanded text to it. For
    // "100%%_%03d.png" and frame 7 the name becomes "100%_007.png" and the count is 1.
    int fields = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            if (name) *name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            if (name) *name += '%';
            ++i;
            continue;
        }
        // %d or %0Nd: a frame number, zero-padded to N digits.
        size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        int digits = 0;
        // Stops once the width has reached 100, so digits is at most 999 and cannot overflow; one
        // more digit then fails the check for 'd' below.
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 100)
            digits = digits * 10 + (pattern[j++] - '0');
        require(j < pattern.size() && pattern[j] == 'd',
                "output pattern " + pattern + ": only %d or %0Nd (and %% for a percent sign) may follow a %");
        char number[128];
        // The * takes the width from digits, so the user's pattern is never itself used as a
        // format. Without the leading zero the number is padded with blanks.
        std::snprintf(number, sizeof number, zeros ? "%0*lld" : "%*lld", digits, static_cast<long long>(frame));
        if (name) *name += number;
        ++fields;
        i = j;
    }
    return fields;
}

bool ends_with_png(const std::string& name)
{
    // Guards the substr below, whose start would wrap around for a shorter name.
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

int render_video_command(const RenderRequest& request, const EffectDesc& effect, Controls controls)
{
    require(!request.time_given && !request.frame_given,
            "--time and --frame are for pictures: each frame of a video is rendered at its own time");
    require(!request.fps_given, "--fps is for picture sequences: a video keeps its own frame rate");
    VideoJob job;
    // The job only borrows the effect: render_command holds the pack it came from until this call
    // has returned.
    job.effect = &effect;
    job.controls = std::move(controls);
    job.scale = request.scale;
    job.input = request.input;
    job.output = request.output;
    job.codec = request.codec;
    job.quality = request.quality;
    // Without --frames the job keeps the first and last it was constructed with.
    if (!request.frames.empty()) std::tie(job.first, job.last) = parse_frame_range(request.frames);
    render_video(job);
    return exit_ok;
}

} // namespace

std::string sequence_file_name(const std::string& pattern, int64_t frame)
{
    std::string name;
    require(frame_fields(pattern, frame, &name) == 1,
            "output pattern " + pattern + ": a sequence needs exactly one frame number field such as %04d (out_%04d.png)");
    return name;
}

// Checks on the options come first, so a typing slip is reported before the pack is loaded or the
// picture decoded. After that a video goes to render_video_command, a request without --frames
// gives one picture at --time, and one with --frames gives a PNG for each frame number.
int render_command(const RenderRequest& request)
{
    check_context(request.scale, request.time, request.frame);
    const bool video = is_video_file(request.input);
    require(video || (request.codec.empty() && request.quality.empty()),
            "--codec and --quality are for video output; " + request.input + " is a picture");
    require(video || ends_with_png(request.output),
            "OUT " + request.output + ": pictures are written as PNG, so the name must end in .png");
    // The null name makes this a pure count. A stray % as in "50%.png" is refused here too,
    // because frame_fields throws for it.
    if (request.frames.empty() && !video)
        require(frame_fields(request.output, 0, nullptr) == 0,
                "OUT " + request.output + " has a frame number field: add --frames FIRST:LAST for a sequence, "
                "or give a plain file name");
    const Pack pack = load_pack(request.plugin);
    const EffectDesc& effect = find_effect(pack, request.effect);
    Controls controls = read_controls(effect, request.settings);
    if (video) return render_video_command(request, effect, std::move(controls));

    const Frame input = read_png(request.input);
    if (request.frames.empty()) {
        Progress progress(effect.id, 0);
        Frame frame = input;
        render(effect, frame, controls.at(request.time), RenderContext{request.scale, request.time, request.frame});
        write_png(request.output, frame);
        progress.finish("wrote " + request.output + " (" + std::to_string(frame.width) + "x" +
                        std::to_string(frame.height) + ")");
        return exit_ok;
    }

    require(is_finite(request.fps) && request.fps > 0, "--fps must be a number above 0");
    const auto [first, last] = parse_frame_range(request.frames);
    sequence_file_name(request.output, first); // a bad pattern fails before any rendering
    if (!effect.time_dependent && !controls.changes_over_time())
        std::cerr << "brimbox: note: " << effect.id << " does not change with time; every frame will be the same\n";
    // Both ends are included: 0:47 makes 48 frames.
    Progress progress(effect.id, last - first + 1);
    for (int64_t n = first; n <= last; ++n) {
        // Each frame starts again from the untouched input; carrying the last result over would
        // apply the effect on top of itself.
        Frame frame = input;
        // The number is absolute, not counted from FIRST: 30:59 at 30 fps starts at 1 s, so a
        // sequence split over several runs keeps the same times.
        const double number = static_cast<double>(n), time = number / request.fps;
        render(effect, frame, controls.at(time), RenderContext{request.scale, time, number});
        write_png(sequence_file_name(request.output, n), frame);
        progress.step(n - first + 1);
    }
    progress.finish("wrote " + std::to_string(last - first + 1) + " frames " + request.output);
    return exit_ok;
}

namespace {

// Reads until the buffer is full or the input ends; returns the bytes read.
size_t read_fully(int fd, uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // A pipe may deliver less than a frame at a time, so each read continues where the last
        // one stopped.
        const ssize_t got = read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure(exit_input, std::string("cannot read standard input: ") + std::strerror(errno));
        // End of input. The caller tells a clean end (0 bytes) from a cut frame (fewer than size).
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Repeats write until the whole frame is out, since a pipe may accept only part of it. With
// SIGPIPE ignored by stream_command, a reader that has gone away shows up here as EPIPE and
// becomes exit_output.
void write_fully(int fd, const uint8_t* data, size_t size, int64_t frames_written)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0)
            throw Failure(exit_output, "cannot write frame " + std::to_string(frames_written) +
                                           " to standard output: " + std::strerror(errno));
        done += static_cast<size_t>(put);
    }
}

// Uses the same scheme as parse_frame_range. The limits are checked before the casts, so narrowing
// to int32_t loses nothing.
std::pair<int32_t, int32_t> parse_size(const std::string& text)
{
    long long w = 0, h = 0;
    char extra = 0;
    const bool decimal = text.find_first_not_of("0123456789x") == std::string::npos;
    const bool ok = decimal && std::sscanf(text.c_str(), "%lldx%lld%c", &w, &h, &extra) == 2;
    // Each row is addressed with a 32-bit stride; beyond 32768 a side is a typing slip.
    require(ok && w > 0 && h > 0 && w <= 32768 && h <= 32768,
            "--size " + text + ": expected WIDTHxHEIGHT in pixels, each 1 to 32768, e.g. 1920x1080");
    return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

} // namespace

int stream_command(const StreamRequest& request)
{
    // A stream takes no --time or --frame; the zeros merely satisfy those two checks.
    check_context(request.scale, 0, 0);
    require(is_finite(request.fps) && request.fps > 0, "--fps must be a number above 0");
    const auto [width, height] = parse_size(request.size);
    const Pack pack = load_pack(request.plugin);
    const EffectDesc& effect = find_effect(pack, request.effect);
    const Controls controls = read_controls(effect, request.settings);
    // Without this, a call from a terminal would sit waiting for the keyboard to supply a frame.
    if (isatty(STDIN_FILENO))
        throw Failure(exit_usage, "stream reads raw frames from standard input; pipe them in (see brimbox stream --help)");
    // A closed pipe downstream must be reported, not end the process silently.
    std::signal(SIGPIPE, SIG_IGN);

    Frame frame(width, height);
    const size_t frame_bytes = frame.bgra.size();
    Progress progress(effect.id, 0);
    for (int64_t n = 0;; ++n) {
        const size_t got = read_fully(STDIN_FILENO, frame.bgra.data(), frame_bytes);
        // Ending exactly between two frames is the normal end; an empty input also returns
        // exit_ok, with nothing written.
        if (got == 0) break;
        if (got < frame_bytes)
            throw Failure(exit_input, "standard input ended inside frame " + std::to_string(n) + ": " +
                                          std::to_string(got) + " of " + std::to_string(frame_bytes) +
                                          " bytes (a " + request.size + " BGRA frame); the partial frame was dropped");
        // The pipes carry straight alpha while render is given premultiplied pixels, so every
        // frame is converted before and back after. For example, a straight 200 at alpha 128 is
        // about 100 premultiplied; leaving out one of the two steps would shift the colours of
        // translucent pixels.
        premultiply_pixels(frame.bgra.data(), frame.pixel_count());
        const double number = static_cast<double>(n), time = number / request.fps;
        render(effect, frame, controls.at(time), RenderContext{request.scale, time, number});
        unpremultiply_pixels(frame.bgra.data(), frame.pixel_count());
        write_fully(STDOUT_FILENO, frame.bgra.data(), frame_bytes, n);
        progress.step(n + 1);
    }
    return exit_ok;
}

} // namespace brimbox_cli
