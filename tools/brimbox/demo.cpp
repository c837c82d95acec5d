// brimbox demo: every effect on the built-in picture, a contact sheet to see
// them side by side, strips over time for the time-dependent ones, and a table
// of how long each took.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "canvas.h"
#include "commands.h"
#include "demo_picture.h"
#include "failure.h"
#include "pack.h"
#include "png_file.h"

namespace brimbox_cli {

namespace {

// The tile size below relies on both sides being divisible by shrink, as integer division drops a
// remainder: 640x400 gives tiles of 320x200.
constexpr int32_t picture_width = 640, picture_height = 400;
constexpr int shrink = 2; // tiles are half size
constexpr int32_t tile_width = picture_width / shrink, tile_height = picture_height / shrink;
constexpr int32_t gap = 16, label_height = 44;
constexpr int sheet_columns = 6;

// Stills of time-dependent effects are taken one second in, where every one
// of them shows its motion (a shine sweep is mid-picture then).
constexpr double still_time = 1.0, strip_fps = 24.0, strip_step = 0.5;
// Times run from 0 to 2.5 s, frame numbers from 0 to 60 in steps of 12. The texts drawn and
// printed further down spell out "1 s", "0.5 s", "24 fps" and "6 frames", so they have to change
// along with these constants.
constexpr int strip_frames = 6;

constexpr Colour sheet_background{28, 30, 34}, ink{236, 236, 236}, faint{150, 154, 162}, warning{255, 110, 90};

// One tile of the contact sheet or of a strip. When a render fails, frame is empty and failure
// holds the message. The effect pointer is borrowed from the pack, which must outlive the still.
struct Still {
    const EffectDesc* effect; // null for the original picture
    std::optional<Frame> frame; // empty when the effect did not render
    double milliseconds = 0;
    std::string failure;
};

// Renders a copy of the picture and times only the render call.
Still render_still(const EffectDesc& effect, const Frame& picture, const RenderContext& ctx)
{
    // The picture is copied here, before the clock starts, so the copy does not count as render
    // time.
    Still still{&effect, picture, 0, {}};
    std::vector<double> values;
    for (int32_t i = 0; i < effect.param_count; ++i) values.push_back(effect.params[i].default_value);
    const auto start = std::chrono::steady_clock::now();
    try {
        render(effect, *still.frame, values, ctx);
    } catch (const Failure& failure) {
        // Drops whatever the failed render left behind, so that an empty frame reliably marks a
        // failure. Only Failure is caught; any other exception ends the demo.
        still.frame.reset();
        still.failure = failure.what();
    }
    // Also taken after a failure, so failed renders count in the totals and means.
    still.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return still;
}

// Draws a tile with its top left corner at x, y and two lines of text beneath it, which the
// layouts make room for with label_height. A missing frame gets a dark red box of the same size,
// so the grid keeps its shape.
void place_tile(Canvas& sheet, int32_t x, int32_t y, const std::optional<Frame>& frame, const std::string& title,
                const std::string& caption)
{
    if (frame) sheet.place(*frame, x, y, shrink);
    else {
        sheet.fill(x, y, tile_width, tile_height, {60, 20, 20});
        sheet.text(x + 10, y + tile_height / 2 - 7, "did not render", 2, warning);
    }
    sheet.text(x, y + tile_height + 6, title, 2, ink);
    sheet.text(x, y + tile_height + 25, caption, 2, faint);
}

void write_contact_sheet(const std::string& path, const Pack& pack, const std::vector<Still>& stills)
{
    const int32_t count = static_cast<int32_t>(stills.size());
    // Rounds up so a part-filled last row gets its space: 13 stills give (13 + 5) / 6 = 3 rows.
    const int32_t rows = (count + sheet_columns - 1) / sheet_columns;
    const int32_t header = 66;
    // A gap comes before each column and after the last: 16 + 6 * 336 = 2032 pixels.
    const int32_t width = gap + sheet_columns * (tile_width + gap);
    const int32_t height = header + rows * (tile_height + label_height + gap) + gap;
    Canvas sheet(width, height, sheet_background);
    sheet.text(gap, gap, std::string(pack.info->pack_name) + " " + pack.info->pack_version + ": " +
                             std::to_string(pack.info->effect_count) + " effects at their defaults", 3, ink);
    sheet.text(gap, gap + 30,
               "Checkerboard: transparent. Effects that change with time are shown at 1 s (see the strips).", 2,
               faint);
    for (int32_t i = 0; i < count; ++i) {
        const Still& s = stills[i];
        // The column is the remainder and the row the quotient: still 7 lands in column 1 of row
        // 1, at x = 16 + 336 = 352 and y = 66 + 260 = 326.
        const int32_t x = gap + (i % sheet_columns) * (tile_width + gap);
        const int32_t y = header + (i / sheet_columns) * (tile_height + label_height + gap);
        if (s.effect == nullptr) {
            place_tile(sheet, x, y, s.frame, "Original", "test picture");
            continue;
        }
        const std::string caption = std::string(s.effect->id) + (s.effect->time_dependent ? ", at 1 s" : "");
        // The original has index 0, so i is the effect's number, the same one demo_command prints
        // in its table.
        place_tile(sheet, x, y, s.frame, std::to_string(i) + " " + s.effect->name, caption);
    }
    write_rgba_png(path, sheet.width, sheet.height, sheet.rgba);
}

// Frames every half second, in one row; returns the mean render time.
double write_strip(const std::string& path, const EffectDesc& effect, const Frame& picture,
                   std::string& failure)
{
    const int32_t header = 44;
    const int32_t width = gap + strip_frames * (tile_width + gap);
    const int32_t height = header + tile_height + label_height + gap;
    Canvas strip(width, height, sheet_background);
    const std::string title = std::string(effect.name) + " over time";
    std::string detail = effect.id;
    detail += ", defaults, every 0.5 s at 24 fps";
    strip.text(gap, gap, title, 2, ink);
    // Starts 12 pixels after the measured end of the title, so a long effect name pushes the
    // detail along instead of running into it.
    strip.text(gap + text_width(title, 2) + 12, gap + 7, detail, 1, faint);
    double total = 0;
    for (int k = 0; k < strip_frames; ++k) {
        const double time = k * strip_step, frame_number = time * strip_fps;
        const Still still = render_still(effect, picture, RenderContext{1.0, time, frame_number});
        total += still.milliseconds;
        // A later failing frame replaces the message of an earlier one, so a strip reports at most
        // one failure; the string stays untouched when all frames render.
        if (!still.failure.empty()) failure = still.failure;
        char title[64], caption[64];
        std::snprintf(title, sizeof title, "%.1f s", time);
        std::snprintf(caption, sizeof caption, "frame %.0f", frame_number);
        place_tile(strip, gap + k * (tile_width + gap), header, still.frame, title, caption);
    }
    write_rgba_png(path, strip.width, strip.height, strip.rgba);
    return total / strip_frames;
}

void make_directory(const std::string& dir)
{
    std::error_code error;
    // The overload with an error code does not throw on a file system error, so the problem can be
    // reported as a Failure with exit_output. A directory that already exists is no error.
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir))
        throw Failure(exit_output, "cannot create the output directory " + dir + ": " +
                                       (error ? error.message() : "a file of that name is in the way"));
}

} // namespace

// Renders each effect once for its own PNG and the contact sheet, then the time-dependent ones
// again for their strips. Failed renders are collected and thrown as one Failure at the very end,
// so one bad effect does not cost the output of the others.
int demo_command(const DemoRequest& request)
{
    const Pack pack = load_pack(request.plugin);
    const std::string& out_dir = request.out_dir;
    make_directory(out_dir);
    const std::filesystem::path dir(out_dir);
    auto file = [&](const std::string& name) { return (dir / name).string(); };

    const Frame picture = demo_picture(picture_width, picture_height);
    write_png(file("original.png"), picture);

    std::printf("Rendering %d effects on a %dx%d test picture into %s\n\n", pack.info->effect_count, picture_width,
                picture_height, out_dir.c_str());
    std::printf("  %-3s %-20s %-22s %-8s %10s  %s\n", "#", "effect", "name", "category", "render ms", "file");
    std::vector<Still> stills;
    // The original goes in first, with a null effect. That also makes stills.size() the number of
    // the effect being rendered, counted from 1.
    stills.push_back(Still{nullptr, picture, 0, {}});
    std::vector<std::string> failures;
    double total = 0;
    for (const auto& effect : pack.effects()) {
        // Time and frame number are kept consistent: 1 s at 24 fps is frame 24. Effects that do
        // not depend on time get 0 for both.
        const RenderContext ctx{1.0, effect.time_dependent ? still_time : 0.0,
                                effect.time_dependent ? still_time * strip_fps : 0.0};
        Still still = render_still(effect, picture, ctx);
        const std::string name = file(std::string(effect.id) + ".png");
        if (still.frame) write_png(name, *still.frame);
        else failures.push_back(still.failure);
        total += still.milliseconds;
        std::printf("  %-3d %-20s %-22s %-8s %10.1f  %s\n", static_cast<int>(stills.size()), effect.id,
                    effect.name, effect.category, still.milliseconds,
                    still.frame ? name.c_str() : "FAILED, see below");
        // Shows each row as soon as its effect is done, even when the output is a pipe and would
        // otherwise be buffered.
        std::fflush(stdout);
        // The still is moved from here, so the table row and the PNG have to be written before
        // this.
        stills.push_back(std::move(still));
    }
    std::printf("  %-3s %-20s %-22s %-8s %10.1f\n", "", "all", "", "", total);

    std::printf("\nStrips over time (6 frames, every 0.5 s):\n");
    std::printf("  %-20s %18s  %s\n", "effect", "mean ms per frame", "file");
    for (const auto& effect : pack.effects()) {
        if (!effect.time_dependent) continue;
        const std::string name = file("strip_" + std::string(effect.id) + ".png");
        std::string failure;
        const double mean = write_strip(name, effect, picture, failure);
        if (!failure.empty()) failures.push_back(failure);
        std::printf("  %-20s %18.1f  %s\n", effect.id, mean, name.c_str());
    }

    const std::string sheet = file("contact_sheet.png");
    // Written before the failures are thrown, so the sheet exists even then and shows which
    // effects did not render.
    write_contact_sheet(sheet, pack, stills);
    std::printf("\nContact sheet: %s\n", sheet.c_str());
    if (!failures.empty()) {
        std::string message = std::to_string(failures.size()) + " renders failed:";
        for (const auto& f : failures) message += "\n  " + f;
        throw Failure(exit_render, message);
    }
    return exit_ok;
}

} // namespace brimbox_cli
