// bench_instrument_windows: fifty instruments windows as a trader keeps
// them open - mode 1 (own orders beside the quotes), the strip and the
// buttons, the default size, all shown - over books of 50 levels a side.
// A feeder thread changes one level of every instrument's book 20 times a
// second (1,000 rows a second) through the book stream's row path (the
// replication client's callback, under the stream's lock); each instrument
// has 10 own orders in the own-orders store; the windows refresh every
// ReAskPeriod (250 ms). Measured over the run (--seconds=N, 60 by default,
// after a 2 s warm-up): the GUI thread's CPU per second and the feeder's
// (pthread_getcpuclockid), the delay from a change to the first paint of
// its window's quotes list (max and 99th percentile), then, in a phase of
// its own after the run, how long a cell request of the quotes lists holds
// the book lock (each visible cell asked once per period, timed inside
// the lock, max and 99th percentile).
//
// The baseline: 50 plain owner-data lists of the quotes list's geometry
// (size, columns, row height, grid) reading the same levels from a
// std::unordered_map under a re-entrant lock, changed by the same feeder
// and refreshed at the same period. The ratio of the GUI thread's CPU and
// the aims are printed at the end.
//
// Runs offscreen unless a display is set (then on it:
// xvfb-run -a -s "-screen 0 4800x1400x24" ...). Run pinned (taskset);
// never a test.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/aggr_stream.h"
#include "base/trade/trade_doc.h"
#include "bench_gui_main.h"
#include "controls/list_models.h"
#include "controls/list_view_ctrl.h"
#include "ext/schemes/aggr.h"
#include "ext/schemes/fut_sess_contents.h"
#include "ext/stream_locker.h"
#include "gui/my_form_view.h"
#include "order_fixture.h"
#include "testing/row_maker.h"
#include "zezize_ru.h"

namespace {

namespace qc = QorControls;
using AggrRow = ext::schemes::aggr::orders_aggr;
using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;

constexpr int kWindows = 50;
constexpr int kLevels = 50;            // a side
constexpr int kChangesPerSecond = 20;  // each book's
constexpr int kOwnOrders = 10;         // each instrument's
constexpr int kPeriodMs = 250;         // ReAskPeriod
constexpr int kWarmUpMs = 2000;
constexpr int kHoldRounds = 8;  // periods of the lock-hold phase
constexpr char kFirm[] = "FZ00";

int g_seconds = 60;  // --seconds=N

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t ThreadCpuNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

clockid_t ClockOf(pthread_t thread) {
    clockid_t clock{};
    pthread_getcpuclockid(thread, &clock);
    return clock;
}

// Runs the event loop for `ms` milliseconds (idle in between, as the
// application is).
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every window shown and exposed within 20 s.
bool AllExposed(const std::vector<QWidget*>& windows) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const bool all = std::all_of(windows.begin(), windows.end(), [](QWidget* w) {
            return w->windowHandle() && w->windowHandle()->isExposed();
        });
        if (all) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

double Percentile(std::vector<int64_t>& v, int pct) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[std::min(v.size() - 1, v.size() * pct / 100)]);
}

// The price of level `k` of a side: bids (dir 2) below 1000, offers
// (dir 1) from 1000.01 up.
double LevelPrice(int8_t dir, int k) {
    return dir == 2 ? 1000.0 - 0.01 * (k + 1) * 5 : 1000.0 + 0.01 * (k + 1) * 5;
}
int64_t LevelId(int32_t isin, int8_t dir, int k) {
    return int64_t{isin} * 1000 + dir * 100 + k;
}

// The change of a feeder's round: one level of each book gets a new volume.
struct Change {
    int32_t isin;
    int8_t dir;
    int level;
    int64_t volume;
};

// A thread that calls `apply` for one change of every book every 50 ms and
// marks each instrument's first change not yet painted.
class Feeder {
  public:
    template <class Apply>
    explicit Feeder(Apply apply) : m_stamps(kWindows) {
        for (auto& s : m_stamps) s = 0;
        m_thread = std::thread([this, apply] {
            std::mt19937 random(7);
            auto next = std::chrono::steady_clock::now();
            while (!m_stop) {
                next += std::chrono::milliseconds(1000 / kChangesPerSecond);
                for (int i = 0; i < kWindows; ++i) {
                    const Change c{i + 1, static_cast<int8_t>(random() % 2 + 1),
                                   static_cast<int>(random() % kLevels),
                                   static_cast<int64_t>(random() % 1000 + 1)};
                    apply(c);
                    int64_t none = 0;
                    m_stamps[static_cast<size_t>(i)].compare_exchange_strong(none, NowNs());
                    ++m_changes;
                }
                std::this_thread::sleep_until(next);
            }
        });
        m_clock = ClockOf(m_thread.native_handle());
    }
    ~Feeder() {
        m_stop = true;
        m_thread.join();
    }
    int64_t CpuNs() const { return ThreadCpuNs(m_clock); }
    int64_t Changes() const { return m_changes; }
    // The window of instrument `index` painted: the delay of its oldest
    // unpainted change (0 none).
    int64_t Painted(int index) {
        const int64_t stamp = m_stamps[static_cast<size_t>(index)].exchange(0);
        return stamp ? NowNs() - stamp : 0;
    }

  private:
    std::vector<std::atomic<int64_t>> m_stamps;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_changes{0};
    std::thread m_thread;
    clockid_t m_clock{};
};

// Records the change-to-paint delays of the lists it watches (index by
// the watched viewport) while `recording`.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(Feeder& feeder) : m_feeder(feeder) {}
    void Watch(QWidget* viewport, int index) {
        m_index[viewport] = index;
        viewport->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        const auto it = m_index.find(watched);
        if (it == m_index.end()) return false;
        ++paints;
        const int64_t delay = m_feeder.Painted(it->second);
        if (recording && delay > 0) delays.push_back(delay);
        return false;
    }

    bool recording = false;
    int64_t paints = 0;
    std::vector<int64_t> delays;

  private:
    Feeder& m_feeder;
    std::map<QObject*, int> m_index;
};

// The figures of one run.
struct Figures {
    double gui_ms_per_s = 0, feeder_ms_per_s = 0;
    double delay_p99_ms = 0, delay_max_ms = 0;
    double hold_p99_us = 0, hold_max_us = 0;
    double paints_per_s = 0, changes_per_s = 0;
    int64_t delays = 0, holds = 0;
};

// Warm-up, then the measured run: the GUI thread's and the feeder's CPU,
// the paint delays.
void Measure(Feeder& feeder, PaintWatch& watch, Figures& f) {
    RunFor(kWarmUpMs);
    const clockid_t gui = ClockOf(pthread_self());
    const int64_t gui0 = ThreadCpuNs(gui), feed0 = feeder.CpuNs(), wall0 = NowNs();
    const int64_t paints0 = watch.paints, changes0 = feeder.Changes();
    watch.recording = true;
    RunFor(g_seconds * 1000);
    watch.recording = false;
    const double seconds = static_cast<double>(NowNs() - wall0) / 1e9;
    f.gui_ms_per_s = static_cast<double>(ThreadCpuNs(gui) - gui0) / 1e6 / seconds;
    f.feeder_ms_per_s = static_cast<double>(feeder.CpuNs() - feed0) / 1e6 / seconds;
    f.paints_per_s = static_cast<double>(watch.paints - paints0) / seconds;
    f.changes_per_s = static_cast<double>(feeder.Changes() - changes0) / seconds;
    f.delays = static_cast<int64_t>(watch.delays.size());
    f.delay_p99_ms = Percentile(watch.delays, 99) / 1e6;
    f.delay_max_ms = watch.delays.empty() ? 0 : static_cast<double>(watch.delays.back()) / 1e6;
}

// Each visible cell of `lists` asked once per period for kHoldRounds
// periods, the lock taken around it by `locked` (re-entrant: the request
// takes it again at once), timed inside it.
template <class Locked>
void MeasureHolds(const std::vector<qc::CListViewCtrl*>& lists, Locked locked, Figures& f) {
    std::vector<int64_t> holds;
    for (int round = 0; round < kHoldRounds; ++round) {
        RunFor(kPeriodMs);
        for (qc::CListViewCtrl* list : lists) {
            auto* model = qobject_cast<qc::CListOwnerDataModel*>(list->model());
            if (!model) continue;
            const int first = std::max(list->rowAt(0), 0);
            int last = list->rowAt(list->viewport()->height() - 1);
            if (last < 0) last = model->rowCount() - 1;
            for (int row = first; row <= last; ++row)
                for (int column = 0; column < model->columnCount(); ++column)
                    locked([&] {
                        const int64_t t0 = NowNs();
                        const QString text = model->CellText(row, column);
                        holds.push_back(NowNs() - t0);
                        benchmark::DoNotOptimize(text);
                    });
        }
    }
    f.holds = static_cast<int64_t>(holds.size());
    f.hold_p99_us = Percentile(holds, 99) / 1e3;
    f.hold_max_us = holds.empty() ? 0 : static_cast<double>(holds.back()) / 1e3;
}

std::map<std::string, std::vector<Figures>> g_figures;

void Report(benchmark::State& state, const Figures& f, const std::string& name) {
    state.counters["gui_cpu_ms_per_s"] = f.gui_ms_per_s;
    state.counters["feeder_cpu_ms_per_s"] = f.feeder_ms_per_s;
    state.counters["paint_delay_p99_ms"] = f.delay_p99_ms;
    state.counters["paint_delay_max_ms"] = f.delay_max_ms;
    state.counters["lock_hold_p99_us"] = f.hold_p99_us;
    state.counters["lock_hold_max_us"] = f.hold_max_us;
    state.counters["paints_per_s"] = f.paints_per_s;
    state.counters["changes_per_s"] = f.changes_per_s;
    g_figures[name].push_back(f);
}

// The quotes list's geometry, as the instruments windows have it (for the
// baseline; these stand in when the windows did not run first).
struct ListGeometry {
    QSize size{446, 150};
    std::vector<int> widths{80, 80, 80};
    int row_height = 16;
    int grid_style = qc::LIST_GRID_HORZ | qc::LIST_GRID_VERT;
};
ListGeometry g_geometry;

QRect Place(int index, QSize size) {
    return {QPoint((index % 10) * size.width(), (index / 10) * size.height()), size};
}

// --- ours -------------------------------------------------------------------

struct Terminal {
    CTradeAppSettings settings;
    CMyFormContext context;
    std::unique_ptr<CTradeDoc> doc;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments;
    ext::ref_ptr<CZvAggrDataStream> books;
    CSharedCode firm{kFirm};
    ext::ref_ptr<ownorderstest::Store> orders;
    exttest::RowMaker<AggrRow> row{CreateAggrScheme};
    int64_t revision = 0;

    Terminal() {
        settings.firm_count = 1;
        settings.OptionIsinOrderSellBuy = 0;  // mode 1: own orders beside the quotes
        settings.re_ask_period = kPeriodMs;
        settings.isin_limit_orders_number = kLevels;
        settings.close_wait_ms = 200;
        MakeInstruments();
        MakeOrders();
        books = ext::ref_ptr<CZvAggrDataStream>(new CZvFutAggr50DataStream(nullptr));
        books->Create();
        for (int32_t isin = 1; isin <= kWindows; ++isin)
            for (int8_t dir : {int8_t{1}, int8_t{2}})
                for (int k = 0; k < kLevels; ++k) Apply({isin, dir, k, 10 + k});
        doc = std::make_unique<CTradeDoc>(settings);
        doc->AdoptAggrStream(books);
        context.settings = &settings;
        context.instruments = instruments;
        context.firm = [] { return std::string(kFirm); };
        context.order_book = [this] {
            return ext::CZvDSLockReader<CZvFutOrderBookDataStream>(orders);
        };
        SetMyFormContext(&context);
    }
    ~Terminal() {
        SetMyFormContext(nullptr);
        doc->AdoptAggrStream({});
        doc.reset();
    }

    // One row of the book through the stream's row path (the replication
    // client's callback, which takes the stream's lock).
    void Apply(const Change& c) {
        row.Set(AggrRow::replID, LevelId(c.isin, c.dir, c.level))
            .Set(AggrRow::replRev, ++revision)
            .Set(AggrRow::replAct, int64_t{0})
            .Set(AggrRow::isin_id, c.isin)
            .Set(AggrRow::price, LevelPrice(c.dir, c.level))
            .Set(AggrRow::volume, c.volume)
            .Set(AggrRow::dir, c.dir);
        ext::CZvDataStreamBase::DataStreamCallback(row.Record(), AggrRow::kIndex, nullptr,
                                                   books.get(), 0);
    }

    void MakeInstruments() {
        instruments.reset(new ext::CZvFutSessContentsDataStream(nullptr));
        instruments->Create();
        exttest::RowMaker<Contents> r(CreateFutSessContentsScheme);
        for (int32_t isin = 1; isin <= kWindows; ++isin) {
            char code[16];
            std::snprintf(code, sizeof code, "F%02d-3.27", static_cast<int>(isin));
            r.Repl(isin, isin)
                .Set(Contents::isin_id, isin)
                .Set(Contents::signs, int32_t{0x51})
                .Set(Contents::roundto, 2)
                .Set(Contents::min_step, 0.01)
                .Set(Contents::step_price, 1.0)
                .Set(Contents::short_isin, std::string(code))
                .Set(Contents::isin, std::string(code))
                .Set(Contents::name, std::string("future ") + code)
                .Set(Contents::code_vcb, std::string("F"))
                .Set(Contents::d_exp, ZvTIME{2027, 3, 15, 12, 0, 0, 0, 0});
            instruments->OnData(r.Record(), Contents::kIndex);
        }
        instruments->OnDataEnd();
    }

    // 10 own orders of each instrument at its book's prices (5 buys, 5
    // sells), a snapshot, then the switch to the orders log.
    void MakeOrders() {
        orders.reset(new ownorderstest::Store(nullptr, &firm));
        orders->Create();
        exttest::RowMaker<ownorderstest::Book> r(CreateFutOrderBookScheme);
        int64_t rev = 0;
        for (int32_t isin = 1; isin <= kWindows; ++isin)
            for (int n = 0; n < kOwnOrders; ++n) {
                ownorderstest::Row o;
                o.id = int64_t{isin} * 100 + n;
                o.isin = isin;
                o.dir = static_cast<int8_t>(n % 2 + 1);
                o.price = LevelPrice(o.dir == 1 ? 2 : 1, n / 2);
                o.amount = 5 + n;
                o.client = "FZ00001";
                ownorderstest::FillRow(r, o, ++rev);
                ext::CZvDataStreamBase::DataStreamCallback(
                    r.Record(), ownorderstest::Book::kIndex, nullptr, orders.get(), 0);
            }
        exttest::RowMaker<ownorderstest::Info> info(CreateFutOrderBookScheme);
        info.Repl(1, 1).Set(ownorderstest::Info::infoID, 1).Set(
            ownorderstest::Info::logRev, rev);
        ext::CZvDataStreamBase::DataStreamCallback(info.Record(), ownorderstest::Info::kIndex,
                                                   nullptr, orders.get(), 0);
        orders->OnCloseOnComplete();
        orders->Create();
    }
};

void BM_InstrumentWindows(benchmark::State& state) {
    for (auto _ : state) {
        Terminal terminal;
        std::vector<std::unique_ptr<CMyFormView>> views;
        std::vector<QWidget*> shown;
        int width = 0, height = 0;
        CalcMyFormWindowSize(width, height);
        for (int i = 0; i < kWindows; ++i) {
            SetIsinToOpen(i + 1);
            auto view = std::make_unique<CMyFormView>(i + 1);
            view->AttachDocument(terminal.doc.get());
            view->SetViewKey("F" + std::to_string(i + 1));
            view->OnInitialUpdate();
            view->setGeometry(Place(i, QSize(width, height)));
            view->show();
            shown.push_back(view.get());
            views.push_back(std::move(view));
        }
        if (!AllExposed(shown)) {
            state.SkipWithError("the windows were not shown");
            return;
        }
        CMyFormView& first = *views.front();
        if (first.Mode() != 1 || !first.ClaimList() || !first.LimitsLabel() ||
            first.QuoteList()->GetItemCount() != 2 * kLevels ||
            first.ClaimList()->GetItemCount() != kOwnOrders) {
            state.SkipWithError("the windows do not show mode 1 with the strip, books and orders");
            return;
        }
        CSortPriceLC* quotes = first.QuoteList();
        g_geometry.size = quotes->size();
        g_geometry.widths.clear();
        for (int c = 0; c < quotes->GetColumnCount(); ++c)
            g_geometry.widths.push_back(quotes->columnWidth(c));
        g_geometry.row_height = quotes->RowHeight();
        g_geometry.grid_style = quotes->GetGridStyle();

        Figures f;
        {
            Feeder feeder([&terminal](const Change& c) { terminal.Apply(c); });
            PaintWatch watch(feeder);
            for (int i = 0; i < kWindows; ++i) watch.Watch(views[i]->QuoteList()->viewport(), i);
            Measure(feeder, watch, f);
            std::vector<qc::CListViewCtrl*> lists;
            for (auto& v : views) lists.push_back(v->QuoteList());
            MeasureHolds(
                lists,
                [&terminal](const auto& request) {
                    ext::CZvDSLockReader<CZvAggrDataStream> reader(terminal.books);
                    request();
                },
                f);
            for (auto& v : views) v->QuoteList()->viewport()->removeEventFilter(&watch);
        }
        views.clear();
        state.SetIterationTime(g_seconds);
        Report(state, f, "ours");
    }
}
BENCHMARK(BM_InstrumentWindows)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// --- the baseline -----------------------------------------------------------

// The books in a hash map under a re-entrant lock.
struct PlainBooks {
    struct Book {
        std::vector<AggrLevel> bids, offers;
    };
    mutable std::recursive_mutex lock;
    std::unordered_map<int32_t, Book> books;

    PlainBooks() {
        for (int32_t isin = 1; isin <= kWindows; ++isin) {
            Book& b = books[isin];
            for (int k = 0; k < kLevels; ++k) {
                b.bids.push_back({LevelPrice(2, k), 10 + k});
                b.offers.push_back({LevelPrice(1, k), 10 + k});
            }
        }
    }
    void Apply(const Change& c) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        Book& b = books[c.isin];
        (c.dir == 2 ? b.bids : b.offers)[static_cast<size_t>(c.level)].volume = c.volume;
    }
};

// One instrument's levels, offers from the highest price down, then bids:
// a price and its volume, the same texts in the further columns.
class PlainOwner : public qc::IListOwnerData {
  public:
    PlainOwner(const PlainBooks& books, int32_t isin) : m_books(books), m_isin(isin) {}
    int ItemCount() const override { return m_rows; }
    std::string CellText(int row, int column) const override {
        AggrLevel level;
        {
            std::lock_guard<std::recursive_mutex> guard(m_books.lock);
            const auto it = m_books.books.find(m_isin);
            if (it == m_books.books.end()) return {};
            const auto& b = it->second;
            if (row < kLevels) {
                if (row >= static_cast<int>(b.offers.size())) return {};
                level = b.offers[b.offers.size() - 1 - static_cast<size_t>(row)];
            } else {
                const size_t k = static_cast<size_t>(row - kLevels);
                if (k >= b.bids.size()) return {};
                level = b.bids[k];
            }
        }
        char text[32];
        if (column % 2 == 0)
            std::snprintf(text, sizeof text, "%.2f", level.price);
        else
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(level.volume));
        return text;
    }
    void Refresh() { m_rows = 2 * kLevels; }

  private:
    const PlainBooks& m_books;
    int32_t m_isin;
    int m_rows = 0;
};

void BM_PlainLists(benchmark::State& state) {
    for (auto _ : state) {
        PlainBooks books;
        std::vector<std::unique_ptr<PlainOwner>> owners;
        std::vector<std::unique_ptr<qc::CListViewCtrl>> lists;
        std::vector<std::unique_ptr<QTimer>> timers;
        std::vector<QWidget*> shown;
        for (int i = 0; i < kWindows; ++i) {
            owners.push_back(std::make_unique<PlainOwner>(books, i + 1));
            auto list = std::make_unique<qc::CListViewCtrl>(owners.back().get());
            for (size_t c = 0; c < g_geometry.widths.size(); ++c)
                list->InsertColumn(static_cast<int>(c), QStringLiteral("Column %1").arg(c),
                                   c % 2 ? qc::LVCFMT_RIGHT : qc::LVCFMT_LEFT,
                                   g_geometry.widths[c]);
            list->SetRowHeight(g_geometry.row_height);
            list->SetGridStyle(g_geometry.grid_style);
            list->setGeometry(Place(i, g_geometry.size));
            list->show();
            PlainOwner* owner = owners.back().get();
            qc::CListViewCtrl* view = list.get();
            auto timer = std::make_unique<QTimer>();
            QObject::connect(timer.get(), &QTimer::timeout, [owner, view] {
                owner->Refresh();
                view->SetItemCount(owner->ItemCount());
                view->viewport()->update();
            });
            timer->start(kPeriodMs);
            shown.push_back(view);
            lists.push_back(std::move(list));
            timers.push_back(std::move(timer));
        }
        if (!AllExposed(shown)) {
            state.SkipWithError("the lists were not shown");
            return;
        }
        Figures f;
        {
            Feeder feeder([&books](const Change& c) { books.Apply(c); });
            PaintWatch watch(feeder);
            for (int i = 0; i < kWindows; ++i) watch.Watch(lists[i]->viewport(), i);
            Measure(feeder, watch, f);
            std::vector<qc::CListViewCtrl*> plain;
            for (auto& l : lists) plain.push_back(l.get());
            MeasureHolds(
                plain,
                [&books](const auto& request) {
                    std::lock_guard<std::recursive_mutex> guard(books.lock);
                    request();
                },
                f);
            for (auto& l : lists) l->viewport()->removeEventFilter(&watch);
        }
        timers.clear();
        lists.clear();
        state.SetIterationTime(g_seconds);
        Report(state, f, "baseline");
    }
}
BENCHMARK(BM_PlainLists)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

double MedianOf(const std::vector<Figures>& runs, double Figures::*field) {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(f.*field);
    return bench::Median(v);
}

void PrintSummary() {
    const auto& ours = g_figures["ours"];
    const auto& base = g_figures["baseline"];
    if (ours.empty()) return;
    const double gui = MedianOf(ours, &Figures::gui_ms_per_s);
    const double hold = MedianOf(ours, &Figures::hold_p99_us);
    const double delay = MedianOf(ours, &Figures::delay_max_ms);
    std::printf(
        "\ninstruments windows, %d windows, %d s (median of %zu runs, platform %s):\n"
        "  GUI thread %.1f ms CPU/s (%.1f%% of a core), feeder %.1f ms CPU/s,\n"
        "  book lock hold by a cell request p99 %.1f us max %.1f us,\n"
        "  change to paint p99 %.0f ms max %.0f ms\n",
        kWindows, g_seconds, ours.size(), QGuiApplication::platformName().toUtf8().constData(),
        gui, gui / 10, MedianOf(ours, &Figures::feeder_ms_per_s), hold,
        MedianOf(ours, &Figures::hold_max_us), MedianOf(ours, &Figures::delay_p99_ms), delay);
    double ratio = 0;
    if (!base.empty()) {
        const double plain = MedianOf(base, &Figures::gui_ms_per_s);
        ratio = plain > 0 ? gui / plain : 0;
        std::printf(
            "baseline (plain lists): GUI thread %.1f ms CPU/s, lock hold p99 %.1f us, "
            "change to paint max %.0f ms\nratio GUI CPU ours / baseline: %.2f\n",
            plain, MedianOf(base, &Figures::hold_p99_us), MedianOf(base, &Figures::delay_max_ms),
            ratio);
    }
    std::printf("aims: GUI thread under 25%% of a core %s; at most 1.5 x the baseline %s; "
                "lock hold p99 under 100 us %s; every change painted within two periods %s\n",
                gui < 250 ? "met" : "NOT met",
                base.empty() ? "(no baseline run)" : ratio <= 1.5 ? "met" : "NOT met",
                hold < 100 ? "met" : "NOT met", delay <= 2 * kPeriodMs ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    // --seconds=N: the measured run's length (the rest goes to the
    // benchmark library).
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--seconds=", 10) == 0) {
            g_seconds = std::max(1, std::atoi(argv[i] + 10));
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    SetResourceModule(&ZezizeRussianTable);
    return bench::RunGuiBenchmarks(count, args.data(), &PrintSummary);
}
