// Benchmarks: every catalogue effect at its defaults on a 1920x1080 frame, the
// frame exchange alone, and the toolkit routines the effects lean on.
//
//   build/release/bench/brimbox_bench --benchmark_filter=halation
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framewick_brimbox.h"
#include "plugin/render_road.h"
#include "effects/paint/painting_helpers.h"
#include "support/frames.h"
#include "toolkit/box_blur.h"
#include "toolkit/parallel.h"
#include "toolkit/sampling.h"

namespace {

using testing_support::defaults_of;
using testing_support::test_picture;
using testing_support::TestFrame;

// The frame size of the effect benchmarks: 1920x1080 unless --brimbox_size=WxH.
int32_t bench_width = 1920;
int32_t bench_height = 1080;
// Worker threads of the parallel loops: the runtime's own choice unless --brimbox_threads=N.
int worker_threads = 0;

const TestFrame& full_hd_picture()
{
    static const TestFrame picture = test_picture(bench_width, bench_height);
    return picture;
}

void render_effect_bench(benchmark::State& state, const EffectDesc* effect, std::vector<double> values)
{
    const RenderContext ctx{1.0, 0.75, 18.0};
    TestFrame frame = full_hd_picture();
    for (auto _ : state) {
        state.PauseTiming();
        frame.bytes = full_hd_picture().bytes;
        state.ResumeTiming();
        HostFrame host = frame.host();
        benchmark::DoNotOptimize(effect->render(&host, values.data(), effect->param_count, &ctx));
    }
    state.SetItemsProcessed(state.iterations() * bench_width * bench_height);
}

// Copies of 128 MB through the pack's parallel loop, a row of 128 KB per
// index: work whose speed is that of the machine's memory alone. What two
// threads give it over one is the most they can give an effect that streams
// whole frames to and from memory.
void memory_copy_bench(benchmark::State& state)
{
    constexpr int32_t rows = 1024;
    constexpr size_t row_bytes = size_t{128} << 10;
    std::vector<uint8_t> from(rows * row_bytes, 1), to(rows * row_bytes, 0);
    for (auto _ : state) {
        brimbox::parallel_for(rows, [&](int32_t y) {
            const size_t at = static_cast<size_t>(y) * row_bytes;
            std::memcpy(to.data() + at, from.data() + at, row_bytes);
        });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows * row_bytes));
}
BENCHMARK(memory_copy_bench)->Unit(benchmark::kMillisecond)->UseRealTime();

void frame_exchange_bench(benchmark::State& state)
{
    TestFrame frame = full_hd_picture();
    HostFrame host = frame.host();
    for (auto _ : state) {
        const brimbox::Image image = brimbox::image_from_frame(host);
        brimbox::image_to_frame(image, host);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bench_width * bench_height);
}
BENCHMARK(frame_exchange_bench)->Unit(benchmark::kMillisecond)->UseRealTime();

brimbox::Image full_hd_image() { return brimbox::image_from_frame(TestFrame(full_hd_picture()).host()); }

// Every iteration blurs a fresh copy of the picture: blurring the same image
// again and again would soon measure a flat grey one.
void box_blur_bench(benchmark::State& state, float radius)
{
    const brimbox::Image source = full_hd_image();
    brimbox::Image image = source;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data.data(), source.data.data(), source.data.size() * sizeof(float));
        state.ResumeTiming();
        brimbox::box_blur(image, radius, radius);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bench_width * bench_height);
}
// 26 is Halation's default radius; 65536 and beyond reach far past both ends of
// every line, up to the largest pass radius (2^31 - 1) and past it.
BENCHMARK_CAPTURE(box_blur_bench, 2, 2.0f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(box_blur_bench, 26, 26.0f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(box_blur_bench, 200, 200.0f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(box_blur_bench, 65536, 65536.0f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(box_blur_bench, 4e9, 4e9f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(box_blur_bench, 1e30, 1e30f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(box_blur_bench, inf, std::numeric_limits<float>::infinity())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void resize_area_bench(benchmark::State& state)
{
    const brimbox::Image source = full_hd_image();
    for (auto _ : state) benchmark::DoNotOptimize(brimbox::resize_area(source, 480, 270));
}
BENCHMARK(resize_area_bench)->Unit(benchmark::kMillisecond)->UseRealTime();

// The summed-area tables should make radius 2 and radius 30 cost the same.
void kuwahara_smooth_bench(benchmark::State& state)
{
    brimbox::Image image = full_hd_image();
    const int32_t radius = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        brimbox::kuwahara_smooth(image, radius);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bench_width * bench_height);
}
BENCHMARK(kuwahara_smooth_bench)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

void sample_bilinear_bench(benchmark::State& state)
{
    const brimbox::Image source = full_hd_image();
    float x = 0.0f, y = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            x = x + 7.37f;
            y = y + 3.11f;
            if (x > 1919.0f) x = x - 1919.0f;
            if (y > 1079.0f) y = y - 1079.0f;
            benchmark::DoNotOptimize(brimbox::sample_bilinear(source, x, y));
        }
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(sample_bilinear_bench);

// The heaviest settings of effects whose cost grows with a control, registered
// as heavy/<id>/<control>=<value>[,<control>=<value>] (apart from the effect/
// rows of the results table): they should cost a small multiple of the
// defaults, not grow without bound. --brimbox_size applies to them too.
struct ControlValue {
    const char* control;
    double value;
};
struct HeavySetting {
    const char* effect;
    std::vector<ControlValue> values;
};
const HeavySetting heavy_settings[] = {
    {"spin_blur", {{"degrees", 90}}},
    {"motion_blur", {{"length", 400}}},
    {"star_filter", {{"points", 8}, {"length", 800}}},
};

void register_catalogue()
{
    const PluginInfo* info = framewick_plugin_info();
    if (info == nullptr) return;
    const auto add = [](const std::string& name, const EffectDesc* effect, std::vector<double> values) {
        benchmark::RegisterBenchmark(name.c_str(), render_effect_bench, effect, std::move(values))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (int32_t i = 0; i < info->effect_count; ++i) {
        const EffectDesc* effect = &info->effects[i];
        add(std::string("effect/") + effect->id, effect, defaults_of(*effect));
        for (const HeavySetting& heavy : heavy_settings) {
            if (std::string(effect->id) != heavy.effect) continue;
            std::vector<double> values = defaults_of(*effect);
            std::string name = std::string("heavy/") + effect->id + "/";
            for (const ControlValue& setting : heavy.values) {
                for (int32_t c = 0; c < effect->param_count; ++c)
                    if (std::string(effect->params[c].id) == setting.control)
                        values[static_cast<size_t>(c)] = setting.value;
                char value[32];
                std::snprintf(value, sizeof value, "%g", setting.value);
                if (&setting != &heavy.values.front()) name += ",";
                name += std::string(setting.control) + "=" + value;
            }
            add(name, effect, std::move(values));
        }
    }
}

// Takes this program's own options out of argv before Google Benchmark sees it:
// --brimbox_size=WxH (effect frame size) and --brimbox_threads=N (worker threads).
bool read_own_options(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--brimbox_size=", 0) == 0) {
            if (std::sscanf(arg.c_str() + 15, "%dx%d", &bench_width, &bench_height) != 2 || bench_width <= 0 ||
                bench_height <= 0)
                return false;
        } else if (arg.rfind("--brimbox_threads=", 0) == 0) {
            worker_threads = std::atoi(arg.c_str() + 18);
            if (worker_threads <= 0) return false;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!read_own_options(argc, argv)) {
        std::fprintf(stderr, "usage: brimbox_bench [--brimbox_size=WxH] [--brimbox_threads=N] [benchmark options]\n");
        return 1;
    }
    register_catalogue();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (worker_threads > 0)
        testing_support::with_workers(worker_threads, [] { return benchmark::RunSpecifiedBenchmarks(); });
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
