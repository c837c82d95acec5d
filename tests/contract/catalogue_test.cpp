// The pack record and the effect catalogue, as a host reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framewick_brimbox.h"

namespace {

// One row of a parameter table, filled by position from the braces below and compared field by
// field with a ParamDesc.
struct ExpectedParam {
    const char* id;
    const char* label;
    // Four doubles in a row: two numbers swapped in the table would still compile, so the order
    // min, max, default, step has to be kept by hand.
    double min, max, default_value, step;
    // The empty string marks a plain number; the degree sign is written as its two UTF-8 bytes.
    const char* unit;
};

// An effect's place in the table matters as well as its contents: entry i is held against
// effects[i] of the pack record, so a new effect goes in at the position where the pack lists it.
struct ExpectedEffect {
    const char* id;
    const char* name;
    const char* category;
    const char* description;
    bool time_dependent;
    // The length of this list is also the expected param_count, for instance 2 for technicolor and
    // 6 for spotlight.
    std::vector<ExpectedParam> params;
};

// Every effect in catalogue order, as the product documents it.
const std::vector<ExpectedEffect> expected_catalogue = {
    {"split_toning", "Split Toning", "Looks",
     "One colour into the shadows, another into the highlights.",
     false,
     {{"shadow_hue", "Shadow hue", 0, 360, 215, 1, "\xC2\xB0"},
      {"highlight_hue", "Highlight hue", 0, 360, 38, 1, "\xC2\xB0"},
      {"strength", "Strength", 0, 100, 40, 1, "%"},
      {"balance", "Balance", -100, 100, 0, 1, ""}}},
    {"technicolor", "Technicolor", "Looks",
     "The dense, separated colours of old three-strip film.",
     false,
     {{"amount", "Amount", 0, 100, 80, 1, "%"},
      {"punch", "Contrast", 0, 100, 35, 1, "%"}}},
    {"day_for_night", "Day for Night", "Looks",
     "Turns daylight footage into a moonlit night; bright lights stay.",
     false,
     {{"amount", "Amount", 0, 100, 85, 1, "%"},
      {"moon", "Moonlight", 0, 100, 60, 1, "%"},
      {"lights", "Keep lights", 0, 100, 50, 1, "%"}}},
    {"film_print", "Film Print", "Looks",
     "The tone curve and colour of a projected film print.",
     false,
     {{"amount", "Amount", 0, 100, 75, 1, "%"},
      {"density", "Density", 0, 100, 50, 1, "%"},
      {"warmth", "Warmth", 0, 100, 30, 1, "%"}}},
    {"halation", "Halation", "Light",
     "The red glow film shows around bright lights.",
     false,
     {{"amount", "Amount", 0, 100, 60, 1, "%"},
      {"radius", "Radius", 2, 120, 26, 1, "px"},
      {"threshold", "Threshold", 0, 95, 68, 1, "%"}}},
    {"anamorphic_streaks", "Anamorphic Streaks", "Light",
     "Long horizontal flares from bright lights, as anamorphic lenses draw them.",
     false,
     {{"amount", "Amount", 0, 100, 70, 1, "%"},
      {"length", "Length", 20, 800, 220, 5, "px"},
      {"threshold", "Threshold", 0, 95, 75, 1, "%"},
      {"hue", "Colour", 0, 360, 212, 1, "\xC2\xB0"}}},
    {"dream_diffusion", "Dream Diffusion", "Light",
     "A mist filter: lights bloom softly, blacks lift, skin turns gentle.",
     false,
     {{"amount", "Amount", 0, 100, 55, 1, "%"},
      {"radius", "Softness", 4, 160, 40, 1, "px"}}},
    {"star_filter", "Star Filter", "Light",
     "Rays from every bright point, like a star filter on the lens.",
     false,
     {{"amount", "Amount", 0, 100, 70, 1, "%"},
      {"length", "Length", 10, 800, 240, 5, "px"},
      {"points", "Rays", 2, 8, 4, 2, ""},
      {"angle", "Angle", 0, 180, 45, 1, "\xC2\xB0"},
      {"threshold", "Threshold", 0, 95, 80, 1, "%"}}},
    {"spotlight", "Spotlight", "Light",
     "Light on one place and darkness around it. Move it with keyframes.",
     false,
     {{"x", "Position X", 0, 100, 50, 1, "%"},
      {"y", "Position Y", 0, 100, 45, 1, "%"},
      {"radius", "Size", 3, 100, 28, 1, "%"},
      {"softness", "Softness", 0, 100, 45, 1, "%"},
      {"dim", "Darkness around", 0, 100, 75, 1, "%"},
      {"warmth", "Warmth", 0, 100, 20, 1, "%"}}},
    {"light_sweep", "Light Sweep", "Light",
     "A shine that travels across the picture; made for titles and logos.",
     true,
     {{"intensity", "Brightness", 0, 100, 60, 1, "%"},
      {"width", "Width", 2, 60, 14, 1, "%"},
      {"angle", "Angle", -90, 90, 20, 1, "\xC2\xB0"},
      {"seconds", "Duration", 0.2, 10, 2, 0.1, "s"},
      {"pause", "Pause", 0, 10, 1, 0.1, "s"},
      {"offset", "Position", 0, 100, 0, 1, "%"}}},
    {"prism", "Prism", "Light",
     "Colours fan out into a rainbow towards the edges, as through a prism.",
     false,
     {{"strength", "Strength", 0, 80, 18, 1, "px"},
      {"falloff", "Only at the edges", 0, 100, 60, 1, "%"}}},
    {"pixel_sort", "Pixel Sort", "Glitch",
     "Runs of pixels sorted by brightness: the picture melts into streaks.",
     false,
     {{"lower", "From brightness", 0, 100, 25, 1, "%"},
      {"upper", "To brightness", 0, 100, 85, 1, "%"},
      {"vertical", "Vertical", 0, 1, 0, 1, ""},
      {"reverse", "Reverse", 0, 1, 0, 1, ""}}},
    {"jpeg_crush", "JPEG Crush", "Glitch",
     "Blocks and smeared colour, like a picture saved far too small.",
     false,
     {{"quality", "Quality", 1, 60, 8, 1, ""},
      {"size", "Block size", 1, 8, 2, 1, "x"}}},
    {"hologram", "Hologram", "Glitch",
     "A flickering projection in one colour, with lines that slip.",
     true,
     {{"amount", "Amount", 0, 100, 100, 1, "%"},
      {"hue", "Colour", 0, 360, 188, 1, "\xC2\xB0"},
      {"lines", "Lines", 0, 100, 60, 1, "%"},
      {"unrest", "Unrest", 0, 100, 45, 1, "%"}}},
    {"tv_roll", "TV Roll", "Glitch",
     "The picture rolls through the screen like on a television without hold.",
     true,
     {{"speed", "Roll speed", -3, 3, 0.35, 0.05, ""},
      {"wobble", "Wobble", 0, 80, 12, 1, "px"},
      {"snow", "Snow", 0, 100, 15, 1, "%"},
      {"position", "Position", 0, 100, 0, 1, "%"}}},
    {"retro_dither", "Retro Dither", "Stylize",
     "Few colours and a dot pattern. Palettes: 1 black and white, 2 handheld green, 3 CGA, 4 sixteen colours, 5 amber.",
     false,
     {{"palette", "Palette", 1, 5, 2, 1, ""},
      {"dot", "Dot size", 1, 16, 4, 1, "px"},
      {"spread", "Pattern", 0, 100, 60, 1, "%"}}},
    {"ascii_art", "ASCII Art", "Stylize",
     "The picture typed in characters, light ones for dark places and heavy ones for bright.",
     false,
     {{"cell", "Character size", 8, 64, 22, 1, "px"},
      {"colour", "Picture's colours", 0, 100, 0, 1, "%"},
      {"hue", "Ink colour", 0, 360, 130, 1, "\xC2\xB0"}}},
    {"oil_paint", "Oil Paint", "Stylize",
     "Flat strokes of colour with clear edges, as painted in oil.",
     false,
     {{"radius", "Brush size", 2, 30, 7, 1, "px"},
      {"vivid", "Vividness", 0, 100, 25, 1, "%"}}},
    {"watercolor", "Watercolor", "Stylize",
     "Thin washes on grained paper, darker where they meet.",
     false,
     {{"radius", "Wash size", 2, 20, 5, 1, "px"},
      {"outline", "Edges", 0, 100, 50, 1, "%"},
      {"paper", "Paper", 0, 100, 50, 1, "%"}}},
    {"crystallize", "Crystallize", "Stylize",
     "The picture in facets, like stained glass.",
     false,
     {{"cell", "Facet size", 8, 240, 42, 1, "px"},
      {"lead", "Lines between", 0, 100, 35, 1, "%"},
      {"seed", "Pattern", 1, 50, 1, 1, ""}}},
    {"frosted_glass", "Frosted Glass", "Stylize",
     "The picture seen through frosted glass.",
     false,
     {{"amount", "Amount", 0, 80, 14, 1, "px"},
      {"grain", "Grain", 1, 30, 3, 1, "px"}}},
    {"blueprint", "Blueprint", "Stylize",
     "White lines on blue squared paper, like a technical drawing.",
     false,
     {{"strength", "Line strength", 0, 100, 60, 1, "%"},
      {"grid", "Grid", 0, 200, 60, 2, "px"},
      {"hue", "Paper colour", 0, 360, 216, 1, "\xC2\xB0"}}},
    {"engraving", "Engraving", "Stylize",
     "Tone as the thickness of lines, like the portrait on a banknote.",
     false,
     {{"spacing", "Line spacing", 3, 40, 7, 1, "px"},
      {"angle", "Angle", -90, 90, 35, 1, "\xC2\xB0"},
      {"depth", "Contrast", 0, 100, 60, 1, "%"},
      {"sepia", "Sepia", 0, 100, 40, 1, "%"}}},
    {"pop_art", "Pop Art", "Stylize",
     "The picture in panels, each in its own loud colours.",
     false,
     {{"hue", "Colours", 0, 360, 330, 1, "\xC2\xB0"},
      {"tiles", "Panels per side", 1, 3, 2, 1, ""},
      {"hardness", "Hard edges", 0, 100, 70, 1, "%"}}},
    {"heat_haze", "Heat Haze", "Distort",
     "The air shimmers, as over a hot road or a fire.",
     true,
     {{"strength", "Strength", 0, 60, 14, 1, "px"},
      {"size", "Size", 10, 400, 60, 5, "px"},
      {"speed", "Speed", 0, 5, 1, 0.1, ""},
      {"rise", "From below", 0, 100, 60, 1, "%"}}},
    {"water_ripple", "Water Ripple", "Distort",
     "Rings spread from a point, as on water.",
     true,
     {{"x", "Centre X", 0, 100, 50, 1, "%"},
      {"y", "Centre Y", 0, 100, 50, 1, "%"},
      {"height", "Height", 0, 80, 14, 1, "px"},
      {"length", "Ring spacing", 10, 600, 90, 5, "px"},
      {"speed", "Speed", -5, 5, 1, 0.1, ""},
      {"calm", "Fades out", 0, 100, 50, 1, "%"}}},
    {"spin_blur", "Spin Blur", "Distort",
     "Blurred around a point, like a turning wheel.",
     false,
     {{"degrees", "Angle", 0, 90, 8, 0.5, "\xC2\xB0"},
      {"x", "Centre X", 0, 100, 50, 1, "%"},
      {"y", "Centre Y", 0, 100, 50, 1, "%"}}},
    {"motion_blur", "Motion Blur", "Distort",
     "Smeared in one direction, like something passing fast.",
     false,
     {{"length", "Length", 0, 400, 40, 1, "px"},
      {"angle", "Angle", -90, 90, 0, 1, "\xC2\xB0"}}},
    {"pixel_stretch", "Pixel Stretch", "Distort",
     "One line of the picture pulled out to the edge. Direction: 1 right, 2 left, 3 down, 4 up.",
     false,
     {{"position", "From", 0, 100, 55, 1, "%"},
      {"direction", "Direction", 1, 4, 1, 1, ""},
      {"amount", "Amount", 0, 100, 100, 1, "%"}}},
    {"tile_repeat", "Tile Repeat", "Distort",
     "The picture several times side by side, mirrored so that the copies meet.",
     false,
     {{"across", "Across", 1, 12, 3, 1, ""},
      {"down", "Down", 1, 12, 3, 1, ""},
      {"mirrored", "Mirrored", 0, 1, 1, 1, ""},
      {"gap", "Gap", 0, 40, 0, 1, "px"}}},
};

// Checks the raw bytes of a record at given offsets, for places that the tests do not reach
// through a named field. One non-zero byte is enough for false; a length of 0 gives true.
bool all_zero(const void* p, size_t n)
{
    // Any object may be read through unsigned char, so this works whatever type the record has at
    // that place.
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// Pins the pack's own fields to literal values, so a change to the version, the description or
// another of these texts has to be made here too.
TEST(PackRecord, DescribesThePack)
{
    const PluginInfo* info = framewick_plugin_info();
    // An assertion rather than an expectation, because everything after it dereferences info.
    ASSERT_NE(info, nullptr);
    // A second call must give the same address, not an equal copy: the record is one object that a
    // host can keep pointing to.
    EXPECT_EQ(info, framewick_plugin_info());
    EXPECT_EQ(info->interface_version, 2);
    // The STREQ checks compare the characters and not the addresses, and report a null pointer as
    // a mismatch instead of reading through it.
    EXPECT_STREQ(info->pack_id, "com.framewick.brimbox");
    EXPECT_STREQ(info->pack_name, "Framewick Brimbox");
    EXPECT_STREQ(info->pack_version, "1.0.1");
    EXPECT_STREQ(info->vendor, "Framewick");
    EXPECT_STREQ(info->description,
                 "Thirty effects: film looks, lens light, retro screens, paintings and prints, bent and moving "
                 "pictures.");
    // A negative count turns into a huge size_t in the cast and so cannot match the table's size
    // by accident.
    EXPECT_EQ(static_cast<size_t>(info->effect_count), expected_catalogue.size());
    // Bytes 4 to 7 of the record must be zero. The offset is a literal, so a change to the layout
    // of PluginInfo moves what is being checked here.
    EXPECT_TRUE(all_zero(reinterpret_cast<const char*>(info) + 4, 4));
    // Covers bytes 60 to 111, since 60 + 52 = 112 is the first byte past the run. Giving any of
    // them a non-zero value fails the test.
    EXPECT_TRUE(all_zero(reinterpret_cast<const char*>(info) + 60, 52));
}

// Walks the pack and the expected table in step, effects outside and parameters inside. The order
// is therefore tested along with the texts and numbers: two effects that change places fail even
// if both are otherwise right.
TEST(PackRecord, EveryDescriptorMatchesItsDocumentedTable)
{
    const PluginInfo* info = framewick_plugin_info();
    ASSERT_NE(info, nullptr);
    // Stops the test when the counts differ, since the loop runs to the table's size and would
    // otherwise index past the end of a shorter effects array.
    ASSERT_EQ(static_cast<size_t>(info->effect_count), expected_catalogue.size());
    for (size_t i = 0; i < expected_catalogue.size(); ++i) {
        const EffectDesc& e = info->effects[i];
        const ExpectedEffect& want = expected_catalogue[i];
        // Adds the effect's id to the failure messages inside this pass; the trace in the inner
        // loop adds the parameter's, so a wrong number is reported with both.
        SCOPED_TRACE(want.id);
        EXPECT_STREQ(e.id, want.id);
        EXPECT_STREQ(e.name, want.name);
        EXPECT_STREQ(e.category, want.category);
        EXPECT_STREQ(e.description, want.description);
        // Only exactly 1 counts as true here; another non-zero value in the descriptor fails.
        EXPECT_EQ(e.time_dependent, want.time_dependent ? 1 : 0);
        EXPECT_NE(e.render, nullptr);
        // The three checks cover bytes 44 to 47, 48 to 55 and 60 to 63 of the descriptor. Bytes 56
        // to 59 lie between them and are left out. As with the pack record, the offsets are
        // literals tied to the layout of EffectDesc.
        EXPECT_TRUE(all_zero(reinterpret_cast<const char*>(&e) + 44, 4));
        EXPECT_TRUE(all_zero(reinterpret_cast<const char*>(&e) + 48, 8));
        EXPECT_TRUE(all_zero(reinterpret_cast<const char*>(&e) + 60, 4));
        // Guards the inner loop in the same way: with fewer parameters than the table lists,
        // e.params[p] would run past the end.
        ASSERT_EQ(static_cast<size_t>(e.param_count), want.params.size());
        for (size_t p = 0; p < want.params.size(); ++p) {
            const ParamDesc& got = e.params[p];
            const ExpectedParam& w = want.params[p];
            SCOPED_TRACE(w.id);
            EXPECT_STREQ(got.id, w.id);
            EXPECT_STREQ(got.label, w.label);
            // The four numbers are compared exactly, without a tolerance. That holds when both
            // sides come from the same decimal literal as a double, such as 0.35 for the roll
            // speed; a value that had passed through a float on its way would differ in its last
            // digits and fail.
            EXPECT_EQ(got.min, w.min);
            EXPECT_EQ(got.max, w.max);
            EXPECT_EQ(got.default_value, w.default_value);
            EXPECT_EQ(got.step, w.step);
            // A parameter without a unit must carry an empty string, not a null pointer.
            ASSERT_NE(got.unit, nullptr);
            EXPECT_STREQ(got.unit, w.unit);
        }
    }
}

// Collects each string twice, once by its text and once by its address. Different texts always
// have different addresses, so the two sets are equally large only if every text is stored at a
// single address. C++ leaves it open whether equal literals share storage, so the descriptors have
// to point to common strings for this to be dependable.
TEST(PackRecord, UnitAndCategoryStringsAreShared)
{
    const PluginInfo* info = framewick_plugin_info();
    ASSERT_NE(info, nullptr);
    std::set<std::string> unit_texts, category_texts;
    // A set of const char* orders and compares the addresses themselves; the characters play no
    // part.
    std::set<const char*> unit_pointers, category_pointers;
    for (int32_t i = 0; i < info->effect_count; ++i) {
        const EffectDesc& e = info->effects[i];
        category_texts.insert(e.category);
        category_pointers.insert(e.category);
        for (int32_t p = 0; p < e.param_count; ++p) {
            // Building the std::string reads through the pointer, so a null unit is not allowed
            // here either.
            unit_texts.insert(e.params[p].unit);
            unit_pointers.insert(e.params[p].unit);
        }
    }
    // Fixes the whole vocabulary of units: a new unit fails here until it is added to the list,
    // and so does one that no parameter uses any more.
    EXPECT_EQ(unit_texts, (std::set<std::string>{"%", "px", "\xC2\xB0", "s", "x", ""}));
    // With six texts, a second copy of "%" at another address would give seven pointers and fail.
    EXPECT_EQ(unit_pointers.size(), unit_texts.size());
    // Looks, Light, Glitch, Stylize and Distort make the five; a further category means changing
    // both numbers.
    EXPECT_EQ(category_texts.size(), 5u);
    EXPECT_EQ(category_pointers.size(), 5u);
}

// Effect ids must be unique across the pack, parameter ids only within their effect: radius, for
// example, belongs to halation as well as to oil_paint.
TEST(PackRecord, IdsAreUniqueAndSnakeCase)
{
    const PluginInfo* info = framewick_plugin_info();
    ASSERT_NE(info, nullptr);
    std::set<std::string> ids;
    for (int32_t i = 0; i < info->effect_count; ++i) {
        const EffectDesc& e = info->effects[i];
        // insert gives false in second when the id is already in the set, so the later of two
        // equal ids is the one reported.
        EXPECT_TRUE(ids.insert(e.id).second) << e.id;
        // npos means that no character outside a to z and the underscore was found. Digits and
        // capitals are refused as well: an id starting with a digit would give position 0.
        EXPECT_EQ(std::string(e.id).find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
        // Made afresh for each effect, which is what lets different effects use the same parameter
        // id.
        std::set<std::string> param_ids;
        for (int32_t p = 0; p < e.param_count; ++p)
            EXPECT_TRUE(param_ids.insert(e.params[p].id).second) << e.id << "." << e.params[p].id;
    }
}

// The first call may come from many threads at once; each must get the one
// complete record.
TEST(PackRecord, ConcurrentFirstCallsSeeOneCompleteRecord)
{
    // CTest runs every test case in a process of its own, so these really are
    // the first calls there.
    constexpr int thread_count = 16;
    // Both vectors have their full size before a thread starts, and thread t writes only to
    // element t, so the threads need no lock and no element moves while they run.
    std::vector<const PluginInfo*> seen(thread_count, nullptr);
    std::vector<int32_t> counts(thread_count, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run; the
    // vectors are captured by reference and outlive the threads, which are joined below.
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            seen[t] = framewick_plugin_info();
            // The count is read in the thread, straight after the call. Read after the joins, a
            // record that was handed out too early could have been completed in the meantime and
            // would look right. A null record is noted as -1, which matches no table size.
            counts[t] = seen[t] != nullptr ? seen[t]->effect_count : -1;
        });
    // Joining makes each thread's writes visible here, so the results are read only after the last
    // join.
    for (auto& th : threads) th.join();
    for (int t = 0; t < thread_count; ++t) {
        // Every thread is held against the first one's pointer: equal contents at two addresses
        // would mean that the record had been made twice.
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(static_cast<size_t>(counts[t]), expected_catalogue.size());
        // Reaches the far end of the array through the count that this thread saw: 30 leads to
        // index 29, tile_repeat.
        EXPECT_STREQ(seen[t]->effects[counts[t] - 1].id, expected_catalogue.back().id);
    }
}

} // namespace
