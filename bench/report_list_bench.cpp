// bench_report_list: the owner-data report list as the market windows use
// it - 10,000 rows of 15 columns from a store under a re-entrant lock, zebra
// rows and grid lines, a 1600 x 1000 viewport - refreshed after 1,000 rows
// of the store changed (the windows refresh every 250 ms). Measured per
// refresh: the process's CPU for the notification and the paint, the worst
// wall time, and how long CellText holds the store's lock (max, p99).
//
// The peer is Qt's own list of data it does not hold: a plain QTableView
// over a QAbstractTableModel that reads and formats only the cells the view
// asks for (the visible ones), told after each round that its data changed,
// then painted (alternating row colours and its grid, as ours). Both run in
// one program and the ratio is printed at the end.
//
// Runs offscreen unless a display is set (then on it: xvfb-run -a ...).
// Run pinned (taskset) and repeated (--benchmark_repetitions); never a
// test.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QAbstractTableModel>
#include <QStyleFactory>
#include <QTableView>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "controls/list_view_ctrl.h"
#include "bench_gui_main.h"
#include "controls/sys_color.h"
#include "testing/list_demo_store.h"

namespace {

using QorControls::CListViewCtrl;
using QorControls::testing::DemoOwner;
using QorControls::testing::DemoStore;
using QorControls::testing::FormatDemoCell;

constexpr int kRows = 10000;
constexpr int kColumns = DemoOwner::kColumns;
constexpr int kChangedRows = 1000;
constexpr int kRowHeight = 19;
constexpr int kColumnWidth = 1600 / kColumns;
constexpr QSize kViewport(1600, 1000);
constexpr double kRefreshPeriodMs = 250;

int64_t ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count() const { return count_; }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count_;
        return false;
    }

  private:
    int count_ = 0;
};

// Shows the view with its viewport at kViewport and lets it settle; false
// when the window is not shown within 10 s.
bool ShowSized(QAbstractItemView* view) {
    view->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(view->windowHandle() && view->windowHandle()->isExposed())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The header's height is known once laid out: resized until it fits.
    for (int i = 0; i < 5 && view->viewport()->size() != kViewport; ++i) {
        view->resize(kViewport.width() + view->width() - view->viewport()->width(),
                     kViewport.height() + view->height() - view->viewport()->height());
        for (int k = 0; k < 20; ++k) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    if (view->viewport()->size() == kViewport) return true;
    std::fprintf(stderr, "viewport %dx%d in a window of %dx%d\n", view->viewport()->width(),
                 view->viewport()->height(), view->width(), view->height());
    return false;
}

void ChangeRows(DemoStore& store, std::mt19937& random) {
    for (int i = 0; i < kChangedRows; ++i)
        store.Change(static_cast<int>(random() % static_cast<unsigned>(kRows)));
}

// CPU per refresh of each run, for the summary.
std::map<std::string, std::vector<double>> g_cpu_ms;

// One round's work, then the paint it caused (the posted update requests).
struct Round {
    std::vector<double> cpu_ms;
    double worst_wall_ms = 0;
    int painted = 0;
};

template <typename Work>
void MeasureRound(Round& round, const PaintCounter& paints, Work&& work) {
    const int before = paints.Count();
    const int64_t cpu0 = ProcessCpuNs();
    const auto wall0 = std::chrono::steady_clock::now();
    work();
    QCoreApplication::sendPostedEvents();
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    round.cpu_ms.push_back(static_cast<double>(ProcessCpuNs() - cpu0) / 1e6);
    round.worst_wall_ms = std::max(round.worst_wall_ms, wall_ms);
    if (paints.Count() > before) ++round.painted;
}

void Report(benchmark::State& state, const Round& round, const std::string& name) {
    double total = 0;
    for (double ms : round.cpu_ms) total += ms;
    const double cpu = round.cpu_ms.empty() ? 0 : total / static_cast<double>(round.cpu_ms.size());
    state.counters["cpu_ms_per_refresh"] = cpu;
    state.counters["cpu_pct_at_250ms"] = cpu / kRefreshPeriodMs * 100;
    state.counters["worst_wall_ms"] = round.worst_wall_ms;
    state.counters["painted_rounds"] = round.painted;
    g_cpu_ms[name].push_back(cpu);
}

void BM_OwnerDataList(benchmark::State& state) {
    DemoStore store;
    store.Append(kRows);
    DemoOwner owner(store);
    std::vector<int64_t> holds;
    CListViewCtrl list(&owner);
    for (int c = 0; c < kColumns; ++c)
        list.InsertColumn(c, QStringLiteral("Column %1").arg(c), QorControls::LVCFMT_LEFT,
                          kColumnWidth);
    list.SetRowHeight(kRowHeight);
    list.SetGridStyle(QorControls::LIST_GRID_HORZ | QorControls::LIST_GRID_VERT |
                      QorControls::LIST_ZEBRA_ROWS);
    list.Refresh();
    if (!ShowSized(&list)) {
        state.SkipWithError("the list was not shown at its size");
        return;
    }
    const PaintCounter paints(list.viewport());
    std::mt19937 random(1);
    owner.RecordHolds(&holds);
    Round round;
    for (auto _ : state) {
        ChangeRows(store, random);
        const auto start = std::chrono::steady_clock::now();
        MeasureRound(round, paints, [&] { list.Refresh(); });
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, round, "ours");
    std::sort(holds.begin(), holds.end());
    if (!holds.empty()) {
        state.counters["lock_hold_max_us"] = static_cast<double>(holds.back()) / 1e3;
        state.counters["lock_hold_p99_us"] =
            static_cast<double>(holds[holds.size() * 99 / 100]) / 1e3;
        state.counters["cells_read_per_refresh"] =
            static_cast<double>(holds.size()) / static_cast<double>(round.cpu_ms.size());
    }
}
BENCHMARK(BM_OwnerDataList)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peer's model: Qt's own way to show data it does not hold. The view
// asks only for the cells it paints; each is read from the store (one
// reference under the lock, as ours) and formatted when asked.
class StoreTableModel : public QAbstractTableModel {
  public:
    explicit StoreTableModel(const DemoStore& store) : store_(store) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : store_.Count();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const auto record = store_.At(index.row());
        return QString::fromStdString(FormatDemoCell(*record, index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
        return QStringLiteral("Column %1").arg(section);
    }
    // The store changed somewhere: every cell may be stale (the view
    // repaints what it shows, asking for those cells again).
    void Refresh() {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1), {Qt::DisplayRole});
    }

  private:
    const DemoStore& store_;
};

void BM_TableModelList(benchmark::State& state) {
    DemoStore store;
    store.Append(kRows);
    StoreTableModel model(store);
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setAlternatingRowColors(true);
    view.setShowGrid(true);
    view.setWordWrap(false);
    view.verticalHeader()->hide();
    view.verticalHeader()->setMinimumSectionSize(1);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(kRowHeight);
    view.horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    if (!ShowSized(&view)) {
        state.SkipWithError("the view was not shown at its size");
        return;
    }
    const PaintCounter paints(view.viewport());
    std::mt19937 random(1);
    Round round;
    for (auto _ : state) {
        ChangeRows(store, random);
        const auto start = std::chrono::steady_clock::now();
        MeasureRound(round, paints, [&] { model.Refresh(); });
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, round, "peer");
}
BENCHMARK(BM_TableModelList)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintSummary() {
    const double ours = bench::Median(g_cpu_ms["ours"]);
    const double peer = bench::Median(g_cpu_ms["peer"]);
    if (ours <= 0 || peer <= 0) return;
    std::printf(
        "\nreport list, CPU per refresh (median of %zu runs): owner data %.2f ms, "
        "QAbstractTableModel %.2f ms, ratio %.1f x (platform %s)\n",
        g_cpu_ms["ours"].size(), ours, peer, peer / ours,
        QGuiApplication::platformName().toUtf8().constData());
    std::printf("aim: below 25 ms (10%% of a core at 250 ms) %s; at least 3 x below the peer %s\n",
                ours < 25 ? "met" : "NOT met", peer / ours >= 3 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunGuiBenchmarks(argc, argv, &PrintSummary);
}
