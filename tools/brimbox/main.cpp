// brimbox: renders pictures and video through the Framewick Brimbox effects
// pack, loaded at run time exactly as a video editor loads it.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>

#include "commands.h"
#include "failure.h"
#include "pack.h"

using namespace brimbox_cli;

namespace {

constexpr char exit_codes[] = R"(
Exit codes: 0 done, 1 other failure (such as out of memory), 2 bad command line
(unknown effect or parameter, a value that is not a number), 3 unreadable, missing or
corrupt input, 4 output not writable, 5 effects library not loadable, 6 the effect did
not render the frame.)";

// Accepted before the command and after it, and shown in every command's help.
void add_plugin(CLI::App* command, std::string& plugin)
{
    command->add_option("--plugin", plugin,
                        "Load this build of libframewick_brimbox.so instead of the one built beside brimbox")
        ->type_name("PATH");
}

void add_settings(CLI::App* command, std::vector<std::string>& settings)
{
    command->add_option("--set", settings, "Set parameter ID to VALUE (repeatable); see 'brimbox info EFFECT'")
        ->type_name("ID=VALUE")
        ->allow_extra_args(false);
}

// CLI11 reports a misspelt command as a missing one; name it and suggest the nearest.
std::string unknown_command(int argc, char** argv, const CLI::App& app)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--plugin") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-') continue;
        std::string nearest;
        size_t best = SIZE_MAX;
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == word) return "";
            const size_t d = edit_distance(word, command->get_name());
            if (d < best) best = d, nearest = command->get_name();
        }
        return "unknown command '" + word + "'" + (best <= 2 ? "; did you mean " + nearest + "?" : "") +
               " (commands: list, info, render, stream, demo)";
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"brimbox: renders pictures and video through the Framewick Brimbox effects pack.\n"
                 "The pack is loaded at run time like a video editor loads it."};
    app.name("brimbox");
    app.set_version_flag("--version", "brimbox " BRIMBOX_VERSION);
    app.require_subcommand(1);
    // Command-line mistakes read like every other brimbox error.
    app.failure_message([](const CLI::App* command, const CLI::Error& e) {
        const auto chosen = command->get_subcommands();
        const std::string name = chosen.empty() ? "" : " " + chosen.front()->get_name();
        return "brimbox: error: " + std::string(e.what()) + "\nRun 'brimbox" + name + " --help' for usage.\n";
    });
    std::string plugin;
    add_plugin(&app, plugin);
    app.footer(std::string(R"(
Examples:
  brimbox demo --out demo                      every effect on a test picture, with a contact sheet
  brimbox list                                 the effects, grouped by category
  brimbox info halation                        the parameters of one effect
  brimbox render halation in.png out.png --set amount=80
  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgra - | brimbox stream halation --size 1920x1080 --fps 30 |
    ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i - out.mp4
Run 'brimbox COMMAND --help' for each command's options.)") + exit_codes);

    CLI::App* list = app.add_subcommand("list", "List the effects by category, with their ids");
    add_plugin(list, plugin);
    list->footer("\nExample:\n  brimbox list");

    std::string info_effect;
    CLI::App* info = app.add_subcommand("info", "Show the parameters of one effect: id, label, range, default, step, unit");
    add_plugin(info, plugin);
    info->add_option("EFFECT", info_effect, "Effect id, e.g. halation")->required();
    info->footer("\nExample:\n  brimbox info star_filter");

    RenderRequest render;
    CLI::App* render_cmd = app.add_subcommand("render", "Render one PNG, or a numbered sequence of PNGs over time");
    add_plugin(render_cmd, plugin);
    render_cmd->add_option("EFFECT", render.effect, "Effect id, e.g. halation")->required();
    render_cmd->add_option("IN", render.input, "Input PNG (8 or 16 bits; grey, grey+alpha, RGB, RGBA or palette)")
        ->required();
    render_cmd->add_option("OUT", render.output,
                           "Output PNG (RGBA, 8 bits); for --frames a pattern with a frame number, e.g. out_%04d.png")
        ->required();
    add_settings(render_cmd, render.settings);
    CLI::Option* time = render_cmd->add_option("--time", render.time, "Time of the frame in seconds (default 0)")
                            ->type_name("S");
    CLI::Option* frame = render_cmd->add_option("--frame", render.frame, "Frame number (default 0; seeds TV Roll's snow)")
                             ->type_name("N");
    render_cmd->add_option("--scale", render.scale,
                           "Pixel scale: every length in px is multiplied by it (default 1; 0.5 for a half-size proxy)")
        ->type_name("X");
    CLI::Option* frames = render_cmd->add_option("--frames", render.frames,
                                                 "Render frames FIRST to LAST (both included) at time = frame / fps")
                              ->type_name("FIRST:LAST")
                              ->excludes(time)
                              ->excludes(frame);
    render_cmd->add_option("--fps", render.fps, "Frames per second for --frames (default 30)")
        ->type_name("F")
        ->needs(frames);
    render_cmd->footer(R"(
PNG alpha is straight; the pack works on premultiplied pixels. brimbox converts both ways with
correct rounding, so an opaque picture passes an effect that changes nothing byte for byte.
A value outside a control's range is passed on with a warning. Outputs are written to a
temporary file and renamed, so a failed render never leaves a partial file.

Examples:
  brimbox render halation photo.png glow.png --set amount=80 --set radius=40
  brimbox render star_filter photo.png half.png --scale 0.5       (a half-size proxy of a full-size render)
  brimbox render light_sweep logo.png sweep_%04d.png --frames 0:71 --fps 24
  ffmpeg -framerate 24 -i sweep_%04d.png -pix_fmt yuv420p sweep.mp4)");

    StreamRequest stream;
    CLI::App* stream_cmd = app.add_subcommand(
        "stream", "Render raw BGRA video frames from standard input to standard output, for ffmpeg pipes");
    add_plugin(stream_cmd, plugin);
    stream_cmd->add_option("EFFECT", stream.effect, "Effect id, e.g. halation")->required();
    stream_cmd->add_option("--size", stream.size, "Frame size in pixels")->type_name("WxH")->required();
    stream_cmd->add_option("--fps", stream.fps, "Frames per second: frame n is at time n / fps (default 30)")
        ->type_name("F");
    stream_cmd->add_option("--scale", stream.scale, "Pixel scale for lengths in px (default 1)")->type_name("X");
    add_settings(stream_cmd, stream.settings);
    stream_cmd->footer(R"(
Frames are raw 8-bit B, G, R, A with straight alpha, as ffmpeg's '-f rawvideo -pix_fmt bgra';
the n-th frame (from 0) gets time n / fps and frame number n. Input that ends inside a frame
is an error: the frames before it are written, the partial one is not padded.

Example:
  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgra - |
    brimbox stream halation --size 1920x1080 --fps 30 --set amount=70 |
    ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i - -pix_fmt yuv420p out.mp4)");

    std::string demo_out = "demo";
    CLI::App* demo = app.add_subcommand(
        "demo", "Render every effect on a built-in test picture, with a contact sheet and strips over time");
    add_plugin(demo, plugin);
    demo->add_option("--out", demo_out, "Directory for the pictures (created if missing; default ./demo)")
        ->type_name("DIR");
    demo->footer(R"(
Writes DIR/original.png, one DIR/EFFECT.png per effect at its defaults, DIR/contact_sheet.png
with every effect labelled, and DIR/strip_EFFECT.png for each effect that changes with time,
and prints how long each render took.

Example:
  brimbox demo --out demo && xdg-open demo/contact_sheet.png)");

    if (argc == 1) {
        std::cout << app.help();
        return exit_usage;
    }
    if (const std::string unknown = unknown_command(argc, argv, app); !unknown.empty()) {
        std::cerr << "brimbox: error: " << unknown << "\nRun 'brimbox --help' for usage.\n";
        return exit_usage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? exit_ok : exit_usage;
    }

    try {
        render.plugin = stream.plugin = plugin;
        if (*list) return list_command(plugin);
        if (*info) return info_command(plugin, info_effect);
        if (*render_cmd) return render_command(render);
        if (*stream_cmd) return stream_command(stream);
        if (*demo) return demo_command(plugin, demo_out);
    } catch (const Failure& failure) {
        std::cout.flush();
        std::cerr << "brimbox: error: " << failure.what() << "\n";
        return failure.code;
    } catch (const std::bad_alloc&) {
        std::cerr << "brimbox: error: out of memory\n";
        return exit_other;
    } catch (const std::exception& e) {
        std::cerr << "brimbox: error: " << e.what() << "\n";
        return exit_other;
    }
    return exit_usage;
}
