// The child frame's size limits from the free area, the view's wishes and
// the frame's state.
#include "base/frame_limits.h"

#include <gtest/gtest.h>

namespace {

// A view that answers fixed wishes.
class WishingView final : public IViewMinMax {
  public:
    // A size of -1 means no wish for that side; a non-zero answer makes the calculation leave the
    // view's sizes aside.
    WishingView(WinPoint max, WinPoint min_track, WinPoint max_track, int answer = 0)
        : max_(max), min_track_(min_track), max_track_(max_track), answer_(answer) {}
    int OnGetMinMaxInfo(MinMaxInfo& info) override {
        // The caller must hand over -1 in all three sizes, so that a field the view leaves alone
        // reads as no wish.
        EXPECT_EQ(info.ptMaxSize, (WinPoint{-1, -1}));
        EXPECT_EQ(info.ptMinTrackSize, (WinPoint{-1, -1}));
        EXPECT_EQ(info.ptMaxTrackSize, (WinPoint{-1, -1}));
        info.ptMaxSize = max_;
        info.ptMinTrackSize = min_track_;
        info.ptMaxTrackSize = max_track_;
        return answer_;
    }

  private:
    WinPoint max_, min_track_, max_track_;
    int answer_;
};

// The free area, scroll bars and border are the same in each case, so a different result comes
// from the window size, the minimized flag or the view.
FrameLimitInputs Inputs(WinPoint window, bool minimized = false) {
    FrameLimitInputs in;
    in.freeArea = {0, 0, 1000, 700};
    in.minTrackSize = {112, 27};
    in.minWindowSize = {100, 20};
    in.minimizedSize = {160, 25};
    in.vScrollWidth = 17;
    in.hScrollHeight = 16;
    in.border = {8, 30};
    in.minimized = minimized;
    in.windowSize = window;
    return in;
}

TEST(FrameLimitsTest, FollowTheFreeAreaTheViewAndTheFramesState) {
    const WinPoint none{-1, -1};
    WishingView silent(none, none, none);
    WishingView sized({400, 300}, {200, 100}, {600, 500});
    WishingView half({-1, 300}, {-1, 50}, none);
    WishingView huge({5000, 5000}, none, {5000, 5000});
    // The same wishes as sized but with the answer 1, so the answer alone makes the difference.
    WishingView stops({400, 300}, {200, 100}, {600, 500}, 1);
    struct Case {
        const char* what;
        // Kept apart from the pointer: false with null is no active view, while true with null is
        // a view without wishes, which still gets room for scroll bars.
        bool has_view;
        IViewMinMax* view;
        FrameLimitInputs in;
        WinPoint max, min_track, max_track;
    };
    // The numbers come from Inputs. Room for scroll bars makes 1000 x 700 into 1017 x 716. A wish
    // of 400 x 300 gains the border 8 x 30 and then 17 x 16, giving 425 x 346; the smallest size
    // gains the border alone, 200 x 100 becoming 208 x 130. A wish of 5000 is cut to the free area
    // before 17 and 16 are added. A window of 150 x 25 is within the minimized 160 x 25 and so
    // gets no addition.
    const Case cases[] = {
        {"no active view: the free area",
         false,
         nullptr,
         Inputs({300, 200}),
         {1000, 700},
         {112, 27},
         {1000, 700}},
        {"a view answering nothing: room for scroll bars",
         true,
         nullptr,
         Inputs({300, 200}),
         {1017, 716},
         {112, 27},
         {1017, 716}},
        {"all -1 is the same",
         true,
         &silent,
         Inputs({300, 200}),
         {1017, 716},
         {112, 27},
         {1017, 716}},
        {"a frame as large as the free area gets no more",
         true,
         &silent,
         Inputs({1000, 700}),
         {1000, 700},
         {112, 27},
         {1000, 700}},
        {"a minimized frame gets no more",
         true,
         &silent,
         Inputs({160, 25}, true),
         {1000, 700},
         {112, 27},
         {1000, 700}},
        {"a frame of the minimized size gets no more",
         true,
         &silent,
         Inputs({150, 25}),
         {1000, 700},
         {112, 27},
         {1000, 700}},
        {"the view's sizes plus the border",
         true,
         &sized,
         Inputs({300, 200}),
         {408 + 17, 330 + 16},
         {208, 130},
         {608 + 17, 530 + 16}},
        {"a single -1 is the free area or the minimum window",
         true,
         &half,
         Inputs({300, 200}),
         {1000 + 17, 330 + 16},
         {112, 80},
         {1017, 716}},
        {"a view cannot widen the free area",
         true,
         &huge,
         Inputs({300, 200}),
         {1017, 716},
         {112, 27},
         {1017, 716}},
        {"a view answering non-zero keeps the free area",
         true,
         &stops,
         Inputs({300, 200}),
         {1000, 700},
         {112, 27},
         {1000, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MinMaxInfo info = CalcChildFrameMinMax(c.in, c.has_view, c.view);
        EXPECT_EQ(info.ptMaxSize, c.max);
        // The position stays at the corner even where the largest size exceeds the free area.
        EXPECT_EQ(info.ptMaxPosition, (WinPoint{0, 0}));
        EXPECT_EQ(info.ptMinTrackSize, c.min_track);
        EXPECT_EQ(info.ptMaxTrackSize, c.max_track);
    }
}

}  // namespace
