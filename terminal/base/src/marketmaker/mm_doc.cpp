/*
 * Connects a market maker stream to the views of one document and keeps the column layouts of
 * their panes. OnNewDocument restores the layouts, builds the stream with session filters and
 * listeners, and then hands it to the connection. Each futures or options record comes back
 * through a listener, which files it in the stream's sorted list. Layouts are held by pane key and
 * travel to and from the settings XML. On destruction the listeners go first, then the stream is
 * asked to close and its removal is awaited.
 */
#include "base/marketmaker/mm_doc.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "base/protocol.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/store_rows.h"
#include "base/trade/close_wait.h"
#include "base/trade/grid_columns.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/schemes/mm.h"
#include "tinyxml2.h"
#include "zvsys/trace.h"

namespace {

namespace t = ext::schemes::mm;

constexpr uint32_t kProtocolOnly = 0;  // no message box, OK button

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

namespace mm {

StoreInstruments::StoreInstruments(ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures,
                                   ext::ref_ptr<CZvOptSessContentsDataStream> options)
    : m_futures(std::move(futures)), m_options(std::move(options)) {}

// Without a futures store the result is an empty reference, which the record ordering treats as an
// unknown instrument.
ext::ref_ptr<FutSessContentsRecord> StoreInstruments::FutInstrument(int32_t isin_id) {
    return m_futures ? m_futures->GetInstrument(isin_id) : ext::ref_ptr<FutSessContentsRecord>();
}

ext::ref_ptr<OptSessContentsRecord> StoreInstruments::OptSeries(int32_t isin_id) {
    return m_options ? m_options->GetRecord(isin_id) : ext::ref_ptr<OptSessContentsRecord>();
}

}  // namespace mm

CMarketMakerDoc::CMarketMakerDoc(CMarketMakerDocSettings settings)
    : m_settings(std::move(settings)) {}

CMarketMakerDoc::~CMarketMakerDoc() {
    // Set before the listeners are removed, so a record that arrives meanwhile returns without
    // touching the document's lock or the stream.
    m_closing.store(true, std::memory_order_release);
    if (!m_stream) return;
    // Removing the listeners takes the stream's lock, so a listener under
    // way ends first; the document's lock is not held while waiting.
    m_stream->RemoveAllListeners(this);
    m_stream->RequestClose();
    WaitStreamRemoved(*m_stream, m_settings.pump, m_settings.close_wait_ms, "CMarketMakerDoc");
}

bool CMarketMakerDoc::OnNewDocument() {
    try {
        if (!CZvDocument::OnNewDocument()) return false;
        // The result is ignored on purpose of opening: a document without stored layouts still
        // opens.
        RestoreColumns();
        if (m_settings.connection == nullptr)
            throw std::runtime_error("no connection \"base\"");
        ext::ref_ptr<CZvMMDataStream> stream(
            new CZvMMDataStream(m_settings.connection, m_settings.instruments));
        stream->AddFilter(t::fut_MM_info::kIndex, stores::SessionFilter(m_settings.fut_sess_id));
        // Options and rules share the options session; futures have their own.
        stream->AddFilter(t::opt_MM_info::kIndex, stores::SessionFilter(m_settings.opt_sess_id));
        stream->AddFilter(t::cs_mm_rule::kIndex, stores::SessionFilter(m_settings.opt_sess_id));
        // Listening before the connection serves it: no row is missed.
        stream->AddFutRecordListener(this, &CMarketMakerDoc::OnFutMMRecord);
        stream->AddOptRecordListener(this, &CMarketMakerDoc::OnOptMMRecord);
        // Must precede AddDataStream, because the listeners use m_stream and may be called once
        // the connection serves the stream.
        m_stream = stream;
        m_settings.connection->AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(stream));
        return true;
    } catch (const std::exception& e) {
        // Exceptions end here: the reason goes to the log and the caller just sees false.
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CMarketMakerDoc::OnNewDocument() Runtime error : '%s'", e.what());
        return false;
    }
}

// Swaps the stream and moves the listeners to the new one. The old stream is neither closed nor
// waited for, and a null stream simply leaves the document detached.
void CMarketMakerDoc::UseStream(ext::ref_ptr<CZvMMDataStream> stream) {
    if (m_stream) m_stream->RemoveAllListeners(this);
    m_stream = std::move(stream);
    if (!m_stream) return;
    m_stream->AddFutRecordListener(this, &CMarketMakerDoc::OnFutMMRecord);
    m_stream->AddOptRecordListener(this, &CMarketMakerDoc::OnOptMMRecord);
}

ext::CZvDSLockReader<CZvMMDataStream> CMarketMakerDoc::LockStream() const {
    return ext::CZvDSLockReader<CZvMMDataStream>(m_stream);
}

void CMarketMakerDoc::OnFutMMRecord(mm::fut_ref record) {
    if (m_closing.load(std::memory_order_acquire)) return;
    // The stream notifies with its own lock held, so the order is stream lock first, document lock
    // second. Code that takes the document's lock and then waits for the stream's could deadlock
    // with this.
    std::lock_guard<std::mutex> guard(m_lock);
    m_stream->InsertFutRecord(record);
}

void CMarketMakerDoc::OnOptMMRecord(mm::opt_ref record) {
    if (m_closing.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_stream->InsertOptRecord(record);
}

// Joins the view key and the desk number, so desk 2 gives the view key followed by "#2".
// SaveColumns and RestoreColumns find the view key inside this text, so it has to stay part of it.
std::string CMarketMakerDoc::PaneKey(const char* view_key, int32_t desk) {
    return std::string(view_key) + "#" + std::to_string(desk);
}

void CMarketMakerDoc::SetViewColumns(const std::string& key, const CColumnLayout& layout) {
    m_layouts[key].Copy(layout);
}

// The pointer leads into m_layouts and must not be kept across RestoreColumns, which clears the
// map.
const CColumnLayout* CMarketMakerDoc::FindViewColumns(const std::string& key) const {
    const auto found = m_layouts.find(key);
    return found != m_layouts.end() ? &found->second : nullptr;
}

void CMarketMakerDoc::StoreViewsColumns() {
    for (IMarketMakerView* view : m_mm_views) view->StoreColumnWidths();
}

void CMarketMakerDoc::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids == nullptr) return;
    try {
        for (const auto& [key, layout] : m_layouts) {
            // The futures key is looked for first, then the options key; a layout whose key
            // contains neither is not saved.
            const char* name = Contains(key, mm::kFutViewKey)   ? mm::kFutViewKey
                               : Contains(key, mm::kOptViewKey) ? mm::kOptViewKey
                                                                : nullptr;
            if (name == nullptr) continue;
            SaveGridColumns(KeyedGridElement(grids, "MMColumns", key), name, layout);
        }
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CMarketMakerDoc::SaveColumns(). Exception", kProtocolOnly);
    }
}

bool CMarketMakerDoc::RestoreColumns() {
    // Cleared before anything is read, so a missing grids element leaves no layouts, and an
    // exception midway leaves those loaded so far.
    m_layouts.clear();
    try {
        const tinyxml2::XMLElement* grids = m_settings.grids ? m_settings.grids() : nullptr;
        if (grids == nullptr) return false;
        for (const tinyxml2::XMLElement* node = grids->FirstChildElement("MMColumns");
             node != nullptr; node = node->NextSiblingElement("MMColumns")) {
            const char* k = node->Attribute("key");
            // Elements without a key, or with one that names neither view, are passed over without
            // failing the rest.
            if (k == nullptr) continue;
            const std::string key = k;
            const char* name = Contains(key, mm::kFutViewKey)   ? mm::kFutViewKey
                               : Contains(key, mm::kOptViewKey) ? mm::kOptViewKey
                                                                : nullptr;
            if (name == nullptr) continue;
            CColumnLayout layout(mm::kColumnCount);
            LoadGridColumns(node, name, layout);
            m_layouts[key].Copy(layout);
        }
        return true;
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CMarketMakerDoc::RestoreColumns(). Exception", kProtocolOnly);
        return false;
    }
}

void CMarketMakerDoc::ApplyPropertiesToViews() {
    for (IMarketMakerView* view : m_mm_views) view->ApplyProperties();
}

void CMarketMakerDoc::SetViewsToolTips(bool enable) {
    for (IMarketMakerView* view : m_mm_views) view->EnableHeaderToolTips(enable);
}

// Null and repeated views are ignored. The list does not own the views, so a view has to be
// removed before it is destroyed, or the loops over m_mm_views would call a dead object.
void CMarketMakerDoc::AddMarketMakerView(IMarketMakerView* view) {
    if (view != nullptr && std::find(m_mm_views.begin(), m_mm_views.end(), view) == m_mm_views.end())
        m_mm_views.push_back(view);
}

void CMarketMakerDoc::RemoveMarketMakerView(IMarketMakerView* view) {
    std::erase(m_mm_views, view);
}

// Compares the key's characters, not the pointers, and returns the first match or null.
IMarketMakerView* CMarketMakerDoc::FindMarketMakerView(const char* view_key) const {
    for (IMarketMakerView* view : m_mm_views)
        if (std::strcmp(view->GetViewKey(), view_key) == 0) return view;
    return nullptr;
}

// Keeps m_stream, so the destructor can still wait for the stream's removal; it repeats the close
// request and the listener removal.
void CMarketMakerDoc::DetachStream() {
    if (!m_stream) return;
    m_stream->RequestClose();
    m_stream->RemoveAllListeners(this);
}
