#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "failure.h"
#include "pack.h"
#include "png_file.h"
#include "progress.h"

namespace brimbox_cli {

namespace {

std::string padded(const std::string& text, size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void require(bool ok, const std::string& message)
{
    if (!ok) throw Failure(exit_usage, message);
}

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
    const bool ok = std::sscanf(text.c_str(), "%lld:%lld%c", &first, &last, &extra) == 2;
    require(ok && first >= 0 && first <= last && last < 100000000,
            "--frames " + text + ": expected FIRST:LAST, two whole numbers with 0 <= FIRST <= LAST, e.g. 0:47");
    return {first, last};
}

} // namespace

std::string sequence_file_name(const std::string& pattern, int64_t frame)
{
    std::string out;
    int fields = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %d or %0Nd: a frame number, zero-padded to N digits.
        size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        int digits = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 100)
            digits = digits * 10 + (pattern[j++] - '0');
        require(j < pattern.size() && pattern[j] == 'd',
                "output pattern " + pattern + ": only %d or %0Nd (and %% for a percent sign) may follow a %");
        char number[128];
        std::snprintf(number, sizeof number, zeros ? "%0*lld" : "%*lld", digits, static_cast<long long>(frame));
        out += number;
        ++fields;
        i = j;
    }
    require(fields == 1, "output pattern " + pattern +
                             ": a sequence needs exactly one frame number field such as %04d (out_%04d.png)");
    return out;
}

int list_command(const std::string& plugin)
{
    const Pack pack = load_pack(plugin);
    size_t id_width = 0, name_width = 0;
    std::vector<std::string> categories;
    for (const auto& e : pack.effects()) {
        id_width = std::max(id_width, std::strlen(e.id));
        name_width = std::max(name_width, std::strlen(e.name));
        if (std::find(categories.begin(), categories.end(), e.category) == categories.end())
            categories.push_back(e.category);
    }
    std::cout << pack.info->pack_name << " " << pack.info->pack_version << ": " << pack.info->effect_count
              << " effects, from " << pack.path << "\n";
    for (const auto& category : categories) {
        std::cout << "\n" << category << "\n";
        for (const auto& e : pack.effects()) {
            if (category != e.category) continue;
            std::cout << "  " << padded(e.id, id_width + 2) << padded(e.name, name_width + 2)
                      << (e.time_dependent ? "time  " : "      ") << e.description << "\n";
        }
    }
    std::cout << "\n'time': the picture changes with time. 'brimbox info EFFECT' shows an effect's parameters.\n";
    return exit_ok;
}

int info_command(const std::string& plugin, const std::string& name)
{
    const Pack pack = load_pack(plugin);
    const EffectDesc& e = find_effect(pack, name);
    std::cout << e.name << " (" << e.id << "), category " << e.category << "\n" << e.description << "\n"
              << (e.time_dependent ? "Changes with time: render sequences with --frames FIRST:LAST --fps F.\n"
                                   : "Does not change with time.\n");
    if (e.param_count == 0) {
        std::cout << "\nNo parameters.\n";
        return exit_ok;
    }
    const std::vector<std::string> heading = {"Parameter", "Label", "Min", "Max", "Default", "Step", "Unit"};
    std::vector<std::vector<std::string>> rows = {heading};
    for (int32_t i = 0; i < e.param_count; ++i) {
        const ParamDesc& p = e.params[i];
        rows.push_back({p.id, p.label, format_number(p.min), format_number(p.max), format_number(p.default_value),
                        format_number(p.step), p.unit});
    }
    std::vector<size_t> widths(heading.size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::cout << "\n";
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const bool numeric = c >= 2 && c <= 5; // numbers line up on the right
            const std::string gap(widths[c] - row[c].size(), ' ');
            line += (numeric ? gap + row[c] : row[c] + gap) + "  ";
        }
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << "  " << line << "\n";
    }
    const ParamDesc& first = e.params[0];
    std::cout << "\nExample: brimbox render " << e.id << " in.png out.png --set " << first.id << "="
              << format_number(first.default_value) << "\n";
    return exit_ok;
}

int render_command(const RenderRequest& request)
{
    check_context(request.scale, request.time, request.frame);
    const Pack pack = load_pack(request.plugin);
    const EffectDesc& effect = find_effect(pack, request.effect);
    const std::vector<double> values = parameter_values(effect, request.settings);
    const Frame input = read_png(request.input);

    if (request.frames.empty()) {
        Frame frame = input;
        render(effect, frame, values, RenderContext{request.scale, request.time, request.frame});
        write_png(request.output, frame);
        return exit_ok;
    }

    require(is_finite(request.fps) && request.fps > 0, "--fps must be a number above 0");
    const auto [first, last] = parse_frame_range(request.frames);
    sequence_file_name(request.output, first); // a bad pattern fails before any rendering
    if (!effect.time_dependent)
        std::cerr << "brimbox: note: " << effect.id << " does not change with time; every frame will be the same\n";
    Progress progress(effect.id, last - first + 1);
    for (int64_t n = first; n <= last; ++n) {
        Frame frame = input;
        const double number = static_cast<double>(n);
        render(effect, frame, values, RenderContext{request.scale, number / request.fps, number});
        write_png(sequence_file_name(request.output, n), frame);
        progress.step(n - first + 1);
    }
    return exit_ok;
}

namespace {

// Reads until the buffer is full or the input ends; returns the bytes read.
size_t read_fully(int fd, uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure(exit_input, std::string("cannot read standard input: ") + std::strerror(errno));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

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

std::pair<int32_t, int32_t> parse_size(const std::string& text)
{
    long long w = 0, h = 0;
    char extra = 0;
    const bool ok = std::sscanf(text.c_str(), "%lldx%lld%c", &w, &h, &extra) == 2;
    // Each row is addressed with a 32-bit stride; beyond 32768 a side is a typing slip.
    require(ok && w > 0 && h > 0 && w <= 32768 && h <= 32768,
            "--size " + text + ": expected WIDTHxHEIGHT in pixels, each 1 to 32768, e.g. 1920x1080");
    return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

} // namespace

int stream_command(const StreamRequest& request)
{
    check_context(request.scale, 0, 0);
    require(is_finite(request.fps) && request.fps > 0, "--fps must be a number above 0");
    const auto [width, height] = parse_size(request.size);
    const Pack pack = load_pack(request.plugin);
    const EffectDesc& effect = find_effect(pack, request.effect);
    const std::vector<double> values = parameter_values(effect, request.settings);
    if (isatty(STDIN_FILENO))
        throw Failure(exit_usage, "stream reads raw frames from standard input; pipe them in (see brimbox stream --help)");
    // A closed pipe downstream must be reported, not end the process silently.
    std::signal(SIGPIPE, SIG_IGN);

    Frame frame(width, height);
    const size_t frame_bytes = frame.bgra.size();
    Progress progress(effect.id, 0);
    for (int64_t n = 0;; ++n) {
        const size_t got = read_fully(STDIN_FILENO, frame.bgra.data(), frame_bytes);
        if (got == 0) break;
        if (got < frame_bytes)
            throw Failure(exit_input, "standard input ended inside frame " + std::to_string(n) + ": " +
                                          std::to_string(got) + " of " + std::to_string(frame_bytes) +
                                          " bytes (a " + request.size + " BGRA frame); the partial frame was dropped");
        premultiply_pixels(frame.bgra.data(), frame.pixel_count());
        const double number = static_cast<double>(n);
        render(effect, frame, values, RenderContext{request.scale, number / request.fps, number});
        unpremultiply_pixels(frame.bgra.data(), frame.pixel_count());
        write_fully(STDOUT_FILENO, frame.bgra.data(), frame_bytes, n);
        progress.step(n + 1);
    }
    return exit_ok;
}

} // namespace brimbox_cli
