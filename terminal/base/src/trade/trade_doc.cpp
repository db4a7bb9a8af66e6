/*
 * Runs the market data streams of a trading document: the order book, own and all deals, repo
 * deals and positions. OnNewDocument opens the book connection and starts the streams,
 * ReGetAllData rebuilds them, and the destructor stops the timer first and then closes them. Each
 * rebuild asks the old stream to close, waits for it, files the new one in its member and only
 * then adds it to a connection. The waits may handle window messages, so these methods can be
 * re-entered and check again afterwards what they hold. Independently, a timer turns the change
 * flags into messages to the windows. Stream members are read as counted copies under the lock of
 * their group.
 */
#include "base/trade/trade_doc.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/protocol.h"
#include "base/stores/store_rows.h"
#include "base/trade/ui_post.h"
#include "ext/errors.h"
#include "ext/log.h"
#include "ext/scoped_lock.h"
#include "plat/clock.h"
#include "zvsys/trace.h"

namespace {

// Lower bound in milliseconds for the timer period: a re_ask_period of 100 becomes 250, while 1000
// stays 1000.
constexpr uint32_t kMinRefreshPeriod = 250;
// Used only when no message pump is set; it then spaces the state checks in WaitClosed.
constexpr int kIdleSleepMs = 10;

// The stream class of a book depth.
ext::ref_ptr<CZvAggrDataStream> MakeAggrStream(int32_t depth, CZvMQConnection* connection,
                                               ext::terminal_kind terminal) {
    // Each depth gets the smallest class that covers it: 5 takes the 5-level stream, 6 the
    // 20-level one, 21 the 50-level one. Zero and negative depths fail both tests and also end up
    // with the 50-level stream.
    if (depth >= 1 && depth <= 5)
        return ext::ref_ptr<CZvAggrDataStream>(new CZvFutAggr5DataStream(connection, terminal));
    if (depth >= 6 && depth <= 20)
        return ext::ref_ptr<CZvAggrDataStream>(new CZvFutAggr20DataStream(connection, terminal));
    return ext::ref_ptr<CZvAggrDataStream>(new CZvFutAggr50DataStream(connection, terminal));
}

// The copy is made before the guard is released, so the caller owns a reference of its own and the
// stream survives a reset of the member on another thread. Calls on the stream then need no
// document lock.
template <class T>
ext::ref_ptr<T> CopyUnder(CZvLock& lock, const ext::ref_ptr<T>& member) {
    CZvLockGuard guard(lock);
    return member;
}

}  // namespace

// A pos_sort other than 0 or 1 is stored as 2, so 7 and -1 both become 2. The timer gets a raw
// pointer to this object, which is why the destructor has to end the timer before anything else is
// torn down.
CTradeDoc::CTradeDoc(const CTradeAppSettings& settings, const variant& kind)
    : m_settings(settings),
      m_variant(kind),
      m_pos_sort(settings.pos_sort == 0 || settings.pos_sort == 1 ? settings.pos_sort : 2) {
    // Last: the first call comes at once, on the timer thread.
    m_timer = std::make_unique<CTimerQueueTimer>(
        std::max(settings.re_ask_period, kMinRefreshPeriod), &CTradeDoc::TimerProc, this);
}

CTradeDoc::~CTradeDoc() {
    // Set before the waiting starts: WaitClosed can handle a message that calls one of the Init
    // methods, and those return early once the document is closing instead of opening new streams.
    m_closing.store(1, std::memory_order_release);
    // No refresh call runs after this.
    m_timer.reset();
    CloseStreams();
    // CloseStreams only sends the requests and leaves the members filled. These copies keep the
    // streams alive while WaitClosed looks at them through raw pointers; an empty one counts as
    // closed.
    ext::ref_ptr<CZvAggrDataStream> aggr = AggrStream();
    const auto own_online = OwnDealsStream();
    const auto own_scratch = OwnDealsFromScratchStream();
    const auto all_online = AllDealsStream();
    const auto all_scratch = AllDealsFromScratchStream();
    const auto repo = RepoStream();
    const auto pos = PosStream();
    try {
        WaitClosed({aggr.get(), own_online.get(), own_scratch.get(), all_online.get(),
                    all_scratch.get(), repo.get(), pos.get()});
    } catch (...) {
        // A message handled during the wait failed: the streams close by
        // themselves, no listener of ours is left on them.
    }
    // The members go in reverse order: the streams before the connection,
    // whose destructor stops its thread.
}

// The pointer is the one the constructor handed to the timer, so the cast must name the same
// class.
void CTradeDoc::TimerProc(void* document) {
    static_cast<CTradeDoc*>(document)->UpdateCallback();
}

// Posts, for each set change flag, its message to its window, group by
// group under the group's lock (the flags are read where they are written);
// a window that does not exist is skipped. The flags stay set: the window
// clears the one it handles when it redraws.
void CTradeDoc::UpdateCallback() {
    IUiPoster* const ui = m_settings.poster;
    if (ui == nullptr) return;
    try {
        // The flag is passed by value and not reset, so an unhandled change is posted again at
        // each tick until its window clears it.
        const auto post = [ui](uint8_t flag, ui_target target, uint32_t message) {
            if (flag != 0 && ui->Exists(target)) ui->Post(target, message, 0, 0);
        };
        {
            CZvLockGuard lock(m_deals_lock);
            post(m_last_deal_changed, ui_target::main_frame, kWmLastDealChanged);
            post(m_all_deals_changed, ui_target::deals_view, kWmRefreshView);
            post(m_own_deals_changed, ui_target::own_deals_view, kWmRefreshView);
            post(m_non_system_deals_changed, ui_target::no_system_deal_dialog, kWmRefreshView);
        }
        // Same condition as the one for making the repo stream, so without repo its lock is not
        // even taken.
        if (m_variant.repo) {
            CZvLockGuard lock(m_repo_lock);
            post(m_non_system_repo_changed, ui_target::no_system_repo_deal_dialog, kWmRefreshView);
            post(m_all_repo_changed, ui_target::repo_deals_view, kWmRefreshView);
            post(m_own_repo_changed, ui_target::own_repo_deals_view, kWmRefreshView);
        }
        {
            CZvLockGuard lock(m_pos_lock);
            post(m_pos_changed, ui_target::positions_view, kWmRefreshView);
        }
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::UpdateCallback(). Exception");
    }
}

bool CTradeDoc::OnNewDocument() {
    if (!CZvDocument::OnNewDocument()) return false;
    std::unique_ptr<CZvMQConnection> connection(
        CZvMQConnection::Create(m_settings.environment, "aggr_orders"));
    // When Create yields nothing, the former connection stays in use. If there has never been one,
    // InitAggrStream fails in Connection() and logs it, and the other streams still start.
    if (connection && connection != m_aggr_connection) {
        // A book stream of the old connection is closed by its thread
        // before that thread stops.
        if (const auto old = AggrStream()) {
            old->RequestClose();
            WaitClosed({old.get()});
        }
        // Move assignment destroys the former connection, so the wait for its book stream has to
        // come before this line.
        m_aggr_connection = std::move(connection);
    }
    RestoreColumns();
    ClearDealMaps();
    InitAggrStream();
    InitTradeDealsStream();
    if (m_variant.repo) InitTradeRepoDealsStream();
    if (m_settings.firm_count != 0) InitPosStream();
    return true;
}

// One step of a wait. With a pump set, it may run message handlers that call back into this
// document, so a caller must not rely on members it read before the call.
void CTradeDoc::Pump() {
    if (m_settings.pump != nullptr)
        m_settings.pump->PumpMessageOrSleep();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
}

// Polls until every given stream is removed, skipping null entries, and returns false at the
// deadline. The caller must hold references to the streams for the whole call, as only raw
// pointers arrive here.
bool CTradeDoc::WaitClosed(const std::vector<ext::CZvDataStreamBase*>& streams) {
    const auto closed = [&] {
        return std::all_of(streams.begin(), streams.end(), [](ext::CZvDataStreamBase* s) {
            return s == nullptr || s->GetState() == ext::CZvDataStreamBase::kRemoved;
        });
    };
    // Widened to 64 bits before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits can
    // hold. With a wait of 0 the streams are still checked once before the method gives up.
    const uint64_t deadline = plat::MonotonicNs() + uint64_t{m_settings.close_wait_ms} * 1'000'000;
    while (!closed()) {
        if (plat::MonotonicNs() >= deadline) {
            ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                     "CTradeDoc: streams not closed within %u ms; going on without them",
                     m_settings.close_wait_ms);
            return false;
        }
        Pump();
    }
    return true;
}

// Only asks for the close; the removed state comes later and is awaited with WaitClosed. Listeners
// are taken off by owner, so one call covers the record, life number and clear-deleted ones. Null
// is accepted, so callers need not test their copies.
void CTradeDoc::CloseRecordStream(ext::CZvRecordDataStream* stream) {
    if (stream == nullptr) return;
    stream->RequestClose();
    stream->RemoveAllListeners(this);
}

// Turns a missing connection into an exception, which the Init methods catch and log with the role
// name. That ends the setup of this one group without stopping the others.
CZvMQConnection* CTradeDoc::Connection(CZvMQConnection* connection, const char* role) {
    if (connection == nullptr)
        throw std::runtime_error(std::string("no connection \"") + role + "\"");
    return connection;
}

std::string CTradeDoc::SessionFilter() const {
    return stores::SessionFilter(m_settings.fut_sess_id);
}

void CTradeDoc::InitAggrStream() {
    if (Closing()) return;  // from a message handled while the document goes
    try {
        const ext::ref_ptr<CZvAggrDataStream> old = AggrStream();
        if (old) {
            old->RequestClose();
            WaitClosed({old.get()});
            // Made anew meanwhile (from a message the wait handled).
            if (!(AggrStream() == old)) return;
        }
        CZvMQConnection* connection = Connection(m_aggr_connection.get(), "aggr_orders");
        ext::ref_ptr<CZvAggrDataStream> stream =
            MakeAggrStream(m_settings.isin_limit_orders_number, connection, m_settings.terminal);
        {
            // Filed before the connection starts to serve it, so AggrStream() already returns the
            // new stream when its first data arrives. The guard covers just the assignment, not
            // the calls on the stream.
            std::lock_guard<std::mutex> guard(m_aggr_guard);
            m_aggr = stream;
        }
        stream->AddFilter(0, SessionFilter());
        connection->AddDataStream(stream);
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CTradeDoc::InitAggrStream() Runtime error : '%s'", e.what());
    }
}

// Rebuilds four streams as one group: an online and a history stream for own deals, and the same
// for all deals. With quick_start the history streams are left out and their closed flags are set
// straight away.
void CTradeDoc::InitTradeDealsStream() {
    if (Closing()) return;  // from a message handled while the document goes
    try {
        const auto own_online = OwnDealsStream();
        const auto own_scratch = OwnDealsFromScratchStream();
        const auto all_online = AllDealsStream();
        const auto all_scratch = AllDealsFromScratchStream();
        if (own_online || own_scratch || all_online || all_scratch) {
            // All four are asked to close before the single wait, so they share one time limit
            // instead of using up to four in a row.
            for (ext::CZvRecordDataStream* s : std::initializer_list<ext::CZvRecordDataStream*>{
                     own_online.get(), own_scratch.get(), all_online.get(), all_scratch.get()})
                CloseRecordStream(s);
            WaitClosed({own_online.get(), own_scratch.get(), all_online.get(), all_scratch.get()});
            {
                CZvLockGuard lock(m_deals_lock);
                // Made anew meanwhile (from a message the wait handled).
                if (!(m_own_online == own_online) || !(m_all_online == all_online)) return;
                m_own_online.reset();
                m_own_scratch.reset();
                m_all_online.reset();
                m_all_scratch.reset();
            }
            // Called by hand because CloseRecordStream has already removed the listeners, so the
            // old streams can no longer report this themselves. The lock is released before these
            // calls and taken again after them.
            OnDealsLifeNumChanged(0);
            OnAllDealsLifeNumChanged(0);
            CZvLockGuard lock(m_deals_lock);
            // Back to 0 for the new history streams. Left at 1, CloseDealsFromScratchStream would
            // return at once and the new history stream would never be asked to close.
            m_own_scratch_closed = 0;
            m_all_scratch_closed = 0;
        }
        const std::string filter = SessionFilter();
        {
            CZvLockGuard lock(m_deals_lock);
            // Marks the views as changed so that the next timer tick has them redrawn, even if no
            // deal arrives.
            m_last_deal_changed = m_all_deals_changed = m_own_deals_changed = 1;
            m_all_code = m_settings.OptionAllCode != 0;
            m_login = m_settings.node_name;
        }
        CZvMQConnection* trade = Connection(m_settings.trade, "trade");
        const bool history = !m_settings.quick_start;
        const ext::terminal_kind terminal = m_settings.terminal;

        // Each stream: filter and listeners first, then held, then served.
        ext::ref_ptr<CZvUserDealDataStream> own(new CZvUserDealDataStream(trade, terminal));
        own->AddFilter(0, filter);
        own->AddRecordListener(this, &CTradeDoc::OnNewDealFromEntry);
        own->AddLifeNumListener(this, &CTradeDoc::OnDealsLifeNumChanged);
        own->AddClearDeletedListener(this, &CTradeDoc::OnDealsClearDeleted);
        {
            CZvLockGuard lock(m_deals_lock);
            m_own_online = own;
            // Set under the same lock that files the online stream, so no reader can see the new
            // stream while history still looks pending.
            if (!history) m_own_scratch_closed = 1;
        }
        trade->AddDataStream(own);
        if (history) {
            ext::ref_ptr<CZvUserDealFromScratchDataStream> scratch(
                new CZvUserDealFromScratchDataStream(trade, terminal));
            scratch->AddFilter(0, filter);
            scratch->AddRecordListener(this, &CTradeDoc::OnNewDealFromScratch);
            {
                CZvLockGuard lock(m_deals_lock);
                m_own_scratch = scratch;
            }
            trade->AddDataStream(scratch);
        }

        // The all-deals pair follows the same steps but has its own listeners, members and closed
        // flag, so one history can finish while the other is still loading.
        ext::ref_ptr<CZvDealDataStream> all(new CZvDealDataStream(trade));
        all->AddFilter(0, filter);
        all->AddRecordListener(this, &CTradeDoc::OnNewAllDealFromEntry);
        all->AddLifeNumListener(this, &CTradeDoc::OnAllDealsLifeNumChanged);
        all->AddClearDeletedListener(this, &CTradeDoc::OnAllDealsClearDeleted);
        {
            CZvLockGuard lock(m_deals_lock);
            m_all_online = all;
            if (!history) m_all_scratch_closed = 1;
        }
        trade->AddDataStream(all);
        if (history) {
            ext::ref_ptr<CZvDealFromScratchDataStream> scratch(
                new CZvDealFromScratchDataStream(trade));
            scratch->AddFilter(0, filter);
            scratch->AddRecordListener(this, &CTradeDoc::OnNewAllDealFromScratch);
            {
                CZvLockGuard lock(m_deals_lock);
                m_all_scratch = scratch;
            }
            trade->AddDataStream(scratch);
        }
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CTradeDoc::InitTradeDealsStream() Runtime error : '%s'", e.what());
    }
}

// Closes the stream in `slot` (guarded by `lock`) and waits for it, then
// files the stream `make` returns (with its connection) in its place and adds
// it to that connection; nothing when another call replaced the old stream
// meanwhile.
template <class Stream, class Make>
void CTradeDoc::RenewStream(ext::ref_ptr<Stream>& slot, CZvLock& lock, const char* what,
                            Make make) {
    if (Closing()) return;  // from a message handled while the document goes
    try {
        // The lock is held for the copy only, not through the wait: UpdateCallback takes the same
        // lock on the timer thread and would otherwise be blocked until the stream closes.
        const auto old = CopyUnder(lock, slot);
        if (old) {
            CloseRecordStream(old.get());
            WaitClosed({old.get()});
            CZvLockGuard guard(lock);
            if (!(slot == old)) return;
            // Emptied before the new stream is made. If make() throws, the slot stays empty rather
            // than keeping a closed stream; the local copy still holds the old one until the
            // method returns.
            slot.reset();
        }
        // Runs without the lock and may throw when the connection is missing; the handler below
        // then logs it under the name in `what`.
        auto [connection, stream] = make();
        {
            CZvLockGuard guard(lock);
            slot = stream;
        }
        connection->AddDataStream(stream);
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "CTradeDoc::%s() Runtime error : '%s'", what,
                 e.what());
    }
}

void CTradeDoc::InitTradeRepoDealsStream() {
    // Runs only once the old stream is out of the slot. It prepares the stream with filter and
    // listeners but does not start it; RenewStream does that through the returned connection.
    RenewStream(m_repo, m_repo_lock, "InitTradeRepoDealsStream", [this] {
        CZvMQConnection* trade = Connection(m_settings.trade, "trade");
        ext::ref_ptr<CZvMultilegDealDataStream> repo(new CZvMultilegDealDataStream(trade));
        repo->AddFilter(0, SessionFilter());
        repo->AddRecordListener(this, &CTradeDoc::OnNewRepoDealRecord);
        repo->AddLifeNumListener(this, &CTradeDoc::OnRepoDealsLifeNumChanged);
        repo->AddClearDeletedListener(this, &CTradeDoc::OnRepoDealsClearDeleted);
        return std::pair{trade, repo};
    });
}

// Unlike the deal and repo streams, this one is served by the base connection and gets no session
// filter.
void CTradeDoc::InitPosStream() {
    RenewStream(m_pos, m_pos_lock, "InitPosStream", [this] {
        CZvMQConnection* base = Connection(m_settings.base, "base");
        ext::ref_ptr<CZvPosDataStream> pos(new CZvPosDataStream(base, m_settings.terminal));
        pos->AddRecordListener(this, &CTradeDoc::OnNewPosRecord);
        pos->AddLifeNumListener(this, &CTradeDoc::OnPosLifeNumChanged);
        pos->AddClearDeletedListener(this, &CTradeDoc::OnPosClearDeleted);
        return std::pair{base, pos};
    });
}

void CTradeDoc::ReGetAllData() {
    // The Init calls below wait and may handle a message that asks for another refresh. The flag
    // drops such a nested request, which would otherwise start closing streams that are just being
    // rebuilt.
    if (m_refreshing || Closing()) return;
    m_refreshing = true;
    try {
        ClearDealMaps();
        InitAggrStream();
        InitTradeDealsStream();
        if (m_variant.repo) InitTradeRepoDealsStream();
        if (m_settings.firm_count != 0) InitPosStream();
    } catch (...) {
        // Swallowing the exception here lets control reach the reset of m_refreshing; if it stayed
        // true, each later refresh would return at once.
        ProtocolMessageBox("CTradeDoc::ReGetAllData(). Exception");
    }
    m_refreshing = false;
}

void CTradeDoc::ClearDealMaps() {
    CZvLockGuard lock(m_totals_lock);
    m_totals_filing.clear();
    // Raised under the same lock as the clearing, so a generation number noted earlier no longer
    // matches once the totals have been emptied.
    ++m_totals_generation;
    m_totals.clear();
    m_client_totals.clear();
}

// Sends the close requests without waiting and without emptying the members; the destructor does
// the waiting. Working on copies means no document lock is held during the calls on the streams.
void CTradeDoc::CloseStreams() {
    const auto own_online = OwnDealsStream();
    const auto own_scratch = OwnDealsFromScratchStream();
    const auto all_online = AllDealsStream();
    const auto all_scratch = AllDealsFromScratchStream();
    const auto repo = RepoStream();
    const auto pos = PosStream();
    for (ext::CZvRecordDataStream* s : {static_cast<ext::CZvRecordDataStream*>(own_online.get()),
                                        static_cast<ext::CZvRecordDataStream*>(own_scratch.get()),
                                        static_cast<ext::CZvRecordDataStream*>(all_online.get()),
                                        static_cast<ext::CZvRecordDataStream*>(all_scratch.get()),
                                        static_cast<ext::CZvRecordDataStream*>(repo.get()),
                                        static_cast<ext::CZvRecordDataStream*>(pos.get())})
        CloseRecordStream(s);
    // Handled apart because no listener of this document is added to the book stream, so the
    // request alone is enough.
    if (const auto aggr = AggrStream()) aggr->RequestClose();
}

// Ends the loading of own-deal history. The first call sets the flag and requests the close, and
// repeated calls return at the flag. The flag is set even when no history stream is held, so
// IsDealsFromScratchClosed() then reports true.
void CTradeDoc::CloseDealsFromScratchStream() {
    try {
        // On the "trade" thread, inside a listener of a deal stream of the
        // same connection: the history stream's lock is free or this
        // thread's.
        CZvLockGuard lock(m_deals_lock);
        if (m_own_scratch_closed != 0) return;
        m_own_scratch_closed = 1;
        if (m_own_scratch) m_own_scratch->RequestClose();
        ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                 "Deals from scratch stream closed. Deals containers now consistent.");
    } catch (const ext::win32_exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CTradeDoc::CloseDealsFromScratchStream() Unexpected win32 error : '%s'",
                 e.what());
    } catch (const ext::zv_error& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CTradeDoc::CloseDealsFromScratchStream() Unexpected korvan error : '%s'",
                 e.what());
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::CloseDealsFromScratchStream(). Exception");
    }
}

// Same steps for the history of all deals, with a flag of its own: closing one history leaves the
// other running.
void CTradeDoc::CloseAllDealsFromScratchStream() {
    try {
        CZvLockGuard lock(m_deals_lock);
        if (m_all_scratch_closed != 0) return;
        m_all_scratch_closed = 1;
        if (m_all_scratch) m_all_scratch->RequestClose();
        ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                 "AllDeals from scratch stream closed. AllDeals containers now consistent.");
    } catch (const ext::win32_exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CTradeDoc::CloseAllDealsFromScratchStream() Unexpected win32 error : '%s'",
                 e.what());
    } catch (const ext::zv_error& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CTradeDoc::CloseAllDealsFromScratchStream() Unexpected korvan error : '%s'",
                 e.what());
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::CloseAllDealsFromScratchStream(). Exception");
    }
}

// AggrStream() gives up its mutex before the reader is built, so m_aggr_guard is not held while
// the reader exists. The reader keeps to the stream that was current at the call, even if a
// rebuild replaces it later.
ext::CZvDSLockReader<CZvAggrDataStream> CTradeDoc::GetAggrReader() {
    return ext::CZvDSLockReader<CZvAggrDataStream>(AggrStream());
}

// Only swaps the reference: the former stream is not closed and the new one is not added to a
// connection, so both are up to the caller. An InitAggrStream that is waiting meanwhile finds a
// different stream and leaves it in place.
void CTradeDoc::AdoptAggrStream(ext::ref_ptr<CZvAggrDataStream> stream) {
    std::lock_guard<std::mutex> guard(m_aggr_guard);
    m_aggr = std::move(stream);
}

ext::ref_ptr<CZvAggrDataStream> CTradeDoc::AggrStream() {
    std::lock_guard<std::mutex> guard(m_aggr_guard);
    return m_aggr;
}
ext::ref_ptr<CZvUserDealDataStream> CTradeDoc::OwnDealsStream() {
    return CopyUnder(m_deals_lock, m_own_online);
}
ext::ref_ptr<CZvUserDealFromScratchDataStream> CTradeDoc::OwnDealsFromScratchStream() {
    return CopyUnder(m_deals_lock, m_own_scratch);
}
ext::ref_ptr<CZvDealDataStream> CTradeDoc::AllDealsStream() {
    return CopyUnder(m_deals_lock, m_all_online);
}
ext::ref_ptr<CZvDealFromScratchDataStream> CTradeDoc::AllDealsFromScratchStream() {
    return CopyUnder(m_deals_lock, m_all_scratch);
}
// The slot is filled at start and refresh only when m_variant.repo is set, so callers must expect
// an empty reference.
ext::ref_ptr<CZvMultilegDealDataStream> CTradeDoc::RepoStream() {
    return CopyUnder(m_repo_lock, m_repo);
}
// Can be empty too: with a firm_count of 0 neither start nor refresh makes a position stream.
ext::ref_ptr<CZvPosDataStream> CTradeDoc::PosStream() {
    return CopyUnder(m_pos_lock, m_pos);
}
// True from the start with quick_start; otherwise false after a rebuild until
// CloseDealsFromScratchStream has run. It tells that the close was requested, not that the stream
// has been removed.
bool CTradeDoc::IsDealsFromScratchClosed() {
    CZvLockGuard lock(m_deals_lock);
    return m_own_scratch_closed != 0;
}
bool CTradeDoc::IsAllDealsFromScratchClosed() {
    CZvLockGuard lock(m_deals_lock);
    return m_all_scratch_closed != 0;
}
