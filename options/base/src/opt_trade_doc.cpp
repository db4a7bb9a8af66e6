/*
 * Adds option positions to the trade document: it runs the life of the position stream and passes
 * the stream's events on to m_book. InitPosStream closes the held stream, waits for its removal,
 * then wires up and starts a new one. After an event that can change the lists, the document takes
 * the book's change flag and marks its positions changed. m_stream_guard covers the stream
 * pointer, while m_closing and m_refreshing turn away calls from messages handled during a wait.
 */
#include "vireza/opt_trade_doc.h"

#include <exception>
#include <stdexcept>

#include "base/protocol.h"
#include "base/trade/close_wait.h"
#include "ext/log.h"
#include "zvsys/trace.h"

namespace {

CTradeDoc::variant OptionsVariant() {
    CTradeDoc::variant v;
    v.repo = false;
    v.own_life_clears_all = false;
    v.life_tells_deal_windows = false;
    v.view_element = "OptQuotesColumns";
    v.first_list = "OptFirstLVColumns";
    v.second_list = "OptSecondLVColumns";
    return v;
}

}  // namespace

COptTradeDoc::COptTradeDoc(const CTradeAppSettings& settings, IOptPositionLookup* lookup,
                           ext::IInstrumentLookup* options)
    : OptDocSettings(settings, options),
      CTradeDoc(futures_part, OptionsVariant()),
      m_app_settings(settings),
      m_book(lookup, settings.pos_sort) {}

COptTradeDoc::~COptTradeDoc() {
    // Set before the wait, which can handle messages: InitPosStream called from one of them then
    // returns at once.
    m_closing = true;
    m_book.SetClosing();
    const auto pos = OptPosStream();
    if (pos) {
        pos->RequestClose();
        // Without this the stream could call into a document that is being destroyed.
        pos->RemoveAllListeners(this);
        try {
            WaitStreamRemoved(*pos, m_app_settings.pump, m_app_settings.close_wait_ms,
                              "COptTradeDoc");
        } catch (...) {
            // A message handled during the wait failed: no listener is left.
        }
    }
}

bool COptTradeDoc::OnNewDocument() {
    if (!CTradeDoc::OnNewDocument()) return false;
    // With no firm there is no position stream, here or in ReGetAllData.
    if (m_app_settings.firm_count != 0) InitPosStream();
    return true;
}

void COptTradeDoc::ReGetAllData() {
    // The wait in InitPosStream can let a second refresh in; the flag turns it away.
    if (m_refreshing || m_closing) return;
    m_refreshing = true;
    try {
        // The option totals stay with the rows they sum: the new position
        // stream's rows replace the held ones (emptying the totals alone
        // would leave them short of the rows still held).
        ClearDealMaps();
        InitAggrStream();
        InitTradeDealsStream();
        if (m_app_settings.firm_count != 0) InitPosStream();
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::ReGetAllData(). Exception");
    }
    m_refreshing = false;
}

// Closes without waiting. m_pos stays set, so a later InitPosStream or the destructor still finds
// the stream and waits for it.
void COptTradeDoc::DetachStreams() {
    CloseStreams();
    if (const auto pos = OptPosStream()) {
        pos->RequestClose();
        pos->RemoveAllListeners(this);
    }
}

void COptTradeDoc::InitPosStream() {
    if (m_closing) return;  // from a message handled while the document goes
    try {
        const auto old = OptPosStream();
        if (old) {
            old->RequestClose();
            old->RemoveAllListeners(this);
            WaitStreamRemoved(*old, m_app_settings.pump, m_app_settings.close_wait_ms,
                              "COptTradeDoc");
            std::lock_guard<std::mutex> guard(m_stream_guard);
            if (!(m_pos == old)) return;  // made anew meanwhile
            m_pos.reset();
        }
        CZvMQConnection* base = m_app_settings.base;
        if (base == nullptr) throw std::runtime_error("no connection \"base\"");
        ext::ref_ptr<CZvPosDataStream> pos(new CZvPosDataStream(base, m_app_settings.terminal));
        // The listeners are in place and m_pos is set before AddDataStream, so no event is missed
        // and OptPosStream already returns the new stream when events begin.
        pos->AddRecordListener(this, &COptTradeDoc::OnNewPosRecord);
        pos->AddLifeNumListener(this, &COptTradeDoc::OnPosLifeNumChanged);
        pos->AddClearDeletedListener(this, &COptTradeDoc::OnPosClearDeleted);
        pos->AddDataBeginListener(this, &COptTradeDoc::OnPosDataBegin);
        pos->AddDataEndListener(this, &COptTradeDoc::OnPosDataEnd);
        {
            std::lock_guard<std::mutex> guard(m_stream_guard);
            m_pos = pos;
        }
        base->AddDataStream(pos);
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "CTradeDoc::InitPosStream() Runtime error : '%s'",
                 e.what());
    }
}

ext::ref_ptr<CZvPosDataStream> COptTradeDoc::OptPosStream() {
    // The copy holds its own reference, so the caller can use the stream after the lock is gone.
    std::lock_guard<std::mutex> guard(m_stream_guard);
    return m_pos;
}

void COptTradeDoc::OnNewPosRecord(const void* row) {
    m_book.OnNewPosRecord(row);
    if (m_book.TakePositionsChanged()) SetPositionsChanged();
}

void COptTradeDoc::OnPosLifeNumChanged(uint32_t life_num) {
    m_book.OnPosLifeNumChanged(life_num);
    if (m_book.TakePositionsChanged()) SetPositionsChanged();
}

void COptTradeDoc::OnPosClearDeleted(uint32_t table, int64_t revision) {
    m_book.OnPosClearDeleted(table, revision);
    if (m_book.TakePositionsChanged()) SetPositionsChanged();
}

void COptTradeDoc::OnPosDataBegin() {
    // No change is announced here, as the sorted lists are placed only at the data end.
    m_book.OnPosDataBegin();
}

void COptTradeDoc::OnPosDataEnd() {
    m_book.OnPosDataEnd();
    if (m_book.TakePositionsChanged()) SetPositionsChanged();
}
