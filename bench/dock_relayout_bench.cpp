// bench_dock_relayout: the docking frame relaid out and painted as the main
// window is resized: a 1600 x 1000 frame with 24 stand-in panes, six on
// each side (two lines of three), resized by one pixel 200 times. Measured
// per resize: the process's CPU for the layout and the paint, and the worst
// wall time.
//
// The peer is the same views in nested QSplitters of the same shape (each
// side two splitters of three, the sides around an MDI area), resized
// the same way. Both run in one program and the ratio is printed at the
// end; the aim is at most 1.5 times the peer.
//
// Both run on a heap that keeps what it grew to, after a few unmeasured
// resizes. Each resize makes the window a new backing store (6 MB); with
// the allocator's default policy the heap settles only after some hundreds
// of resizes, handing pages back and faulting them in again until then,
// and the figures of whichever benchmark runs first carry that kernel time
// (tens to hundreds of faults per resize against a steady 8). The faults
// per resize are printed with the figures.
//
// Runs offscreen unless a display is set. Run pinned (taskset) and
// repeated (--benchmark_repetitions); never a test.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QPainter>
#include <QSplitter>
#include <QStyleFactory>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_gui_main.h"
#include "controls/sys_color.h"
#include "docking/core/frame_layout.h"
#include "docking/core/virtual_pane.h"
#include "docking/dock_view.h"
#include "docking/mdi_dock_frame.h"

namespace {

using Docking::CMDIDockFrame;
using Docking::Rect;

constexpr QSize kFrameSize(1600, 1000);
constexpr int kResizes = 200;
constexpr int kWarmUpResizes = 20;

int64_t ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

class StandInView : public Docking::CDockView {
  public:
    explicit StandInView(int n) : n_(n) {
        SetCaption("View " + std::to_string(n));
        setAttribute(Qt::WA_OpaquePaintEvent);  // it paints every pixel
    }
    const char* ClassName() const override { return "CBenchView"; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsv((n_ * 15) % 360, 30, 250));
        p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("View %1").arg(n_));
    }

  private:
    int n_;
};

class BenchFrame : public CMDIDockFrame {
  public:
    using CMDIDockFrame::CMDIDockFrame;
    void OpenDeskViews() override {}
};

bool WaitExposed(QWidget* w) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(w->windowHandle() && w->windowHandle()->isExposed())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Page faults so far: touching fresh pages (a resized backing store, a
// buffer the heap had handed back) is kernel time in the CPU figures.
int64_t MinorFaults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

std::map<std::string, std::vector<double>> g_cpu_ms;

// Resizes the window by one pixel back and forth, each time laid out and
// painted at once; a few rounds unmeasured first, for caches and the heap.
template <typename Resize>
void Run(benchmark::State& state, QWidget* window, const std::string& name, Resize&& resize) {
    std::vector<double> cpu;
    double worst = 0;
    int i = 0;
    auto step = [&] {
        resize(kFrameSize + QSize(i++ % 2 ? 0 : 1, 0));
        QCoreApplication::sendPostedEvents();
        window->repaint();
    };
    for (int k = 0; k < kWarmUpResizes; ++k) step();
    const int64_t faults0 = MinorFaults();
    for (auto _ : state) {
        const int64_t cpu0 = ProcessCpuNs();
        const auto wall0 = std::chrono::steady_clock::now();
        step();
        const auto wall = std::chrono::steady_clock::now() - wall0;
        cpu.push_back(static_cast<double>(ProcessCpuNs() - cpu0) / 1e6);
        const double wall_ms = std::chrono::duration<double, std::milli>(wall).count();
        worst = std::max(worst, wall_ms);
        state.SetIterationTime(std::chrono::duration<double>(wall).count());
    }
    double total = 0;
    for (double ms : cpu) total += ms;
    const double mean = cpu.empty() ? 0 : total / static_cast<double>(cpu.size());
    state.counters["cpu_ms_per_resize"] = mean;
    state.counters["worst_wall_ms"] = worst;
    state.counters["faults_per_resize"] =
        static_cast<double>(MinorFaults() - faults0) / std::max<double>(1, cpu.size());
    g_cpu_ms[name].push_back(mean);
}

void BM_DockFrame(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "bench_dock_relayout";
    std::filesystem::create_directories(dir);
    BenchFrame frame((dir / "Zezize.ap").string());
    frame.resize(kFrameSize);
    if (!frame.Create()) {
        state.SkipWithError("the frame was not made");
        return;
    }
    frame.show();
    if (!WaitExposed(&frame)) {
        state.SkipWithError("the frame was not shown");
        return;
    }
    // Each side: three views in a line, then three more in a second line
    // nearer the centre.
    const int sides[] = {Docking::kSideTop, Docking::kSideBottom, Docking::kSideLeft,
                         Docking::kSideRight};
    int n = 0;
    frame.EnableLayout(false);
    for (int side : sides) {
        const bool columns = side == Docking::kSideLeft || side == Docking::kSideRight;
        const int along = columns ? Docking::kSideBottom : Docking::kSideRight;
        for (int line = 0; line < 2; ++line) {
            std::string previous;
            for (int k = 0; k < 3; ++k) {
                const std::string key = "v" + std::to_string(++n);
                frame.AddView(key, new StandInView(n), key, {0, 0, 180, 120});
                Docking::CVirtualPane* root =
                    Docking::CVirtualPane::FindFloatingRoot(frame.FindPane(key)->Leaf());
                if (k == 0)
                    frame.DockToTarget(root, nullptr,
                                       Docking::kZoneCenterSide | (line ? 0x4000 : 0) | side,
                                       {180, 120});
                else
                    frame.DockToTarget(root, frame.FindPane(previous), along, {180, 120});
                previous = key;
            }
        }
    }
    frame.EnableLayout(true);
    QCoreApplication::processEvents();
    Run(state, &frame, "ours", [&](QSize s) { frame.resize(s); });
    state.counters["panes"] = n;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DockFrame)->Iterations(kResizes)->UseManualTime()->Unit(benchmark::kMillisecond);

// A splitter of two lines of three views.
QSplitter* SideSplitter(Qt::Orientation lines, int& n) {
    auto* side = new QSplitter(lines == Qt::Horizontal ? Qt::Horizontal : Qt::Vertical);
    for (int line = 0; line < 2; ++line) {
        auto* inner = new QSplitter(lines == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal);
        for (int k = 0; k < 3; ++k) inner->addWidget(new StandInView(++n));
        side->addWidget(inner);
    }
    return side;
}

void BM_NestedSplitters(benchmark::State& state) {
    QMainWindow window;
    int n = 0;
    auto* rows = new QSplitter(Qt::Vertical);
    QSplitter* top = SideSplitter(Qt::Vertical, n);
    auto* middle = new QSplitter(Qt::Horizontal);
    QSplitter* left = SideSplitter(Qt::Horizontal, n);
    auto* center = new QMdiArea;  // the frame's centre holds one too
    QSplitter* right = SideSplitter(Qt::Horizontal, n);
    QSplitter* bottom = SideSplitter(Qt::Vertical, n);
    middle->addWidget(left);
    middle->addWidget(center);
    middle->addWidget(right);
    rows->addWidget(top);
    rows->addWidget(middle);
    rows->addWidget(bottom);
    rows->setSizes({240, 520, 240});
    middle->setSizes({368, 864, 368});
    window.setCentralWidget(rows);
    window.resize(kFrameSize);
    window.show();
    if (!WaitExposed(&window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    QCoreApplication::processEvents();
    Run(state, &window, "peer", [&](QSize s) { window.resize(s); });
    state.counters["panes"] = n;
}
BENCHMARK(BM_NestedSplitters)->Iterations(kResizes)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintSummary() {
    const double ours = bench::Median(g_cpu_ms["ours"]);
    const double peer = bench::Median(g_cpu_ms["peer"]);
    if (ours <= 0 || peer <= 0) return;
    std::printf(
        "\ndock relayout, CPU per resize (median of %zu runs): docking frame %.3f ms, "
        "nested QSplitters %.3f ms, ratio %.2f (platform %s)\n",
        g_cpu_ms["ours"].size(), ours, peer, ours / peer,
        QGuiApplication::platformName().toUtf8().constData());
    std::printf("aim: at most 1.5 times the peer %s\n", ours <= 1.5 * peer ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    // Blocks up to 32 MB from the heap, and no trimming below 256 MB free.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return bench::RunGuiBenchmarks(argc, argv, &PrintSummary);
}
