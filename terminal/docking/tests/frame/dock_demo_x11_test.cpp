// dock_demo as a user runs it, on the test's own X server (no window
// manager), driven only by real input (xdotool), its geometry dumps, its
// layout file and the screen: a floating pane dragged by its caption onto
// the right arm of the centre cross, and the auto-hide bars with a
// slide-out held half-way and one slid out by a real click.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "controls/core/sys_colors.h"
#include "controls/sys_color.h"
#include "docking/core/drag_geometry.h"
#include "docking/generic_pane.h"
#include "frame_testing.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"

namespace Docking::test {
namespace {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    QPoint Centre() const { return {x + w / 2, y + h / 2}; }
};

// One geometry dump of dock_demo.
struct Dump {
    Box center, area;
    std::map<std::string, std::string> side;                  // view key: top ... float
    std::map<std::string, int> pane;                          // view key: its pane's id
    std::map<std::string, Box> caption, bar, tab, slide_out;  // bars by side
    std::map<std::string, bool> sliding;
    // Per base dock, its children (depth 1): kind and id.
    std::map<int, std::vector<std::pair<std::string, int>>> dock;
};

Box ReadBox(std::istringstream& in) {
    Box b;
    in >> b.x >> b.y >> b.w >> b.h;
    return b;
}

// The complete dumps in dock_demo's output, in order.
std::vector<Dump> ParseDumps(const std::string& text) {
    std::vector<Dump> dumps;
    std::vector<bool> complete;
    int dock = -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word, key;
        in >> word;
        if (word == "frame") {
            dumps.emplace_back();
            complete.push_back(false);
            dock = -1;
        }
        if (dumps.empty()) continue;
        Dump& d = dumps.back();
        if (word == "center") {
            d.center = ReadBox(in);
        } else if (word == "area") {
            in >> key;
            d.area = ReadBox(in);
        } else if (word == "view") {
            std::string side;
            in >> key >> side;
            d.side[key] = side;
            for (std::string w; in >> w;)
                if (w == "pane") in >> d.pane[key];
        } else if (word == "caption" || word == "bar" || word == "tab" || word == "slideout") {
            in >> key;
            const Box b = ReadBox(in);
            (word == "caption" ? d.caption
             : word == "bar"   ? d.bar
             : word == "tab"   ? d.tab
                               : d.slide_out)[key] = b;
            std::string mark;
            if (word == "slideout") d.sliding[key] = (in >> mark) && mark == "sliding";
        } else if (word == "dock") {
            in >> dock;
            d.dock[dock];
            complete.back() = dock == 3;
        } else if (dock >= 0 && line.rfind("    ", 0) == 0 && line[4] != ' ') {
            int id = 0;
            in >> id;
            d.dock[dock].emplace_back(word, id);
        }
    }
    // The last one may still be on its way.
    if (!dumps.empty() && !complete.back()) dumps.pop_back();
    return dumps;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

bool PointerTo(QPoint p) {
    return Xdo({"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())});
}

bool Near(QColor c, QRgb want, int by = 24) {
    return std::abs(c.red() - qRed(want)) <= by && std::abs(c.green() - qGreen(want)) <= by &&
           std::abs(c.blue() - qBlue(want)) <= by;
}

QColor ToColor(COLORREF c) {
    return QColor(QorControls::GetRValue(c), QorControls::GetGValue(c), QorControls::GetBValue(c));
}

// dock_demo on a scratch folder, its output in a file there.
class DemoRun {
  public:
    DemoRun(const zvtest::ScratchDir& dir, std::vector<std::string> options)
        : output_(dir.dir() / "demo.out"), folder_(dir.dir() / "d") {
        std::vector<std::string> argv{DOCK_DEMO, folder_.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        child_ = zvtest::ChildProcess::SpawnToFile(argv, output_.string());
    }
    bool Started() const { return bool(child_); }
    const std::filesystem::path& Folder() const { return folder_; }

    // Waits for dump number `n` (from 1); false when it did not come in time.
    bool WaitForDump(size_t n, Dump* dump) {
        std::vector<Dump> dumps;
        const bool came = zvtest::WaitUntil([&] {
            dumps = ParseDumps(ReadFile(output_));
            return dumps.size() >= n || child_.Wait(0) != zvtest::ChildProcess::kStillRunning;
        });
        if (!came || dumps.size() < n) {
            ADD_FAILURE() << "no dump " << n << " in:\n" << ReadFile(output_);
            return false;
        }
        *dump = dumps[n - 1];
        return true;
    }
    // Asks for a dump (SIGUSR1) until `done` holds for one.
    template <class Done>
    bool DumpUntil(Done&& done, Dump* dump) {
        zvtest::Deadline deadline;
        size_t n = ParseDumps(ReadFile(output_)).size();
        while (!deadline.Passed()) {
            ::kill(child_.pid(), SIGUSR1);
            if (!WaitForDump(++n, dump)) return false;
            if (done(*dump)) return true;
        }
        ADD_FAILURE() << "no dump as wanted in:\n" << ReadFile(output_);
        return false;
    }
    // Waits for it to end by itself: its exit code.
    int Finish() { return child_.Wait(zvtest::kWaitScaled); }
    // Ends it with SIGTERM: its exit code and its last dump.
    int End(Dump* dump) {
        const size_t n = ParseDumps(ReadFile(output_)).size();
        ::kill(child_.pid(), SIGTERM);
        const int rc = child_.Wait(zvtest::kWaitScaled);
        if (!WaitForDump(n + 1, dump)) return -1;
        return rc;
    }

  private:
    std::filesystem::path output_, folder_;
    zvtest::ChildProcess child_;
};

class DockDemoX11Test : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(zvtest::gui::OnX11()); }
    zvtest::ScratchDir dir_;
};

TEST_F(DockDemoX11Test, AFloatingPaneDroppedOnTheCentreCrossRightArmDocksAtTheInnerEdge) {
    DemoRun demo(dir_, {"--show"});
    ASSERT_TRUE(demo.Started());
    Dump start;
    ASSERT_TRUE(demo.WaitForDump(1, &start));
    const std::string dragged = "IndexVqnViewKey", docked = "DealFormViewKey";
    ASSERT_EQ(start.side[dragged], "float");
    ASSERT_EQ(start.side[docked], "right");
    ASSERT_EQ(start.dock[3].size(), 2u);  // slider, the docked view

    auto rect = [](const Box& b) { return Rect{b.x, b.y, b.x + b.w, b.y + b.h}; };
    const Rect cross = PlaceMarkers(rect(start.center), kMarkerCross),
               left = PlaceMarkers(rect(start.area), kMarkerLeft);
    const QPoint box(cross.left, cross.top);
    const QPoint arm = box + QPoint(67, 40), hot = box + QPoint(76, 40);
    // In the left edge marker's box, outside its shape.
    const QPoint outside(left.left + 5, left.top + 5);
    const QImage before = Screen();

    // Pressed on the caption and moved: the markers come up.
    const Box caption = start.caption[dragged];
    const QPoint from = caption.Centre() - QPoint(30, 0);
    ASSERT_TRUE(PointerTo(from));
    ASSERT_TRUE(Xdo({"mousedown", "1"}));
    ASSERT_TRUE(PointerTo(from + QPoint(10, 10)));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Screen().pixel(arm) != before.pixel(arm); }));
    EXPECT_FALSE(zvtest::gui::SaveScreenShot("dock_demo_drag_markers").empty());

    // Over the right arm: the arm turns hot (its face's dark end 0xFE9451)
    // and the preview shows on the centre's right side, opaque without a
    // compositing manager.
    ASSERT_TRUE(PointerTo(arm - QPoint(20, 20)));
    ASSERT_TRUE(PointerTo(arm));
    const QPoint preview(start.center.x + start.center.w - 5, start.center.Centre().y());
    const QColor caption_colour = ToColor(QorControls::SysColor(QorControls::COLOR_ACTIVECAPTION));
    QImage during;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        during = Screen();
        return Near(during.pixelColor(hot), 0xFE9451) &&
               during.pixelColor(preview) == caption_colour;
    })) << during.pixelColor(hot).name().toStdString()
        << " " << during.pixelColor(preview).name().toStdString();
    EXPECT_FALSE(zvtest::gui::SaveScreenShot("dock_demo_drag_right_arm").empty());
    // Outside a marker's shape, inside its box: the window beneath.
    EXPECT_EQ(during.pixelColor(outside), before.pixelColor(outside));
    ASSERT_TRUE(Xdo({"mouseup", "1"}));

    Dump dropped;
    ASSERT_TRUE(demo.DumpUntil(
        [&](const Dump& d) {
            const auto side = d.side.find(dragged);
            return side != d.side.end() && side->second != "float";
        },
        &dropped));
    Dump end;
    ASSERT_EQ(demo.End(&end), 0);
    // Child 1 of the right dock, after its new slider, the docked view
    // behind another slider.
    EXPECT_EQ(end.side[dragged], "right");
    const auto& children = end.dock[3];
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0].first, "slider");
    EXPECT_EQ(children[1].second, end.pane[dragged]);
    EXPECT_EQ(children[2].first, "slider");
    EXPECT_EQ(children[3].second, end.pane[docked]);
    EXPECT_TRUE(std::filesystem::exists(demo.Folder() / "ini/Zezize.ap"));
}

TEST_F(DockDemoX11Test, BarsOnEverySideWithTheLeftSlideOutHalfWayOut) {
    const std::string shot = zvtest::gui::ShotPath("dock_demo_autohide_bars");
    std::filesystem::remove(shot);
    DemoRun demo(dir_, {"--autohide", "--shot", shot});
    ASSERT_TRUE(demo.Started());
    Dump d;
    ASSERT_TRUE(demo.WaitForDump(1, &d));
    ASSERT_EQ(demo.Finish(), 0);
    QImage screen;
    ASSERT_TRUE(screen.load(QString::fromStdString(shot)));

    // A tab on every side; the left one's pane half-way out of its bar.
    for (const char* key : {"OwnDealsViewKey", "MoneyViewKey", "PosViewKey", "DealFormViewKey"})
        ASSERT_EQ(d.tab.count(key), 1u) << key;
    ASSERT_EQ(d.slide_out.count("PosViewKey"), 1u);
    const Box so = d.slide_out["PosViewKey"], bar = d.bar["left"], left = d.tab["PosViewKey"];
    EXPECT_TRUE(d.sliding["PosViewKey"]);
    EXPECT_EQ(so.x, bar.x + bar.w);
    EXPECT_GT(so.w, 0);

    const PaneLook look = CurrentPaneLook();
    const QColor face = ToColor(look.pane_face), hot = ToColor(look.hot),
                 light = ToColor(QorControls::SysColor(QorControls::COLOR_BTNHIGHLIGHT));
    auto at = [&](int x, int y) { return screen.pixelColor(x, y); };
    struct End {
        const char* key;
        QPoint a, b;  // the gradient's ends, from the tab's top left
        QColor at_a, at_b;
    };
    const Box top = d.tab["OwnDealsViewKey"], bottom = d.tab["MoneyViewKey"],
              right = d.tab["DealFormViewKey"];
    const End ends[] = {
        // Level titles: from the face at the frame's edge to the highlight.
        {"OwnDealsViewKey", {2, 0}, {2, top.h - 1}, face, light},
        {"MoneyViewKey", {2, bottom.h - 1}, {2, 1}, face, light},
        // Upright titles; the shown one's tab turned towards its slide-out
        // in the hot colour.
        {"PosViewKey", {1, 3}, {left.w - 1, 3}, light, hot},
        {"DealFormViewKey", {right.w - 1, 3}, {1, 3}, face, light},
    };
    for (const End& e : ends) {
        const Box t = d.tab[e.key];
        EXPECT_EQ(at(t.x + e.a.x(), t.y + e.a.y()), e.at_a) << e.key;
        EXPECT_EQ(at(t.x + e.b.x(), t.y + e.b.y()), e.at_b) << e.key;
    }
}

TEST_F(DockDemoX11Test, ARealClickOnABarTabSlidesItsPaneOut) {
    DemoRun demo(dir_, {"--autohide", "--show"});
    ASSERT_TRUE(demo.Started());
    Dump start;
    ASSERT_TRUE(demo.WaitForDump(1, &start));
    const std::string key = "DealFormViewKey";
    ASSERT_EQ(start.tab.count(key), 1u);
    EXPECT_TRUE(start.slide_out.empty());
    const Box tab = start.tab[key];
    ASSERT_TRUE(PointerTo(tab.Centre()));
    ASSERT_TRUE(Xdo({"click", "1"}));

    Dump out;
    ASSERT_TRUE(demo.DumpUntil(
        [&](const Dump& d) { return d.slide_out.count(key) && !d.sliding.at(key); }, &out));
    // Out in full beside the right bar, the view's colour on the screen.
    const Box so = out.slide_out[key];
    EXPECT_EQ(so.x + so.w, out.bar["right"].x);
    EXPECT_GT(so.w, 20);
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        return Near(Screen().pixelColor(so.Centre()), 0xFFE8F0, 0);
    })) << Screen().pixelColor(so.Centre()).name().toStdString();
    Dump end;
    EXPECT_EQ(demo.End(&end), 0);
}

}  // namespace
}  // namespace Docking::test
