/*
 * Builds the command line from a table and runs the chosen command. Each table entry has a
 * function that binds options to a request object and returns a runner holding that object.
 * Parsing by CLI11 fills the request later, so a runner may be called only after the parse has
 * succeeded; it then copies in the shared plugin path and hands the request to the command itself.
 * The same table serves the check for misspelt commands, and a last wrapper turns exceptions into
 * messages and exit codes.
 */
#include "command_line.h"

#include <iostream>
#include <memory>
#include <new>

#include "commands.h"
#include "controls.h"
#include "failure.h"
#include "pack.h"

namespace brimbox_cli {

namespace {

// Appended to the main help text after the examples. The numbers are a promise to scripts that
// call the program, so this list has to change together with the exit constants and the codes that
// failures carry.
constexpr char exit_codes[] = R"(
Exit codes:
  0  done
  1  other failure, such as running out of memory (also inside the effect: render result 2)
  2  bad command line: unknown effect or parameter, a value that is not a decimal number
  3  input missing, unreadable, corrupt, unsupported or ending inside a frame
  4  output not writable
  5  effects library not loadable, or not a Framewick pack of this interface version
  6  the effect refused the frame (render result 1))";

// Accepted before the command and after it, and shown in every command's help.
void add_plugin(CLI::App& command, std::string& plugin)
{
    // The app and each subcommand bind their own copy of this option to the same string. That is
    // why the path may stand on either side of the command word, and why the runners need to look
    // in one place only.
    command.add_option("--plugin", plugin,
                       "Load this build of libframewick_brimbox.so instead of the one built beside brimbox")
        ->type_name("PATH");
}

// Numbers are plain decimals everywhere: 0x10 or 1_000 is a typing slip, not 16 or 1000.
const CLI::Validator decimal(
    [](std::string& text) {
        // CLI11 takes an empty string from a validator as acceptance and any other as the error
        // text, so the message is returned rather than thrown. The check runs during parsing,
        // before any runner starts.
        return parse_decimal(text) ? std::string() : "'" + text + "' is not a decimal number";
    },
    "", "decimal");

void add_settings(CLI::App& command, std::vector<std::string>& settings)
{
    // CLI11 lets a vector option take several words by default, so "--set amount=80 photo.png"
    // would swallow the file name as a second setting. Turning extra arguments off ties one value
    // to each --set; repeated ones still collect in the vector. The strings are stored as typed
    // here, without checking the ID=VALUE form.
    command.add_option("--set", settings,
                       "Set parameter ID to VALUE, or to keyframes T:V,T:V,... (seconds:value, linear between "
                       "keys, held outside them); once per parameter, repeatable; see 'brimbox info EFFECT'")
        ->type_name("ID=VALUE")
        ->allow_extra_args(false);
}

Runner declare_list(CLI::App& command, const std::string& plugin)
{
    // CLI11 keeps references to the request's fields and writes to them during the parse, after
    // this function has returned. Shared ownership through the runner keeps them alive, so the
    // runner must not be dropped before parsing. The other declare functions rely on the same
    // arrangement.
    auto request = std::make_shared<ListRequest>();
    command.add_flag("--json", request->json, "Every field of the pack and its effects, as JSON");
    command.add_flag("--ids", request->ids, "Only the effect ids, one a line");
    command.footer("\nExamples:\n  brimbox list\n  brimbox list --json");
    // The plugin string is captured by reference because it is still unparsed at this point;
    // copying it here would miss the user's path. It belongs to the caller and must outlive the
    // runner.
    return [request, &plugin] {
        request->plugin = plugin;
        return list_command(*request);
    };
}

Runner declare_info(CLI::App& command, const std::string& plugin)
{
    auto request = std::make_shared<InfoRequest>();
    command.add_option("EFFECT", request->effect, "Effect id, e.g. halation")->required();
    command.add_flag("--json", request->json, "Every field of the effect, with each control's kind, as JSON");
    command.add_flag("--ids", request->ids, "Only the parameter ids, one a line");
    // Unlike --set, one use of this option can take several values, as the footer's example with
    // amount and radius does. EFFECT therefore belongs before it, or the id could be read as one
    // more value.
    command.add_option("--frei0r", request->frei0r,
                       "Print the ffmpeg and melt settings of the frei0r plug-in (0 to 1) for these values in the "
                       "effect's own units")
        ->type_name("ID=VALUE");
    command.footer(R"(
Kind: 'switch' controls are off below 0.5 and on from 0.5; effects round 'whole number'
controls to the nearest whole number; the others take any number.

Examples:
  brimbox info star_filter
  brimbox info halation --json
  brimbox info halation --frei0r amount=80 radius=40      (for ffmpeg's and melt's frei0r filters))");
    return [request, &plugin] {
        request->plugin = plugin;
        return info_command(*request);
    };
}

Runner declare_render(CLI::App& command, const std::string& plugin)
{
    auto request = std::make_shared<RenderRequest>();
    command.add_option("EFFECT", request->effect, "Effect id, e.g. halation")->required();
    command.add_option("IN", request->input,
                       "Input: a PNG (8 or 16 bits; grey, grey+alpha, RGB, RGBA or palette), or a video file")
        ->required();
    command.add_option("OUT", request->output,
                       "Output: a PNG (RGBA, 8 bits), for --frames a pattern with a frame number such as "
                       "out_%04d.png; for a video input a video file, its container from the extension")
        ->required();
    add_settings(command, request->settings);
    // The option pointers are kept, here and for --frame and --fps, because the runner later asks
    // whether each one was typed. The app owns the option objects, so the pointers hold only as
    // long as it lives.
    CLI::Option* time = command.add_option("--time", request->time, "Time of the picture in seconds (default 0)")
                            ->type_name("S")
                            ->check(decimal);
    CLI::Option* frame =
        command.add_option("--frame", request->frame, "Frame number of the picture (default 0; seeds TV Roll's snow)")
            ->type_name("N")
            ->check(decimal);
    command
        .add_option("--scale", request->scale,
                    "Pixel scale: every length in px is multiplied by it (default 1; 0.5 for a half-size proxy)")
        ->type_name("X")
        ->check(decimal);
    // A range supplies both the frame number and, for a picture, the time, so giving either by
    // hand as well would contradict it; CLI11 rejects the combination. For example, --frames 0:71
    // --fps 24 covers 72 frames, the last at 71 / 24, about 2.96 seconds.
    CLI::Option* frames = command
                              .add_option("--frames", request->frames,
                                          "Frames FIRST to LAST (both included): of a picture, rendered at time = "
                                          "frame / fps; of a video, the frames with these indices")
                              ->type_name("FIRST:LAST")
                              ->excludes(time)
                              ->excludes(frame);
    // A rate has a meaning only for a sequence, so --fps without --frames is refused at parsing
    // instead of being silently ignored.
    CLI::Option* fps = command.add_option("--fps", request->fps, "Frames per second of a picture sequence (default 30)")
                           ->type_name("F")
                           ->check(decimal)
                           ->needs(frames);
    command
        .add_option("--codec", request->codec,
                    "Video encoder, e.g. libx264, ffv1, png, prores_ks, libvpx-vp9 (default: the container's, "
                    "H.264 for .mp4, .mkv and .mov)")
        ->type_name("NAME");
    command
        .add_option("--quality", request->quality,
                    "Video quality, lower is better: the encoder's crf (default 18 for H.264, 20 for H.265) or "
                    "quantiser")
        ->type_name("Q")
        ->check(decimal);
    command.footer(R"(
PNG alpha is straight; the pack works on premultiplied pixels. brimbox converts both ways with
correct rounding, so an opaque picture passes an effect that changes nothing byte for byte.
A video is read and written through FFmpeg's libraries: each frame is rendered at its own
time (seconds from the first frame) with its index as frame number; frame rate, size,
timestamps and sample aspect stay, and sound and other streams are copied untouched. Alpha
stays where the output codec stores it (ffv1 or png in .mkv, prores_ks in .mov).
Keyframes (--set ID=T:V,T:V,...) give each frame the value at its own time. A value outside
a control's range is passed on with a warning. Outputs are written to a temporary file and
renamed, so a failed render never leaves a partial file.

Examples:
  brimbox render halation photo.png glow.png --set amount=80 --set radius=40
  brimbox render star_filter photo.png half.png --scale 0.5       (a half-size proxy of a full-size render)
  brimbox render light_sweep logo.png sweep_%04d.png --frames 0:71 --fps 24
  brimbox render halation in.mp4 out.mp4 --set amount=70
  brimbox render spotlight in.mp4 out.mp4 --set x=0:20,4:80      (the spot moves across in 4 s)
  brimbox render halation in.mov out.mkv --codec ffv1 --frames 0:99)");
    // A field's value alone cannot tell "--time 0" from no --time at all. The counts are read
    // inside the runner because they are still zero while the options are being declared.
    return [request, &plugin, time, frame, fps] {
        request->plugin = plugin;
        request->time_given = time->count() > 0;
        request->frame_given = frame->count() > 0;
        request->fps_given = fps->count() > 0;
        return render_command(*request);
    };
}

Runner declare_stream(CLI::App& command, const std::string& plugin)
{
    auto request = std::make_shared<StreamRequest>();
    command.add_option("EFFECT", request->effect, "Effect id, e.g. halation")->required();
    // Raw frames carry no header, so the size cannot be found from the input and has to be given.
    // It is stored as text here; the WxH form is not checked during parsing.
    command.add_option("--size", request->size, "Frame size in pixels")->type_name("WxH")->required();
    command.add_option("--fps", request->fps, "Frames per second: frame n is at time n / fps (default 30)")
        ->type_name("F")
        ->check(decimal);
    command.add_option("--scale", request->scale, "Pixel scale for lengths in px (default 1)")
        ->type_name("X")
        ->check(decimal);
    add_settings(command, request->settings);
    command.footer(R"(
Frames are raw 8-bit B, G, R, A with straight alpha, as ffmpeg's '-f rawvideo -pix_fmt bgra';
the n-th frame (from 0) gets time n / fps and frame number n. Input that ends inside a frame
is an error: the frames before it are written, the partial one is not padded.
For video files, 'brimbox render EFFECT in.mp4 out.mp4' does all of this in one command.

Example:
  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgra - |
    brimbox stream halation --size 1920x1080 --fps 30 --set amount=70 |
    ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -i - -pix_fmt yuv420p out.mp4)");
    return [request, &plugin] {
        request->plugin = plugin;
        return stream_command(*request);
    };
}

Runner declare_demo(CLI::App& command, const std::string& plugin)
{
    auto request = std::make_shared<DemoRequest>();
    command.add_option("--out", request->out_dir, "Directory for the pictures (created if missing; default ./demo)")
        ->type_name("DIR");
    command.footer(R"(
Writes DIR/original.png, one DIR/EFFECT.png per effect at its defaults, DIR/contact_sheet.png
with every effect labelled, and DIR/strip_EFFECT.png for each effect that changes with time,
and prints how long each render took.

Example:
  brimbox demo --out demo && xdg-open demo/contact_sheet.png)");
    return [request, &plugin] {
        request->plugin = plugin;
        return demo_command(*request);
    };
}

} // namespace

const std::vector<CommandEntry>& command_table()
{
    // Built on the first call and shared from then on, so references to it stay valid until the
    // program ends. A new command needs one entry here: its subcommand, the list in the
    // misspelling message and the suggestions all follow from the table. The order is also the
    // order in which subcommands are added.
    static const std::vector<CommandEntry> table = {
        {"list", "List the effects by category, with their ids", declare_list},
        {"info", "Show the parameters of one effect: id, label, range, default, step, unit, kind", declare_info},
        {"render", "Render a PNG, a numbered sequence of PNGs over time, or a video file", declare_render},
        {"stream", "Render raw BGRA video frames from standard input to standard output, for ffmpeg pipes",
         declare_stream},
        {"demo", "Render every effect on a built-in test picture, with a contact sheet and strips over time",
         declare_demo},
    };
    return table;
}

// Both arguments must outlive the returned list: app owns the subcommands that the list points to,
// and the runners refer to plugin. After parsing, the caller finds the entry whose subcommand was
// used and calls its runner.
std::vector<DeclaredCommand> declare_commands(CLI::App& app, std::string& plugin)
{
    app.name("brimbox");
    app.description("brimbox: renders pictures and video through the Framewick Brimbox effects pack.\n"
                    "The pack is loaded at run time like a video editor loads it.");
    app.set_version_flag("--version", "brimbox " BRIMBOX_VERSION);
    // Exactly one command is required, so a bare "brimbox" is an error and so are two commands at
    // once.
    app.require_subcommand(1);
    // Command-line mistakes read like every other brimbox error.
    app.failure_message([](const CLI::App* command, const CLI::Error& e) {
        // If a command was already recognised when the error arose, the hint names it, as in
        // "brimbox render --help". Otherwise it points to the general help.
        const auto chosen = command->get_subcommands();
        const std::string name = chosen.empty() ? "" : " " + chosen.front()->get_name();
        return "brimbox: error: " + std::string(e.what()) + "\nRun 'brimbox" + name + " --help' for usage.\n";
    });
    add_plugin(app, plugin);
    app.footer(std::string(R"(
Examples:
  brimbox demo --out demo                      every effect on a test picture, with a contact sheet
  brimbox list                                 the effects, grouped by category
  brimbox info halation                        the parameters of one effect
  brimbox render halation in.png out.png       a picture
  brimbox render halation in.mp4 out.mp4       a video, its sound copied

Run 'brimbox COMMAND --help' for each command's options.
)") + exit_codes);

    std::vector<DeclaredCommand> declared;
    for (const CommandEntry& entry : command_table()) {
        CLI::App* command = app.add_subcommand(entry.name, entry.summary);
        add_plugin(*command, plugin);
        declared.push_back({command, entry.declare(*command, plugin)});
    }
    return declared;
}

// Looks at the first word that is neither an option nor the path after --plugin, and judges that
// word alone. It reads the raw arguments, so it does not depend on how far CLI11 got with them.
std::string unknown_command(int argc, char** argv)
{
    std::string names;
    for (const CommandEntry& entry : command_table()) names += (names.empty() ? "" : ", ") + std::string(entry.name);
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // The path is a separate word and would otherwise be taken for the command, as in
        // "--plugin my.so render". The joined form "--plugin=my.so" starts with a dash and is
        // skipped below as one word.
        if (word == "--plugin") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-') continue;
        std::string nearest;
        size_t best = SIZE_MAX;
        for (const CommandEntry& entry : command_table()) {
            if (word == entry.name) return "";
            const size_t d = edit_distance(word, entry.name);
            // The strict comparison keeps the earlier table entry when two names are equally near.
            if (d < best) best = d, nearest = entry.name;
        }
        // A name is suggested only within two edits: "rendr" is one away from "render" and gets a
        // hint, while a word unlike every command gets just the list of commands.
        return "unknown command '" + word + "'" + (best <= 2 ? "; did you mean " + nearest + "?" : "") +
               " (commands: " + names + ")";
    }
    // No candidate word was found, for instance with no arguments or only options, so the caller
    // is left with CLI11's own message.
    return "";
}

// The handlers go from specific to general, since the first match wins: std::bad_alloc is itself a
// std::exception and would lose its plain wording if it came later. Exceptions of other types are
// not caught here.
int run_reporting_failures(const Runner& run)
{
    try {
        return run();
    } catch (const Failure& failure) {
        // Pushes out what the command has already printed, so that in a terminal the error appears
        // after it.
        std::cout.flush();
        std::cerr << "brimbox: error: " << failure.what() << "\n";
        // A Failure brings its own exit code, which is how a command tells a missing input from an
        // unwritable output. Other exceptions share the general code.
        return failure.code;
    } catch (const std::bad_alloc&) {
        std::cerr << "brimbox: error: out of memory\n";
        return exit_other;
    } catch (const std::exception& e) {
        std::cerr << "brimbox: error: " << e.what() << "\n";
        return exit_other;
    }
}

} // namespace brimbox_cli
