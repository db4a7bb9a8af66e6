// COptTradeDoc: the options terminal's trade document. The deals, the
// aggregated books, the instrument windows' settings and the refresh timer
// are the futures terminal's trade document on the options streams (its
// settings' `terminal` is the options kind) of the options session
// (g_nOptSessId when the document is made), with these differences: no repo
// deals stream; a new life of the own deals clears only the own deals and
// the off-system deals and tells only the off-system deals dialog, one of
// the all deals clears them and tells no window; the instrument windows'
// settings are kept under "OptQuotesColumns" ("OptFirstLVColumns",
// "OptSecondLVColumns"). The positions are the options
// terminal's own: one VALMO_POS_REPL stream without a filter on the "base"
// connection (only for a user with brokerage firms) filed into a
// COptPositionBook, whose changes set the document's positions flag, so that
// the refresh timer tells the positions view (0x0A01) until it redraws.
//
// Threads: the position listeners run on the "base" connection's thread and
// take the book's locks, then the document's positions lock; the GUI thread
// makes, re-creates and destroys the stream. The destructor stops the
// filing first, asks the stream to close and waits for it at most the
// settings' close wait.
#pragma once

#include <memory>
#include <mutex>

#include "base/trade/trade_doc.h"
#include "ext/session_ids.h"
#include "vireza/opt_trade_doc_positions.h"

namespace vireza_detail {
// The settings the futures document is given: the application's, without
// the firms (the options positions are filed here, not there), with the
// options as its instruments when a look-up of them is given.
struct OptDocSettings {
    OptDocSettings(const CTradeAppSettings& settings, ext::IInstrumentLookup* options)
        : futures_part(settings) {
        futures_part.firm_count = 0;
        futures_part.fut_sess_id = g_nOptSessId.load();
        if (options != nullptr) futures_part.instruments = options;
    }
    CTradeAppSettings futures_part;
};
}  // namespace vireza_detail

class COptTradeDoc : private vireza_detail::OptDocSettings, public CTradeDoc {
  public:
    // `settings`, `lookup` and `options` must outlive the document. The deals
    // and books look their instruments up in `options` (the options store's
    // look-up, vireza/opt_instruments.h); without it, in the settings'.
    COptTradeDoc(const CTradeAppSettings& settings, IOptPositionLookup* lookup,
                 ext::IInstrumentLookup* options = nullptr);
    ~COptTradeDoc() override;

    bool OnNewDocument() override;
    // The book, deal and position streams made anew (the refresh command; the "aggr_orders"
    // connection and the column layouts stay); returns at once while it runs (a message handled
    // during its waits may ask for it again) and once the document goes.
    void ReGetAllData() override;
    // Every stream asked to close, listeners removed, without a wait.
    void DetachStreams();
    // The position stream closed (and awaited) and made anew; logs its
    // std::exception.
    void InitPosStream();

    COptPositionBook& Positions() { return m_book; }
    ext::ref_ptr<CZvPosDataStream> OptPosStream();

    // The position stream's listeners (the "base" connection's thread).
    void OnNewPosRecord(const void* row);
    void OnPosLifeNumChanged(uint32_t life_num);
    void OnPosClearDeleted(uint32_t table, int64_t revision);
    void OnPosDataBegin();
    void OnPosDataEnd();

  private:
    const CTradeAppSettings& m_app_settings;
    COptPositionBook m_book;
    std::mutex m_stream_guard;
    ext::ref_ptr<CZvPosDataStream> m_pos;
    // GUI thread: set while ReGetAllData runs, and by the destructor.
    bool m_refreshing = false;
    bool m_closing = false;
};
