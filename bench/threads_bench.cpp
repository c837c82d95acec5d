// How the pack behaves in a busy host: effects at their defaults on a
// 1920x1080 frame, rendered alone, by two processes at once, beside a busy
// host thread, and by several host threads at once. Prints a markdown table.
//
//   build/release/bench/brimbox_threads_bench [--effects id,id,...] [--seconds S] [--rounds N]
//
// Times are medians of the renders in a window of S seconds (at least three
// renders); host-thread throughput compares renders made by N threads at once
// with the same renders one after another, about a window's worth each way.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framewick_brimbox.h"
#include "support/frames.h"
#include "support/workers.h"

// Times each chosen effect in several situations and turns the results into one table row. main
// picks the effects, measure repeats measure_round and takes medians, and every timing rests on
// render_once, which restores the shared source picture before it renders. The two-process figure
// comes from starting this same program twice with --child; a ready/go exchange over pipes lines
// the children up, and environ hands them the parent's environment. Within a round the alone time
// must come first, because it sizes the host-thread runs.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::TestFrame;

constexpr int32_t frame_width = 1920;
constexpr int32_t frame_height = 1080;
constexpr int min_renders = 3;

// Built on the first call and only read afterwards. Several threads may call this at once, since
// C++ runs the initialiser of a local static exactly once.
const TestFrame& source_picture()
{
    static const TestFrame picture = testing_support::test_picture(frame_width, frame_height);
    return picture;
}

// Returns a pointer into the plugin's own table, so the caller frees nothing. Null means that
// there is no plugin info or that no id matches.
const EffectDesc* find_effect(const std::string& id)
{
    const PluginInfo* info = framewick_plugin_info();
    for (int32_t i = 0; info != nullptr && i < info->effect_count; ++i)
        if (id == info->effects[i].id) return &info->effects[i];
    return nullptr;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One render of the picture at the effect's defaults into `frame`; seconds.
double render_once(const EffectDesc& effect, TestFrame& frame)
{
    static const RenderContext ctx{1.0, 0.75, 18.0};
    const std::vector<double> values = testing_support::defaults_of(effect);
    // The render overwrites the frame, so the picture is put back first. The copy stays out of the
    // returned time but still uses up the caller's window.
    frame.bytes = source_picture().bytes;
    HostFrame host = frame.host();
    const Clock::time_point start = Clock::now();
    if (effect.render(&host, values.data(), effect.param_count, &ctx) != 0) {
        std::fprintf(stderr, "%s did not render\n", effect.id);
        std::exit(1);
    }
    return seconds_since(start);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count takes the mean of the middle two, so 1, 2, 3, 4 gives 2.5; an empty list gives
    // 0.
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

// Median time of the renders that finish within `window` seconds from now
// (and at least min_renders of them).
double median_render(const EffectDesc& effect, double window)
{
    TestFrame frame = source_picture();
    std::vector<double> times;
    const Clock::time_point start = Clock::now();
    while (seconds_since(start) < window || static_cast<int>(times.size()) < min_renders) {
        const double t = render_once(effect, frame);
        // A render that ends after the window may have run partly without its rival process, so it
        // is dropped unless fewer than three are held. With a 3 s window, renders ending at 0.8,
        // 1.6, 2.4 and 3.2 s keep the first three; renders ending at 1.3, 2.6 and 3.9 s keep all
        // three.
        if (seconds_since(start) <= window || static_cast<int>(times.size()) < min_renders) times.push_back(t);
    }
    return median(times);
}

// This, not the plain alone time, is what the busy-thread figure is divided by in measure.
double median_render_with_one_worker(const EffectDesc& effect, double window)
{
    return testing_support::with_workers(1, [&] { return median_render(effect, window); });
}

// A decoder, say: a host thread that keeps one core busy.
double median_render_beside_busy_thread(const EffectDesc& effect, double window)
{
    std::atomic<bool> stop{false};
    std::thread busy([&stop] {
        // volatile keeps the compiler from dropping arithmetic whose result nobody reads. The flag
        // is looked at once per 1000 steps, and relaxed order is enough because it passes no other
        // data.
        volatile uint64_t x = 1;
        while (!stop.load(std::memory_order_relaxed))
            for (int i = 0; i < 1000; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
    });
    const double t = median_render(effect, window);
    stop = true;
    // The thread holds a reference to stop, so it must end before this function returns;
    // destroying a joinable std::thread would also terminate the program.
    busy.join();
    return t;
}

// A second process of this program that renders the effect when told to go.
struct Child {
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;
};

// Starts the program again with its stdin and stdout on two pipes and returns the parent's ends as
// streams. The caller must close both and wait for the pid.
Child spawn_child(const std::string& id, double window)
{
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    // The window travels as text, 3.0 as "3.000000", and main reads it back with atof. The strings
    // behind argv must live until posix_spawn returns.
    const std::string seconds = std::to_string(window);
    std::string self = "/proc/self/exe", mode = "--child";
    char* argv[] = {self.data(), mode.data(), const_cast<char*>(id.c_str()), const_cast<char*>(seconds.c_str()),
                    nullptr};
    Child child;
    if (posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    // While the parent held this write end, reading from a child that had died would wait forever
    // instead of reaching end of file.
    close(from_child[1]);
    child.to = fdopen(to_child[1], "w");
    child.from = fdopen(from_child[0], "r");
    return child;
}

// Gives at most 127 characters, newline included, which is why callers compare only the start of
// the line. End of file or an error gives an empty string.
std::string read_line(FILE* f)
{
    char line[128] = {};
    if (std::fgets(line, sizeof line, f) == nullptr) return {};
    return line;
}

int run_child(const std::string& id, double window)
{
    const EffectDesc* effect = find_effect(id);
    if (effect == nullptr) return 1;
    TestFrame warm = source_picture();
    render_once(*effect, warm); // as the parent did before measuring
    std::printf("ready\n");
    // Output to a pipe is held back in a buffer, so without the flush the parent would wait for
    // "ready" while the child waits for "go".
    std::fflush(stdout);
    if (read_line(stdin).rfind("go", 0) != 0) return 1;
    std::printf("%.6f\n", median_render(*effect, window));
    return 0;
}

// Two processes render the effect at the same time; the mean of their medians.
double median_render_two_processes(const std::string& id, double window)
{
    Child children[2] = {spawn_child(id, window), spawn_child(id, window)};
    // Both children must have finished starting and warming up before either gets its go;
    // otherwise one would measure while the other was still loading.
    for (Child& c : children)
        if (read_line(c.from).rfind("ready", 0) != 0) std::exit(1);
    for (Child& c : children) {
        std::fputs("go\n", c.to);
        std::fflush(c.to);
    }
    double sum = 0.0;
    for (Child& c : children) {
        // The second child's line waits in its pipe while the first is read. A child that failed
        // sends no line, which atof makes 0, but its exit status ends the run before that 0 is
        // used.
        sum += std::atof(read_line(c.from).c_str());
        std::fclose(c.to);
        std::fclose(c.from);
        int status = 0;
        waitpid(c.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
    }
    return sum / 2.0;
}

// Throughput of `host_threads` threads rendering at once, `each` renders
// apiece, relative to the same renders made one after another by one thread.
double host_threads_throughput(const EffectDesc& effect, int host_threads, int each)
{
    const int renders = host_threads * each;
    TestFrame frame = source_picture();
    Clock::time_point start = Clock::now();
    for (int i = 0; i < renders; ++i) render_once(effect, frame);
    const double serial = seconds_since(start);

    // One frame per thread, because renders at the same time must not write to the same pixels.
    std::vector<TestFrame> frames(static_cast<size_t>(host_threads), source_picture());
    std::atomic<bool> go{false};
    std::vector<std::thread> hosts;
    // The threads wait for go, so creating them is not timed. t is captured by value because the
    // loop goes on changing it.
    for (int t = 0; t < host_threads; ++t)
        hosts.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < each; ++i) render_once(effect, frames[static_cast<size_t>(t)]);
        });
    start = Clock::now();
    go = true;
    for (std::thread& h : hosts) h.join();
    // Above 1 the threads together beat the serial run: 3.0 s serial against 2.5 s at once gives
    // 1.2. The clock stops when the slowest thread is done.
    return serial / seconds_since(start);
}

struct Row {
    double alone = 0, one_worker = 0, two_processes = 0, beside_busy = 0, hosts4 = 0, hosts8 = 0;
};

Row measure_round(const EffectDesc& effect, double window)
{
    Row row;
    row.alone = median_render(effect, window);
    row.one_worker = median_render_with_one_worker(effect, window);
    row.two_processes = median_render_two_processes(effect.id, window);
    row.beside_busy = median_render_beside_busy_thread(effect, window);
    // Enough renders for each way to take about a window.
    const auto renders_each = [&](int host_threads) {
        // At 0.01 s alone, a 3 s window and 4 threads, 3 / 0.04 gives 75 renders each, 300 in all.
        // A slow effect still gets 2 each, even if that outlasts the window.
        return std::max(2, static_cast<int>(window / (row.alone * host_threads) + 0.5));
    };
    row.hosts4 = host_threads_throughput(effect, 4, renders_each(4));
    row.hosts8 = host_threads_throughput(effect, 8, renders_each(8));
    return row;
}

// Situations are measured in turn, round after round, so that a change in the
// machine's load touches them alike; each figure and ratio is a median of rounds.
struct Summary {
    std::string name;
    double alone, one_worker, two_processes, beside_busy, two_processes_ratio, beside_busy_ratio, hosts4, hosts8;
};

Summary measure(const EffectDesc& effect, double window, int rounds)
{
    TestFrame warm = source_picture();
    // The first render's time is thrown away, so that one-time setup does not count in the first
    // round.
    render_once(effect, warm);
    std::vector<Row> r;
    for (int i = 0; i < rounds; ++i) r.push_back(measure_round(effect, window));
    auto med = [&r](auto figure) {
        std::vector<double> v;
        for (const Row& row : r) v.push_back(figure(row));
        return median(v);
    };
    return Summary{effect.name,
                   med([](const Row& x) { return x.alone; }),
                   med([](const Row& x) { return x.one_worker; }),
                   med([](const Row& x) { return x.two_processes; }),
                   med([](const Row& x) { return x.beside_busy; }),
                   med([](const Row& x) { return x.two_processes / x.alone; }),
                   med([](const Row& x) { return x.beside_busy / x.one_worker; }),
                   med([](const Row& x) { return x.hosts4; }),
                   med([](const Row& x) { return x.hosts8; })};
}

// The cores this process may use: what the pack's threads share.
int cores_to_run_on()
{
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

std::string load_average()
{
    std::ifstream f("/proc/loadavg");
    std::string one;
    f >> one;
    return one.empty() ? "?" : one;
}

void print_table(const std::vector<Summary>& rows, double window, int rounds, const std::string& load_before)
{
    std::printf("| effect | alone | 1 worker alone | two processes at once, each | beside a busy host thread "
                "| 4 host threads at once | 8 host threads at once |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Summary& r : rows) {
        std::printf("| %s | %.1f ms | %.1f ms | %.1f ms (%.2f× alone) | %.1f ms (%.2f× 1 worker) "
                    "| %.2f× serial | %.2f× serial |\n",
                    r.name.c_str(), r.alone * 1e3, r.one_worker * 1e3, r.two_processes * 1e3,
                    r.two_processes_ratio, r.beside_busy * 1e3, r.beside_busy_ratio, r.hosts4, r.hosts8);
    }
    std::printf("\n1920×1080, defaults, %d cores to run on, median of the renders in %.1f s windows, "
                "median of %d round(s); load average %s before, %s after. Aims: two processes ≤ 2.3× alone, "
                "beside a busy thread ≤ 0.8× 1 worker, host threads ≥ 0.95× serial throughput.\n\n",
                cores_to_run_on(), window, rounds, load_before.c_str(),
                load_average().c_str());
    std::fflush(stdout);
}

std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= list.size()) {
        // With no comma left, find returns the largest size_t and min turns that into the end of
        // the list. Empty pieces are skipped: "a,,b," gives a and b.
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) parts.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

} // namespace

int main(int argc, char** argv)
{
    // Tested before the options, since the child's arguments are positional and would not parse as
    // pairs.
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return run_child(argv[2], std::atof(argv[3]));

    std::vector<std::string> ids = {"split_toning", "halation", "oil_paint", "spin_blur"};
    double window = 3.0;
    int rounds = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--effects") ids = split(value);
        else if (option == "--seconds") window = std::atof(value.c_str());
        else if (option == "--rounds") rounds = std::max(1, std::atoi(value.c_str()));
        else {
            std::fprintf(stderr, "usage: %s [--effects id,id,...] [--seconds S] [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    // Options come in pairs after the program name, so an even argc means a last option without
    // its value, which the loop above never looks at.
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--effects id,id,...] [--seconds S] [--rounds N]\n", argv[0]);
        return 2;
    }

    const std::string load_before = load_average();
    std::vector<Summary> rows;
    for (const std::string& id : ids) {
        const EffectDesc* effect = find_effect(id);
        if (effect == nullptr) {
            std::fprintf(stderr, "no effect %s\n", id.c_str());
            return 2;
        }
        // Progress goes to stderr so that stdout carries just the table.
        std::fprintf(stderr, "%s...\n", id.c_str());
        rows.push_back(measure(*effect, window, rounds));
    }
    print_table(rows, window, rounds, load_before);
    return 0;
}
