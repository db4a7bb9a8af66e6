// The gradient's runs: the steps of one passage, the passages of a colour
// list, the rotation and the window, a property test over random gradients,
// and the fills of Draw in each direction and below 8 bits per pixel.
#include "controls/core/gradient.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace QorControls {
namespace {

// A gradient whose stops, direction and scale the test sets.
class TestGradient : public CGradient {
  public:
    TestGradient(std::vector<COLORREF> colors, std::vector<double> stops) {
        m_colors = std::move(colors);
        m_stops = std::move(stops);
    }
    explicit TestGradient(std::initializer_list<COLORREF> colors = {}) { SetColors(colors); }
    void SetDirection(int direction) { m_direction = direction; }
    void SetScale(float scale) { m_scale = scale; }
};

using Runs = std::vector<CGradElement>;

// The colour of every pixel the runs cover, in order; a negative run fails.
std::vector<COLORREF> Pixels(const Runs& runs) {
    std::vector<COLORREF> pixels;
    for (const CGradElement& run : runs) {
        EXPECT_GE(run.length, 0);
        pixels.insert(pixels.end(), static_cast<size_t>(std::max(run.length, 0)), run.color);
    }
    return pixels;
}

int Total(const Runs& runs) {
    int total = 0;
    for (const CGradElement& run : runs) total += run.length;
    return total;
}

TEST(GradientRuns, APassageSteps) {
    const TestGradient g;
    Runs runs;
    g.BuildLinearRuns(runs, RGB(0, 0, 0), RGB(0, 0, 4), 10, 0, -1, -1);
    EXPECT_EQ(runs, (Runs{{0x000000, 2}, {0x010000, 3}, {0x020000, 2}, {0x030000, 3}}));

    // The window [3, 8) of the same passage: the steps it touches, cut.
    runs.clear();
    g.BuildLinearRuns(runs, RGB(0, 0, 0), RGB(0, 0, 4), 10, 3, 8, -1);
    EXPECT_EQ(runs, (Runs{{0x010000, 2}, {0x020000, 2}, {0x030000, 1}}));

    // Each step's channel is 255 - i * 2.55 truncated (252 for step 1, 2 for
    // the last): the last step never reaches the second colour.
    runs.clear();
    g.BuildLinearRuns(runs, RGB(255, 0, 0), RGB(0, 0, 0), 300, 0, -1, 100);
    ASSERT_EQ(runs.size(), 100u);
    EXPECT_EQ(runs[1].color, RGB(252, 0, 0));
    EXPECT_EQ(runs.back().color, RGB(2, 0, 0));

    struct Case {
        const char* what;
        COLORREF c1, c2;
        int length, maximum;
        size_t runs;
    };
    const Case cases[] = {
        {"equal colours", RGB(9, 9, 9), RGB(9, 9, 9), 100, -1, 1},
        {"longer than the difference", RGB(0, 50, 0), RGB(3, 40, 7), 100, -1, 10},
        {"shorter than the difference", RGB(0, 0, 0), RGB(255, 0, 0), 20, -1, 20},
        {"capped by the maximum", RGB(0, 0, 0), RGB(0, 255, 0), 100, 8, 8},
        {"a maximum of 0", RGB(0, 0, 0), RGB(0, 255, 0), 100, 0, 1},
        {"no length", RGB(0, 0, 0), RGB(0, 255, 0), 0, -1, 1},
    };
    for (const Case& c : cases) {
        runs.clear();
        g.BuildLinearRuns(runs, c.c1, c.c2, c.length, 0, -1, c.maximum);
        EXPECT_EQ(runs.size(), c.runs) << c.what;
        EXPECT_EQ(Total(runs), c.length) << c.what;
        EXPECT_EQ(runs.front().color, c.c1) << c.what;
    }
}

TEST(GradientRuns, PassagesAndRotation) {
    // An equal pair is one run; the maximum is shared among the passages.
    TestGradient g({RGB(5, 5, 5), RGB(5, 5, 5), RGB(5, 5, 105)}, {30, 70});
    Runs runs;
    g.BuildRuns(runs, 100, 0, -1, -1);
    ASSERT_EQ(runs.size(), 1u + 70u);
    EXPECT_EQ(runs[0], (CGradElement{RGB(5, 5, 5), 30}));
    runs.clear();
    g.BuildRuns(runs, 100, 0, -1, 21);  // 10 runs a passage
    EXPECT_EQ(runs.size(), 1u + 10u);

    // One colour: one run of the window; none: nothing.
    runs.clear();
    TestGradient({RGB(1, 2, 3)}).BuildRotatedRuns(runs, 7, 50, 10, 40, -1);
    EXPECT_EQ(runs, (Runs{{RGB(1, 2, 3), 30}}));
    runs.clear();
    TestGradient().BuildRotatedRuns(runs, 7, 50, 10, 40, -1);
    EXPECT_TRUE(runs.empty());

    // The rotation takes the last 4 pixels first: the 3 of the last run and
    // the tail of the one before.
    const TestGradient two{RGB(0, 0, 0), RGB(0, 0, 4)};
    runs.clear();
    two.BuildRotatedRuns(runs, 4, 10, 0, -1, -1);
    EXPECT_EQ(runs,
              (Runs{{0x020000, 1}, {0x030000, 3}, {0x000000, 2}, {0x010000, 3}, {0x020000, 1}}));
    runs.clear();
    two.BuildRotatedRuns(runs, -6, 10, 2, 5, -1);  // -6 is 4 modulo 10
    EXPECT_EQ(runs, (Runs{{0x030000, 2}, {0x000000, 1}}));
}

TEST(GradientRuns, RandomGradientsRotateAndClipExactly) {
    std::mt19937 rng(93);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 2000; ++round) {
        const int n = uniform(1, 6);
        std::vector<COLORREF> colors;
        for (int i = 0; i < n; ++i) {
            // Now and then a colour equal to the one before.
            if (i > 0 && uniform(0, 4) == 0)
                colors.push_back(colors.back());
            else
                colors.push_back(RGB(uniform(0, 255), uniform(0, 255), uniform(0, 255)));
        }
        std::vector<double> weights(static_cast<size_t>(n - 1));
        double sum = 0;
        for (double& w : weights) sum += (w = uniform(0, 1000));
        std::vector<double> stops;
        for (double w : weights) stops.push_back(sum > 0 ? 100.0 * w / sum : 100.0 / (n - 1));
        const TestGradient g(colors, stops);

        const int length = uniform(0, 3) == 0 ? uniform(0, 20) : uniform(0, 2000);
        const int from = uniform(0, length);
        const int to = uniform(from, length);
        const int offset =
            uniform(0, 4) == 0 ? length * uniform(-2, 2) : uniform(-3 * length - 5, 3 * length + 5);
        const int maximum = uniform(0, 3) == 0 ? uniform(0, 600) : -1;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << n << " colours, length "
                                        << length << ", offset " << offset << ", window [" << from
                                        << ", " << to << "), maximum " << maximum);

        Runs whole;
        g.BuildRuns(whole, length, 0, -1, maximum);
        const std::vector<COLORREF> unrotated = Pixels(whole);
        ASSERT_EQ(static_cast<int>(unrotated.size()), length);
        Runs runs;
        g.BuildRotatedRuns(runs, offset, length, from, to, maximum);
        const std::vector<COLORREF> rotated = Pixels(runs);
        ASSERT_EQ(static_cast<int>(rotated.size()), to - from);
        for (int p = from; p < to; ++p) {
            const int source = ((p - offset) % length + length) % length;
            ASSERT_EQ(rotated[static_cast<size_t>(p - from)],
                      unrotated[static_cast<size_t>(source)])
                << "pixel " << p;
        }
    }
}

// Records the fills of Draw.
class Recorder : public GradientTarget {
  public:
    int bits = 32;
    std::vector<std::pair<Rect, COLORREF>> fills;

    int BitsPerPixel() const override { return bits; }
    void FillSolidRect(const Rect& r, COLORREF color) override { fills.emplace_back(r, color); }
};

TEST(GradientDraw, OneFillPerRunFromTheStartingEdge) {
    // Runs 2, 3, 2, 3 of the colours 0 to 3 in a 10 x 10 square at (10, 20).
    const Rect square{10, 20, 20, 30};
    struct Case {
        int direction;
        std::vector<Rect> bands;
    };
    const Case cases[] = {
        {kLeftToRight, {{10, 20, 12, 30}, {12, 20, 15, 30}, {15, 20, 17, 30}, {17, 20, 20, 30}}},
        {kRightToLeft, {{18, 20, 20, 30}, {15, 20, 18, 30}, {13, 20, 15, 30}, {10, 20, 13, 30}}},
        {kTopToBottom, {{10, 20, 20, 22}, {10, 22, 20, 25}, {10, 25, 20, 27}, {10, 27, 20, 30}}},
        {kBottomToTop, {{10, 28, 20, 30}, {10, 25, 20, 28}, {10, 23, 20, 25}, {10, 20, 20, 23}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        TestGradient g{RGB(0, 0, 0), RGB(0, 0, 4)};
        g.SetDirection(c.direction);
        Recorder dc;
        g.Draw(dc, square);
        ASSERT_EQ(dc.fills.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(dc.fills[i].first, c.bands[i]) << i;
            EXPECT_EQ(dc.fills[i].second, RGB(0, 0, static_cast<int>(i)));
        }
        // The window [2, 7): the second run and the third, after an empty
        // one for the first step, which ends where the window starts.
        dc.fills.clear();
        g.Draw(dc, square, 2, 7);
        ASSERT_EQ(dc.fills.size(), 3u);
        EXPECT_TRUE(dc.fills[0].first.Empty());
        EXPECT_EQ(dc.fills[1].first, c.bands[1]);
        EXPECT_EQ(dc.fills[2].first, c.bands[2]);
    }
}

TEST(GradientDraw, LowDepthScaleAndLimits) {
    const Rect bar{0, 0, 200, 18};
    TestGradient g{RGB(0, 120, 215), RGB(255, 255, 255), RGB(0, 120, 215)};
    Recorder dc;
    dc.bits = 4;  // one solid band of the first colour
    g.Draw(dc, bar, 0, 150, 33);
    ASSERT_EQ(dc.fills.size(), 1u);
    EXPECT_EQ(dc.fills[0], std::make_pair(Rect{0, 0, 150, 18}, RGB(0, 120, 215)));

    // The gradient half as long as the bar ends in the middle.
    dc = Recorder();
    g.SetScale(0.5f);
    g.Draw(dc, bar);
    ASSERT_FALSE(dc.fills.empty());
    EXPECT_EQ(dc.fills.back().first.right, 100);

    // A window reaching outside the bar is kept inside it.
    dc = Recorder();
    g.SetScale(2.0f);
    g.Draw(dc, bar, -30, 500);
    ASSERT_FALSE(dc.fills.empty());
    EXPECT_EQ(dc.fills.front().first.left, 0);
    EXPECT_EQ(dc.fills.back().first.right, 200);
    for (size_t i = 1; i < dc.fills.size(); ++i)
        EXPECT_EQ(dc.fills[i].first.left, dc.fills[i - 1].first.right);

    // No colours, or an empty window: nothing, whatever the depth.
    for (int bits : {4, 32}) {
        dc = Recorder();
        dc.bits = bits;
        TestGradient().Draw(dc, bar);
        g.Draw(dc, bar, 70, 70);
        EXPECT_TRUE(dc.fills.empty()) << bits;
    }
}

TEST(GradientDraw, TheProgressBarsFilledPart) {
    struct Case {
        int pos, lower, upper, end;
    };
    const Case cases[] = {
        {0, 0, 100, 10},
        {100, 0, 100, 210},
        {33, 0, 100, 76},
        {-1, 0, 100, 10},
        {500, 0, 100, 210},
        {5, 5, 5, 10},
        {7, 5, 5, 10},
        {3, 10, 0, 150},
        {0, -2000000000, 2000000000, 110},  // no overflow of the products
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressFilledEnd(10, 200, c.pos, c.lower, c.upper), c.end)
            << c.pos << " in " << c.lower << ".." << c.upper;
}

}  // namespace
}  // namespace QorControls
