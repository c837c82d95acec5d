// Golden results: every effect over a fixed corpus of frames, values and
// contexts, each output hashed and compared with the committed table
// golden_hashes.txt. Any change that alters a single output byte fails here,
// whatever the thread count and whichever instruction set the kernels run on:
// the corpus runs once for every target the build compiled and this machine
// supports, each forced in turn. A change meant to alter bytes regenerates the
// table and says which rows changed and why:
//
//   BRIMBOX_GOLDEN_WRITE=tests/golden/golden_hashes.txt build/release/tests/brimbox_golden_tests
//
// (run from the top of the repository; it writes the table and passes).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <hwy/targets.h>

#include "framewick_brimbox.h"
#include "support/frames.h"

namespace {

using testing_support::render_with_threads;
using testing_support::test_picture;
using testing_support::TestFrame;

const PluginInfo& pack() { return *framewick_plugin_info(); }

// A small deterministic generator: the corpus must be the same on every
// machine and standard library, so no std distributions.
struct Lcg {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    double unit() { return next() / 4294967296.0; }
};

// Noise with every alpha from transparent to opaque, colour at or below alpha,
// except where `above_alpha` puts colour over alpha (the frame exchange must
// lower it).
TestFrame noise_picture(int32_t w, int32_t h, int32_t padding, uint64_t seed, bool above_alpha)
{
    TestFrame f(w, h, padding);
    Lcg rng{seed};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t r = rng.next();
            uint8_t a = static_cast<uint8_t>(r & 0xFF);
            if ((r >> 8) % 4 != 0) a = 255; // mostly opaque, with islands of transparency
            const uint32_t limit = above_alpha ? 255u : a;
            auto c = [&] { return static_cast<uint8_t>(rng.next() % (limit + 1)); };
            f.set(x, y, c(), c(), c(), a);
        }
    return f;
}

enum class Picture { Test, Noise, AboveAlpha };
enum class Values { Defaults, Minima, Maxima, Random, OutOfRange, Extreme, Partial };

struct Case {
    const char* name;
    int32_t width, height, padding;
    Picture picture;
    Values values;
    uint64_t seed;
    RenderContext ctx;
};

// Odd and even sizes, single rows and columns, padded strides, sizes on both
// sides of the glow reductions' thresholds, scales 0.25 to 2, several times and
// frame numbers.
const Case corpus[] = {
    {"defaults_64x48", 64, 48, 0, Picture::Test, Values::Defaults, 1, {1.0, 0.0, 0.0}},
    {"defaults_33x21_padded", 33, 21, 12, Picture::Test, Values::Defaults, 2, {1.0, 0.7, 3.0}},
    {"defaults_1x9", 1, 9, 0, Picture::Noise, Values::Defaults, 3, {1.0, 1.5, 7.0}},
    {"defaults_9x1", 9, 1, 4, Picture::Noise, Values::Defaults, 4, {1.0, 2.25, 11.0}},
    {"defaults_1x1", 1, 1, 0, Picture::Noise, Values::Defaults, 5, {1.0, 0.0, 0.0}},
    {"defaults_520x24", 520, 24, 8, Picture::Test, Values::Defaults, 6, {1.0, 0.4, 2.0}},
    {"defaults_1410x9", 1410, 9, 0, Picture::Test, Values::Defaults, 7, {1.0, 5.0, 120.0}},
    {"above_alpha_40x30", 40, 30, 4, Picture::AboveAlpha, Values::Defaults, 8, {1.0, 0.3, 1.0}},
    {"minima_48x36", 48, 36, 0, Picture::Test, Values::Minima, 9, {1.0, 0.0, 0.0}},
    {"maxima_48x36", 48, 36, 0, Picture::Test, Values::Maxima, 10, {1.0, 3.25, 97.0}},
    {"random_a_57x43_scale_half", 57, 43, 16, Picture::Noise, Values::Random, 11, {0.5, 1.1, 33.0}},
    {"random_b_80x45_scale_2", 80, 45, 0, Picture::Test, Values::Random, 12, {2.0, 12.5, 300.0}},
    {"random_c_31x64_scale_quarter", 31, 64, 4, Picture::Test, Values::Random, 13, {0.25, 0.05, 1.0}},
    {"random_d_200x7", 200, 7, 0, Picture::Noise, Values::Random, 14, {1.0, 100.0, 2400.0}},
    {"out_of_range_36x28", 36, 28, 0, Picture::Test, Values::OutOfRange, 15, {1.0, 0.9, 21.0}},
    {"extreme_24x18", 24, 18, 0, Picture::Noise, Values::Extreme, 16, {1.5, -2.0, -3.0}},
    {"partial_30x20_scale_2", 30, 20, 0, Picture::Test, Values::Partial, 17, {2.0, 0.6, 4.0}},
    {"defaults_127x65_padded", 127, 65, 20, Picture::Test, Values::Defaults, 19, {1.0, 0.35, 8.0}},
    {"random_e_256x144", 256, 144, 0, Picture::Noise, Values::Random, 20, {1.0, 4.0, 96.0}},
    {"defaults_64x48_negative_time", 64, 48, 0, Picture::Test, Values::Defaults, 18, {1.0, -1.75, -5.0}},
};

std::vector<double> values_for(const EffectDesc& e, Values kind, uint64_t seed)
{
    std::vector<double> v;
    Lcg rng{seed * 7919u + 17u};
    const double extremes[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               1e30,
                               -1e30,
                               1e-310};
    for (int32_t i = 0; i < e.param_count; ++i) {
        const ParamDesc& p = e.params[i];
        const double span = p.max - p.min;
        switch (kind) {
        case Values::Defaults: v.push_back(p.default_value); break;
        case Values::Minima: v.push_back(p.min); break;
        case Values::Maxima: v.push_back(p.max); break;
        case Values::Random: {
            // On the control's steps, as an editor's slider gives them.
            const double steps = p.step > 0 ? std::floor(span / p.step) : 0.0;
            v.push_back(p.min + std::floor(rng.unit() * (steps + 1.0)) * p.step);
            break;
        }
        case Values::OutOfRange: v.push_back(i % 2 == 0 ? p.max + 0.5 * span : p.min - 0.5 * span); break;
        case Values::Extreme: v.push_back(extremes[(i + seed) % 6]); break;
        case Values::Partial:
            if (i < (e.param_count + 1) / 2) v.push_back(p.min + 0.25 * span);
            break;
        }
    }
    return v;
}

TestFrame picture_for(const Case& c)
{
    switch (c.picture) {
    case Picture::Test: return test_picture(c.width, c.height, c.padding);
    case Picture::Noise: return noise_picture(c.width, c.height, c.padding, c.seed, false);
    case Picture::AboveAlpha: return noise_picture(c.width, c.height, c.padding, c.seed, true);
    }
    return {};
}

// FNV-1a over the result code and every byte of the frame, padding included.
uint64_t output_hash(int32_t result, const TestFrame& frame)
{
    uint64_t h = 1469598103934665603ULL;
    auto add = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ULL; };
    for (int k = 0; k < 4; ++k) add(static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * k)));
    for (uint8_t b : frame.bytes) add(b);
    return h;
}

std::string hex(uint64_t h)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

std::string table_path() { return BRIMBOX_GOLDEN_TABLE; }

// "effect case" -> hash, as committed.
const std::map<std::string, std::string>& golden_table()
{
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        std::ifstream in(table_path());
        std::string effect, name, hash;
        while (in >> effect >> name >> hash) t[effect + " " + name] = hash;
        return t;
    }();
    return table;
}

// Rows produced in this run, written out when BRIMBOX_GOLDEN_WRITE is set.
std::mutex written_mutex;
std::map<std::string, std::string>& written_rows()
{
    static std::map<std::string, std::string> rows;
    return rows;
}

const char* write_target() { return std::getenv("BRIMBOX_GOLDEN_WRITE"); }

// One effect on one instruction set.
struct GoldenRun {
    int effect;
    int64_t target;
};

void PrintTo(const GoldenRun& run, std::ostream* os)
{
    *os << framewick_plugin_info()->effects[run.effect].id << " on " << hwy::TargetName(run.target);
}

// Every effect on every target compiled into the library that this machine can
// run; read before any test forces a target.
std::vector<GoldenRun> golden_runs()
{
    std::vector<GoldenRun> runs;
    for (int64_t target : hwy::SupportedAndGeneratedTargets())
        for (int32_t i = 0; i < framewick_plugin_info()->effect_count; ++i) runs.push_back({i, target});
    return runs;
}

std::string run_name(const ::testing::TestParamInfo<GoldenRun>& info)
{
    return std::string(framewick_plugin_info()->effects[info.param.effect].id) + "_" +
           hwy::TargetName(info.param.target);
}

// Runs the kernels on the test's target only, and hands the choice back to the
// machine afterwards.
class Golden : public ::testing::TestWithParam<GoldenRun> {
protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam().target); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

INSTANTIATE_TEST_SUITE_P(Catalogue, Golden, ::testing::ValuesIn(golden_runs()), run_name);

TEST_P(Golden, EveryCaseGivesItsCommittedBytesWithAnyThreadCount)
{
    ASSERT_EQ(hwy::SupportedTargets(), GetParam().target) << "the target was not forced";
    const EffectDesc& e = pack().effects[GetParam().effect];
    for (const Case& c : corpus) {
        SCOPED_TRACE(c.name);
        const std::vector<double> values = values_for(e, c.values, c.seed);
        const std::string key = std::string(e.id) + " " + c.name;
        std::string first;
        for (int threads : {1, 2, 3}) {
            TestFrame frame = picture_for(c);
            const int32_t result = render_with_threads(e.render, frame, values, c.ctx, threads);
            const std::string h = hex(output_hash(result, frame));
            if (first.empty()) first = h;
            EXPECT_EQ(h, first) << threads << " threads";
        }
        if (write_target() != nullptr) {
            // Every target must agree even while the table is rewritten.
            std::lock_guard<std::mutex> lock(written_mutex);
            const auto [row, added] = written_rows().emplace(key, first);
            EXPECT_EQ(first, row->second) << key << " differs between targets";
            continue;
        }
        const auto row = golden_table().find(key);
        ASSERT_NE(row, golden_table().end()) << "no golden row for " << key;
        EXPECT_EQ(first, row->second) << key;
    }
}

// Writes the table after all effects ran, when asked to.
class GoldenWriter : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (write_target() == nullptr) return;
        // Rows of effects not run this time (a filtered run) keep their hashes.
        std::map<std::string, std::string> rows = golden_table();
        for (const auto& [key, hash] : written_rows()) rows[key] = hash;
        std::ofstream out(write_target());
        for (const auto& [key, hash] : rows) out << key << " " << hash << "\n";
    }
};

const auto* const writer = ::testing::AddGlobalTestEnvironment(new GoldenWriter);

} // namespace
