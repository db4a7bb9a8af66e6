/*
 * Keeps a sorted, in-memory copy of the index rows that a replication stream delivers, and turns
 * them into cell texts and arrows for a list view. Stream listeners change m_rows under m_lock and
 * set m_changed; a periodic timer looks at that flag and posts a refresh message to the view.
 * OnNewDocument creates the stream and attaches the listeners, and the destructor undoes this in a
 * strict order, because both the timer and the stream call back through a raw pointer to the
 * document.
 */
#include "base/index/index_vqn_doc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/trade/close_wait.h"
#include "base/protocol.h"
#include "base/settings.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/streams/window_streams.h"
#include "ext/timer_queue_timer.h"
#include "zvsys/trace.h"

namespace {

using vqn::row;
using vqn::row_ref;
using vqn::table;

// A configured period of 0 is raised to this value before the timer is made.
constexpr uint32_t kMinPeriodMs = 1;

bool IsVqni(std::string_view name) { return name.substr(0, 4) == "VQNI"; }

}  // namespace

// Names starting with "VQNI" come first, then the rest; within each group the C locale's collation
// decides. So "VQNI2" sorts before "ABC". The insertion in OnNewRecord searches with this order,
// so the collation locale must not change while rows are held.
bool IndexRowLess(const row& a, const row& b) {
    const std::string_view na = ext::TextView(a.data(), table::name);
    const std::string_view nb = ext::TextView(b.data(), table::name);
    const bool va = IsVqni(na), vb = IsVqni(nb);
    if (va != vb) return va;
    if (na == nb) return false;
    return std::strcoll(ext::ReadField(a.data(), table::name).c_str(),
                        ext::ReadField(b.data(), table::name).c_str()) < 0;
}

std::string IndexCellText(const row& r, int column) {
    const auto d = [&r](ext::decimal_field f) { return ext::ReadField(r.data(), f); };
    char buffer[64] = "";
    switch (column) {
        case 0:
            return ext::ReadField(r.data(), table::name);
        case 1:
            std::snprintf(buffer, sizeof buffer, "%.2f", d(table::value));
            break;
        case 2:
            std::snprintf(buffer, sizeof buffer, "%+.2f", d(table::value) - d(table::prev_close_value));
            break;
        case 3: {
            const double prev = d(table::prev_close_value);
            // Without a previous close there is nothing to divide by, and the cell stays empty.
            // Otherwise a value of 110 against a close of 100 gives (110 - 100) / 100 * 100, shown
            // as "+10.00".
            if (prev == 0) break;
            std::snprintf(buffer, sizeof buffer, "%+.2f", (d(table::value) - prev) / prev * 100);
            break;
        }
        case 4: {
            const ZvTIME t = ext::ReadField(r.data(), table::moment);
            // A year before 1970 is taken as a time that was not set, and the cell stays empty.
            if (t.year < 1970) break;
            std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", unsigned{t.hour},
                          unsigned{t.minute}, unsigned{t.second});
            break;
        }
        case 5:
            std::snprintf(buffer, sizeof buffer, "%.2f", d(table::open_value));
            break;
        case 6:
            std::snprintf(buffer, sizeof buffer, "%.2f", d(table::min_value));
            break;
        case 7:
            std::snprintf(buffer, sizeof buffer, "%.2f", d(table::max_value));
            break;
        case 8:
            std::snprintf(buffer, sizeof buffer, "%.2f", d(table::prev_close_value));
            break;
        default:
            break;
    }
    return buffer;
}

// Returns 1 for a rise, 2 for a fall and 0 for no change. The small margin keeps the rounding
// noise of a double subtraction from showing as a move: 100.01 against 100.00 gives 1, a
// difference of 0.0000001 gives 0.
int IndexArrow(const row& r) {
    const double change =
        ext::ReadField(r.data(), table::value) - ext::ReadField(r.data(), table::prev_close_value);
    if (change > 0.000001) return 1;
    if (change < -0.000001) return 2;
    return 0;
}

CIndexVqnDoc::CIndexVqnDoc(CIndexVqnDocSettings settings) : m_settings(std::move(settings)) {
    // Reads the period from m_settings, since the parameter has already been moved from.
    m_timer = std::make_unique<CTimerQueueTimer>(std::max(m_settings.re_ask_period, kMinPeriodMs),
                                                 &CIndexVqnDoc::CommonUpdateCallback, this);
}

CIndexVqnDoc::~CIndexVqnDoc() {
    // The flag goes up first so that a record arriving from now on returns before it takes the
    // lock. The timer goes next, because its callback uses this object, and only then is the
    // stream detached, asked to close and waited for.
    m_closing.store(true, std::memory_order_release);
    m_timer.reset();
    if (!m_stream) return;
    m_stream->RemoveAllListeners(this);
    m_stream->RequestClose();
    WaitStreamRemoved(*m_stream, m_settings.pump, m_settings.close_wait_ms, "CIndexVqnDoc");
}

bool CIndexVqnDoc::OnNewDocument() {
    try {
        if (!CZvDocument::OnNewDocument()) return false;
        if (m_settings.connection == nullptr) throw std::runtime_error("no connection \"base\"");
        ext::ref_ptr<CZvIndexDataStream> stream(new CZvIndexDataStream(m_settings.connection));
        // The listeners are attached before the connection receives the stream, so the first
        // records cannot arrive with nobody listening.
        UseStream(stream);
        m_settings.connection->AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(stream));
        return true;
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CIndexVqnDoc::OnNewDocument() Runtime error : '%s'", e.what());
        return false;
    }
}

void CIndexVqnDoc::UseStream(ext::ref_ptr<CZvIndexDataStream> stream) {
    // Detaches from the previous stream first, or its records would still land in m_rows. A null
    // stream is accepted and leaves the document without one.
    if (m_stream) m_stream->RemoveAllListeners(this);
    m_stream = std::move(stream);
    if (!m_stream) return;
    m_stream->AddRecordListener(this, &CIndexVqnDoc::OnNewRecord);
    m_stream->AddLifeNumListener(this, &CIndexVqnDoc::OnVQNIndexLifeNumChanged);
    m_stream->AddClearDeletedListener(this, &CIndexVqnDoc::OnVQNIndexClearDeleted);
}

// m_stream stays set after this, so the destructor still waits for the stream's removal.
void CIndexVqnDoc::RequestStreamClose() {
    if (!m_stream) return;
    m_stream->RequestClose();
    m_stream->RemoveAllListeners(this);
}

// Finds the row by replID with a linear scan, as the rows are sorted by name. A nonzero replAct
// erases the row, and does nothing to the rows if the id is unknown; zero replaces the row or
// inserts a new one.
void CIndexVqnDoc::OnNewRecord(const void* data) {
    if (m_closing.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        const int64_t id = ext::ReadField(data, table::replID);
        const auto same = std::find_if(m_rows.begin(), m_rows.end(), [id](const row_ref& r) {
            return ext::ReadField(r->data(), table::replID) == id;
        });
        if (ext::ReadField(data, table::replAct) != 0) {
            if (same != m_rows.end()) m_rows.erase(same);
        } else {
            // The record is copied into a new row, so the caller's buffer is not needed after the
            // return. A replacement keeps its place in the list, so the sort order relies on a
            // record keeping its name.
            row_ref n(new row);
            std::memcpy(n->data(), data, row::kSize);
            if (same != m_rows.end()) {
                *same = n;
            } else {
                const auto at = std::lower_bound(
                    m_rows.begin(), m_rows.end(), n,
                    [](const row_ref& a, const row_ref& b) { return IndexRowLess(*a, *b); });
                m_rows.insert(at, n);
            }
        }
        m_changed = true;
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CIndexVqnDoc::OnNewRecord(). Exception", MB_OK);
    }
}

// Rows received under the earlier life number are all dropped; the list fills again from the
// records that follow.
void CIndexVqnDoc::OnVQNIndexLifeNumChanged(uint32_t /*life_num*/) {
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnVQNIndexLifeNumChanged()");
    std::lock_guard<std::mutex> guard(m_lock);
    m_rows.clear();
    m_changed = true;
}

void CIndexVqnDoc::OnVQNIndexClearDeleted(uint32_t table_index, int64_t revision) {
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnVQNIndexClearDeleted(%d, %I64d)",
             static_cast<int>(table_index), revision);
    std::lock_guard<std::mutex> guard(m_lock);
    if (table_index != table::kIndex) return;
    // Rows older than the revision go, and the revision itself stays: with 50, a row at 49 is
    // erased and one at 50 is kept.
    std::erase_if(m_rows, [revision](const row_ref& r) {
        return ext::ReadField(r->data(), table::replRev) < revision;
    });
    m_changed = true;
}

void CIndexVqnDoc::CommonUpdateCallback(void* document) {
    if (document != nullptr) static_cast<CIndexVqnDoc*>(document)->Update();
}

void CIndexVqnDoc::Update() {
    IUiPoster* const ui = m_settings.poster;
    if (ui == nullptr) return;
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        // The flag is read but not reset here, so the message is posted again on each tick for as
        // long as it is set.
        if (ui->Exists(ui_target::index_view) && m_changed)
            ui->Post(ui_target::index_view, kWmRefreshView, 0, 0);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CIndexVqnDoc::CommonUpdateCallback(). Exception", MB_OK);
    }
}

// Null and already listed views are ignored. The list holds raw pointers, so a view must be
// removed before it is destroyed. m_lock does not cover this list, so the view methods belong on
// one thread.
void CIndexVqnDoc::AddIndexView(IIndexVqnView* view) {
    if (view != nullptr && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CIndexVqnDoc::RemoveIndexView(IIndexVqnView* view) { std::erase(m_views, view); }

void CIndexVqnDoc::ApplyPropertiesToViews() {
    // ApplyProperties must not add or remove views, as that would invalidate this loop's
    // iterators.
    for (IIndexVqnView* view : m_views) view->ApplyProperties();
}
