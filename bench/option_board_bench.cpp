// bench_option_board: the option board as the options terminal shows it -
// 2,000 options in 40 series of 25 strikes, every series unfolded (1,040
// rows), the default columns, a 1600 x 1000 viewport - refreshed after the
// stand-in feed changed 1,250 market-data records (5,000 records a second
// at the board's 250 ms tick). Measured per refresh: the process's CPU for
// the tick and the paint it causes, and the worst wall time.
//
// The peer is a QTableView over a QStandardItemModel holding the same rows
// and columns as texts (header rows spanning the row), which after each
// feed round sets every cell of the changed options (formatted by the same
// rules), then paints. Both run in one program; the ratio is printed at the
// end.
//
// Runs offscreen unless a display is set (then on it: xvfb-run -a ...).
// Run pinned (taskset) and repeated (--benchmark_repetitions); never a
// test.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/color_table.h"
#include "base/res_string.h"
#include "bench_gui_main.h"
#include "board/board_stand_in.h"
#include "board/opt_pane_view.h"
#include "zezize_ru.h"

namespace {

namespace vb = vireza::board;
using boardtest::StandInStores;

// Two benchmarks start from equal stores built by MakeStores and draw the same changes from Feed,
// which edits the records in place before the clock starts. MeasureRound then times one refresh
// together with the paint it queues and gathers the samples in a Round. Report reduces the Round
// to a mean and appends it to g_cpu_ms, which PrintSummary reads to compare the two sides. The
// comparison holds only while both sides use the same seed, the same stores and the same number of
// iterations.
constexpr int kSeries = 40;
constexpr int kStrikes = 25;
constexpr int kOptions = kSeries * kStrikes * 2;
constexpr int kChangedPerRefresh = 1250;  // 5,000 a second, a tick every 250 ms
constexpr QSize kViewport(1600, 1000);
constexpr double kRefreshPeriodMs = 250;

// CPU time summed over the threads of the process, in nanoseconds. The absolute value means
// little; MeasureRound uses the difference of two calls, which can exceed the wall time when
// several threads work.
int64_t ProcessCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The stores: series S00..S39 on their own futures, strikes 1000 apart,
// a call and a put at each; market data for every option.
std::shared_ptr<StandInStores> MakeStores() {
    auto stores = std::make_shared<StandInStores>();
    // Ids run without gaps from 1 to kOptions, and Feed relies on this when it draws an id. The id
    // is 1 + 50 * s + 2 * k + put, so the first call of series 1 has id 51.
    int32_t id = 1;
    for (int s = 0; s < kSeries; ++s) {
        char name[8];
        std::snprintf(name, sizeof name, "S%02d", s);
        const int32_t fut = 10000 + s;
        auto* future = new FutSessContentsRecord(nullptr);
        future->roundto = 0;
        stores->futures[fut] = ext::ref_ptr<FutSessContentsRecord>(future);
        auto* common = new CommonRecord(nullptr);
        common->best_sell = 100000 + 10;
        common->best_buy = 100000 - 10;
        common->price = 100000;
        stores->fut_common[fut] = ext::ref_ptr<CommonRecord>(common);
        stores->central[fut] = 100000;
        for (int k = 0; k < kStrikes; ++k)
            for (int8_t put = 0; put < 2; ++put) {
                // Strikes run from 88000 (k = 0) to 112000 (k = 24); k = 12 gives 100000, the
                // futures price set above, so the middle strike is at the money.
                stores->Put(id, name, 88000 + 1000.0 * k, put, 0x40, fut).roundto = 0;
                OptCommonRecord& r = stores->Common(id);
                r.best_sell = 2000 + k;
                r.best_buy = 1900 + k;
                r.price = 1950 + k;
                auto* volat = new VolatRecord();
                volat->volat = 0.25;
                volat->theor_price = 1955;
                stores->volat[id] = ext::ref_ptr<VolatRecord>(volat);
                ++id;
            }
    }
    return stores;
}

// One feed round: kChangedPerRefresh options' market data change, their
// times set.
std::vector<int32_t> Feed(StandInStores& stores, std::mt19937& random, int64_t now) {
    // The ids in the order drawn. Draws are independent, so an id can occur twice: its steps then
    // add up, and the peer sets its cells twice.
    std::vector<int32_t> changed;
    changed.reserve(kChangedPerRefresh);
    for (int i = 0; i < kChangedPerRefresh; ++i) {
        // Three draws per record in a fixed order: id, price step, amount. Adding or reordering a
        // draw changes the whole sequence that follows, though equally for both benchmarks.
        const int32_t id = 1 + static_cast<int32_t>(random() % kOptions);
        OptCommonRecord& r = *stores.opt_common[id];
        // The step is -1, 0 or 1. Adding it to both quotes and the price alike keeps the spread at
        // the 100 set by MakeStores.
        const double step = static_cast<double>(random() % 3) - 1.0;
        r.best_sell += step;
        r.best_buy += step;
        r.price += step;
        r.amount = static_cast<int32_t>(random() % 50);
        r.mod_time = now;
        r.deal_time = now;
        changed.push_back(id);
    }
    return changed;
}

// Counts paint events of one widget through an event filter. Give it the viewport of an item view,
// since that is where the view paints its cells.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count() const { return count_; }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count_;
        // False lets the event go on to the widget; true would swallow it and nothing would be
        // painted.
        return false;
    }

  private:
    int count_ = 0;
};

// Shows the window and brings the view's viewport, not the window, to kViewport, so that both
// sides paint the same area. Returns false if the window is not exposed within 10 seconds or the
// size is not reached; the callers then skip the benchmark.
bool ShowSized(QWidget* window, QAbstractItemView* view) {
    window->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // windowHandle() is null until the native window exists, so it is tested before isExposed().
    while (!(window->windowHandle() && window->windowHandle()->isExposed())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (int i = 0; i < 5 && view->viewport()->size() != kViewport; ++i) {
        // The new window size is the wanted viewport plus what surrounds it now: a window 1000
        // wide with a viewport of 980 is resized to 1620. A resize can make scroll bars come or go
        // and so change that surplus, hence up to five tries.
        window->resize(kViewport.width() + window->width() - view->viewport()->width(),
                       kViewport.height() + window->height() - view->viewport()->height());
        for (int k = 0; k < 20; ++k) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    return view->viewport()->size() == kViewport;
}

// Mean CPU milliseconds per refresh, one value for each Report call, under "ours" or "peer". It
// outlives the benchmarks so that repetitions collect here for the medians.
std::map<std::string, std::vector<double>> g_cpu_ms;

// The samples of one benchmark run: CPU per refresh, the longest wall time, and how many refreshes
// led to at least one paint.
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
    // Delivers what work() posted, so that the repaint it asked for falls inside the measured span
    // instead of the next round.
    QCoreApplication::sendPostedEvents();
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    round.cpu_ms.push_back(static_cast<double>(ProcessCpuNs() - cpu0) / 1e6);
    round.worst_wall_ms = std::max(round.worst_wall_ms, wall_ms);
    // A round counts once however many paints it caused, so painted_rounds equal to the iteration
    // count shows that no refresh went without painting.
    if (paints.Count() > before) ++round.painted;
}

void Report(benchmark::State& state, const Round& round, const std::string& name) {
    double total = 0;
    for (double ms : round.cpu_ms) total += ms;
    const double cpu = round.cpu_ms.empty() ? 0 : total / static_cast<double>(round.cpu_ms.size());
    state.counters["cpu_ms_per_refresh"] = cpu;
    // The share of one core at the board's tick: 25 ms per refresh is 25 / 250 * 100 = 10 percent.
    state.counters["cpu_pct_at_250ms"] = cpu / kRefreshPeriodMs * 100;
    state.counters["worst_wall_ms"] = round.worst_wall_ms;
    state.counters["painted_rounds"] = round.painted;
    g_cpu_ms[name].push_back(cpu);
}

void BM_OptionBoard(benchmark::State& state) {
    SetResourceModule(&ZezizeRussianTable);
    g_ColorTable = CColorTable(OptionColorTableLayout());
    auto stores = MakeStores();
    int64_t now = 1000000;
    COptPaneView::Options options;
    options.re_ask_period = 3600 * 1000;  // the bench ticks by hand
    // Captured by reference, so the view sees each ++now of the loop. now is declared before view
    // and therefore outlives it.
    options.now = [&now] { return now; };
    COptPaneView view(stores, nullptr, options);
    view.OnInitialUpdate();
    if (!ShowSized(&view, view.List())) {
        state.SkipWithError("the board was not shown at its size");
        return;
    }
    const PaintCounter paints(view.List()->viewport());
    std::mt19937 random(1);
    Round round;
    for (auto _ : state) {
        ++now;
        // Outside the timed span: changing the stores is the feed's work, not the board's.
        Feed(*stores, random, now);
        const auto start = std::chrono::steady_clock::now();
        MeasureRound(round, paints, [&] { view.OnUpdate(); });
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, round, "ours");
    state.counters["rows"] = view.ItemCount();
}
// The iteration count is fixed so that both sides go through the same 100 feed rounds; manual time
// makes the reported time leave out Feed.
BENCHMARK(BM_OptionBoard)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StandardItemBoard(benchmark::State& state) {
    SetResourceModule(&ZezizeRussianTable);
    auto stores = MakeStores();
    // The rows and texts by the board's own rules; the model holds them all.
    vb::COptionBoard board(stores.get());
    // The board serves here as a source of rows and texts. It is not refreshed again after this,
    // so the row numbers kept in row_of stay valid through the rounds.
    board.RebuildBoard({});
    const int rows = board.Refresh({});
    const vb::TextOptions text_options;
    QStandardItemModel model(rows, vb::kColumnCount);
    std::map<int32_t, int> row_of;  // option -> its row
    for (int r = 0; r < rows; ++r) {
        const vb::BoardRow row = board.GetRow(r);
        if (row.IsHeader()) {
            // A header row gets an item in column 0 alone. The update loop calls model.item()
            // without a null check, which works because row_of holds strike rows only.
            model.setItem(r, 0,
                          new QStandardItem(QString::fromStdString(board.HeaderText(row, false))));
            continue;
        }
        // The put and the call of a strike share a row, so both ids lead to it.
        row_of[row.put] = r;
        row_of[row.call] = r;
        for (int c = 0; c < vb::kColumnCount; ++c)
            model.setItem(
                r, c,
                new QStandardItem(QString::fromStdString(board.CellText(row, c, text_options))));
    }
    for (int c = 0; c < vb::kColumnCount; ++c)
        model.setHeaderData(c, Qt::Horizontal,
                            QString::fromStdString(LoadResString(static_cast<uint32_t>(
                                vb::Columns()[static_cast<size_t>(c)].title_id))));
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setWordWrap(false);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows of 19 pixels: about 52 of them fit in the 1000-pixel viewport.
    view.verticalHeader()->setDefaultSectionSize(19);
    for (int c = 0; c < vb::kColumnCount; ++c)
        view.setColumnHidden(c, !vb::Columns()[static_cast<size_t>(c)].shown);
    for (int r = 0; r < rows; ++r)
        if (board.GetRow(r).IsHeader()) view.setSpan(r, 0, 1, vb::kColumnCount);
    if (!ShowSized(&view, &view)) {
        state.SkipWithError("the view was not shown at its size");
        return;
    }
    const PaintCounter paints(view.viewport());
    std::mt19937 random(1);
    int64_t now = 1000000;
    Round round;
    for (auto _ : state) {
        ++now;
        const std::vector<int32_t> changed = Feed(*stores, random, now);
        const auto start = std::chrono::steady_clock::now();
        MeasureRound(round, paints, [&] {
            for (int32_t id : changed) {
                const int r = row_of[id];
                const vb::BoardRow row = board.GetRow(r);
                // The option's side and the synthetic prices that read it.
                const bool put = row.put == id;
                // A call owns the columns from 0 to the strike, a put those from the strike to the
                // last. The strike column is in both ranges. Hidden columns are set as well.
                const int first = put ? vb::kStrikeColumn : 0;
                const int last = put ? vb::kColumnCount - 1 : vb::kStrikeColumn;
                for (int c = first; c <= last; ++c)
                    model.item(r, c)->setText(
                        QString::fromStdString(board.CellText(row, c, text_options)));
            }
        });
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, round, "peer");
}
BENCHMARK(BM_StandardItemBoard)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintSummary() {
    const double ours = bench::Median(g_cpu_ms["ours"]);
    const double peer = bench::Median(g_cpu_ms["peer"]);
    // Nothing is printed unless both medians are above zero, which also keeps the ratio below from
    // dividing by zero.
    if (ours <= 0 || peer <= 0) return;
    std::printf(
        "\noption board, CPU per refresh (median of %zu runs): board %.2f ms, "
        "QStandardItemModel %.2f ms, ratio %.1f x (platform %s)\n",
        g_cpu_ms["ours"].size(), ours, peer, peer / ours,
        QGuiApplication::platformName().toUtf8().constData());
    // The first aim is a strict bound, the second includes its limit: 10 ms against 30 ms gives
    // 3.0 and is met.
    std::printf("aim: below 25 ms %s; at least 3 x below the peer %s\n",
                ours < 25 ? "met" : "NOT met", peer / ours >= 3 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunGuiBenchmarks(argc, argv, &PrintSummary);
}
