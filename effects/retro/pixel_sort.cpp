// Pixel Sort.
#include <cstddef>
#include <vector>

#include "effects/retro/retro.h"
#include "plugin/descriptors.h"
#include "plugin/render_road.h"
#include "toolkit/colour.h"

namespace brimbox {

namespace {

enum Control { Lower, Upper, Vertical, Reverse, ControlCount };

constexpr ParamDesc controls[] = {
    {"lower", "From brightness", 0, 100, 25, 1, unit_percent},
    {"upper", "To brightness", 0, 100, 85, 1, unit_percent},
    {"vertical", "Vertical", 0, 1, 0, 1, unit_none},
    {"reverse", "Reverse", 0, 1, 0, 1, unit_none},
};
static_assert(std::size(controls) == ControlCount);

struct PixelSort {
    float lower;
    float upper;
    bool vertical;
    bool reverse;
};

PixelSort read_pixel_sort(const ParamReader& p)
{
    return {p.percent(Lower), p.percent(Upper), p.on(Vertical), p.on(Reverse)};
}

struct SortEntry {
    Rgba colour;
    float key; // luma of the premultiplied colour, worked out once when the line is read
};

// One thread's working space: the line being sorted, and the same length
// again for merging, so no run ever allocates.
struct LineBuffer {
    std::vector<SortEntry> line;
    std::vector<SortEntry> merge;
};

// Runs shorter than this are sorted by insertion before merging starts.
constexpr ptrdiff_t insertion_width = 16;

// A stable sort of run[0..m) by `before`, merging through `spare` (at least m
// entries): O(m log m) in the worst case, and equal keys keep their order
// along the line, so the bytes never depend on the library or the platform.
template <class Before>
void stable_sort_run(SortEntry* run, SortEntry* spare, ptrdiff_t m, Before before)
{
    for (ptrdiff_t start = 0; start < m; start += insertion_width) {
        const ptrdiff_t end = start + insertion_width < m ? start + insertion_width : m;
        for (ptrdiff_t i = start + 1; i < end; ++i) {
            const SortEntry moving = run[i];
            ptrdiff_t j = i;
            for (; j > start && before(moving, run[j - 1]); --j) run[j] = run[j - 1];
            run[j] = moving;
        }
    }
    SortEntry* from = run;
    SortEntry* to = spare;
    for (ptrdiff_t width = insertion_width; width < m; width *= 2) {
        for (ptrdiff_t left = 0; left < m; left += 2 * width) {
            const ptrdiff_t mid = left + width < m ? left + width : m;
            const ptrdiff_t end = mid + width < m ? mid + width : m;
            ptrdiff_t a = left, b = mid, out = left;
            // The right entry goes first only when strictly before the left one.
            while (a < mid && b < end) to[out++] = before(from[b], from[a]) ? from[b++] : from[a++];
            while (a < mid) to[out++] = from[a++];
            while (b < end) to[out++] = from[b++];
        }
        SortEntry* swap = from;
        from = to;
        to = swap;
    }
    if (from != run)
        for (ptrdiff_t i = 0; i < m; ++i) run[i] = from[i];
}

void sort_run(SortEntry* run, SortEntry* spare, ptrdiff_t m, bool reverse)
{
    if (reverse)
        stable_sort_run(run, spare, m, [](const SortEntry& a, const SortEntry& b) { return a.key > b.key; });
    else
        stable_sort_run(run, spare, m, [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
}

// Sorts every stretch of line[0..n) whose keys lie in the closed band.
void sort_line(SortEntry* line, SortEntry* spare, ptrdiff_t n, const PixelSort& s)
{
    auto outside = [&](const SortEntry& e) { return e.key < s.lower || e.key > s.upper; };
    ptrdiff_t j = 0;
    while (j < n) {
        if (outside(line[j])) {
            ++j;
            continue;
        }
        ptrdiff_t k = j + 1;
        while (k < n && !outside(line[k])) ++k;
        sort_run(line + j, spare, k - j, s.reverse);
        j = k;
    }
}

LineBuffer line_buffer(int32_t length)
{
    const auto n = static_cast<size_t>(length);
    return LineBuffer{std::vector<SortEntry>(n), std::vector<SortEntry>(n)};
}

// Sorts the line of `length` pixels from `first`, `step` floats apart, in place.
void sort_pixels(float* first, ptrdiff_t step, int32_t length, LineBuffer& buffer, const PixelSort& s)
{
    const auto n = static_cast<size_t>(length);
    SortEntry* line = buffer.line.data();
    for (size_t j = 0; j < n; ++j) {
        const float* px = first + step * static_cast<ptrdiff_t>(j);
        line[j].colour = {px[0], px[1], px[2], px[3]};
        line[j].key = luma(px[0], px[1], px[2]);
    }
    sort_line(line, buffer.merge.data(), static_cast<ptrdiff_t>(n), s);
    for (size_t j = 0; j < n; ++j) {
        float* px = first + step * static_cast<ptrdiff_t>(j);
        px[0] = line[j].colour.r;
        px[1] = line[j].colour.g;
        px[2] = line[j].colour.b;
        px[3] = line[j].colour.a;
    }
}

// Rows are each sorted on their own, straight from the frame's bytes and back;
// columns need the whole picture first, in a working image.
void sort_frame(const HostFrame& frame, const PixelSort& s)
{
    if (!s.vertical) {
        rows_in_place_with(
            frame, [&] { return line_buffer(frame.width); },
            [&](int32_t, float* row, LineBuffer& buffer) { sort_pixels(row, 4, frame.width, buffer, s); });
        return;
    }
    Image image = image_from_frame(frame);
    parallel_for(
        image.width, [&] { return line_buffer(image.height); },
        [&](int32_t x, LineBuffer& buffer) {
            sort_pixels(image.pixel(x, 0), ptrdiff_t{4} * image.width, image.height, buffer, s);
        });
    image_to_frame(image, frame);
}

int32_t render_pixel_sort(const HostFrame* frame, const double* values, int32_t count,
                          const RenderContext* ctx) noexcept
{
    return render_in_frame(
        frame, values, count, ctx, controls, read_pixel_sort,
        [](const PixelSort& s, const HostFrame&) { return s; }, sort_frame);
}

} // namespace

constinit const EffectDesc effect::pixel_sort = describe(
    "pixel_sort", "Pixel Sort", category_glitch,
    "Runs of pixels sorted by brightness: the picture melts into streaks.",
    controls, Timing::Still, render_pixel_sort);

} // namespace brimbox
