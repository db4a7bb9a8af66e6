// The saved settings of the traded contracts windows: each window key's
// filter and column layout, kept by the document and written to the layout
// file:
//   Root/Filters/FutCommonFilters/Filter[@key @showNewInstruments]
//       /Row[@key (the instrument's short code) @visible]
//   Root/Grids/FutCommonColumns[@key]/FutCommonViewKey/Column ...
// A row of an instrument the session does not know is dropped on reading
// and on writing. Reading what another hand wrote never fails: a missing
// or malformed attribute leaves its element out. GUI thread.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "base/column_layout.h"
#include "base/futcommon/fut_common_rows.h"
#include "base/trade/document.h"

namespace tinyxml2 {
class XMLElement;
}

class CFutCommonSettings {
  public:
    static constexpr const char* kViewKey = "FutCommonViewKey";

    explicit CFutCommonSettings(ext::CZvFutSessContentsDataStream* instruments)
        : m_instruments(instruments) {}

    // Under `root` (the layout document's root): Filters, made when
    // missing, gets a FutCommonFilters child written anew.
    void SaveFilters(tinyxml2::XMLElement* root) const;
    // Empties the filters, then reads them from root/Filters/
    // FutCommonFilters; false without that element. With showNewInstruments
    // every instrument of the session not in the rows follows them, visible.
    bool RestoreFilters(const tinyxml2::XMLElement* root);
    // Each layout into the Grids child FutCommonColumns of its key (the
    // first, else a new one).
    void SaveColumns(tinyxml2::XMLElement* grids) const;
    // Empties the layouts, then reads every FutCommonColumns with a key.
    bool RestoreColumns(const tinyxml2::XMLElement* grids);

    // An empty filter erases the key; else the key's entry shares its rows.
    void SetViewFilter(const std::string& key, const futcommon::FutCommonFilter& filter);
    void SetViewColumns(const std::string& key, const CColumnLayout& layout);

    const std::map<std::string, futcommon::FutCommonFilter>& Filters() const { return m_filters; }
    const std::map<std::string, CColumnLayout>& Columns() const { return m_columns; }

  private:
    ext::CZvFutSessContentsDataStream* m_instruments;
    std::map<std::string, futcommon::FutCommonFilter> m_filters;
    std::map<std::string, CColumnLayout> m_columns;
};

class CZvFutCommonDataStream;
class CZvMQConnection;
struct CTradeAppSettings;

// The traded contracts document: the window keys' saved settings and the
// market-data stream of the session on the "trade" connection. A document
// whose stream could not be made has none (Stream() is null): its windows
// show only their totals row.
//
// The end asks the stream to close and waits for it (serving the GUI
// thread's messages, for at most the settings' close wait) without holding
// any lock, so the connection's thread can finish the close.
class CFutCommonDoc : public CZvDocument {
  public:
    CFutCommonDoc(const CTradeAppSettings* settings, CZvMQConnection* trade,
                  ext::CZvFutSessContentsDataStream* instruments);
    ~CFutCommonDoc() override;

    // The saved filters and layouts of the layout document, then the
    // stream; false (logged) when the stream could not be made.
    bool OnNewDocument() override;
    void RequestStreamClose();
    // Into the layout document's root.
    void SaveFilters();

    CZvFutCommonDataStream* Stream() const { return m_stream.get(); }
    // A stream made elsewhere (tests hand one rows without a connection).
    void SetStream(ext::ref_ptr<CZvFutCommonDataStream> stream) { m_stream = std::move(stream); }
    CFutCommonSettings& Settings() { return m_saved; }

  private:
    const CTradeAppSettings* m_settings;
    CZvMQConnection* m_trade;
    CFutCommonSettings m_saved;
    ext::ref_ptr<CZvFutCommonDataStream> m_stream;
};
