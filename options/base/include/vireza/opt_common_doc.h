// The options terminal's traded-contracts document: the three streams of
// the current sessions on the "trade" connection (the options' market data,
// the underlying futures' market data and the exchange's volatility), and
// per window key the user's choices for the traded option contracts list
// and the option board, kept in the layout file:
//   Root/Filters/OptCommonFilters/Filter[@key @showNewInstruments]
//       /Row[@key (the option's short code) @visible]
//   Root/Filters/OptExpandedFuts/ExpandedFuts[@key]/Row[@key (a series'
//       display text) @expanded]
//   Root/Grids/OptCommonColumns[@key]/OptCommonViewKey|OptPaneViewKey/Column
// A row naming an option (or a series) the options store does not hold is
// dropped on reading and on writing; a code is looked up, short code first,
// then full code. Reading what another hand wrote never fails: a missing or
// malformed attribute leaves its element out. GUI thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/column_layout.h"
#include "base/trade/document.h"
#include "ext/ref_ptr.h"
#include "vireza/opt_common_rows.h"

namespace tinyxml2 {
class XMLElement;
}

class CZvFutCommonDataStream;
class CZvMQConnection;
class CZvOptCommonDataStream;
class CZvOptSessContentsDataStream;
class CZvVolatDataStream;
struct CTradeAppSettings;

class COptCommonSettings {
  public:
    static constexpr const char* kViewKey = "OptCommonViewKey";
    static constexpr const char* kPaneKey = "OptPaneViewKey";
    // A board's series: display text to unfolded.
    using SeriesMap = std::map<std::string, uint8_t>;

    explicit COptCommonSettings(CZvOptSessContentsDataStream* options) : m_options(options) {}

    // Under `root` (the layout document's root): Filters, made when
    // missing, gets its OptCommonFilters (or OptExpandedFuts) written anew.
    void SaveFilters(tinyxml2::XMLElement* root) const;
    void SaveExpandedFuts(tinyxml2::XMLElement* root) const;
    // Empty the map, then read it; false without its element. With
    // showNewInstruments every option of the store not in the rows follows
    // them, visible, in store order.
    bool RestoreFilters(const tinyxml2::XMLElement* root);
    bool RestoreExpandedFuts(const tinyxml2::XMLElement* root);
    // Each layout into the Grids child OptCommonColumns of its key (the
    // first, else a new one), under the child its key names.
    void SaveColumns(tinyxml2::XMLElement* grids) const;
    // Empties the layouts, then reads every OptCommonColumns whose key names
    // a list (19 columns) or a board (41); others are skipped.
    bool RestoreColumns(const tinyxml2::XMLElement* grids);

    // An empty filter erases the key; else the key's entry shares its rows.
    void SetFilter(const std::string& key, const optcommon::OptCommonFilter& filter);
    void SetViewColumns(const std::string& key, const CColumnLayout& layout);
    void SetExpandedSeries(const std::string& key, const SeriesMap& series);

    const std::map<std::string, optcommon::OptCommonFilter>& Filters() const { return m_filters; }
    const std::map<std::string, CColumnLayout>& Columns() const { return m_columns; }
    const std::map<std::string, SeriesMap>& ExpandedSeries() const { return m_expanded; }

  private:
    // Whether the store holds a series of this display text.
    bool KnowsSeries(const std::string& text) const;

    CZvOptSessContentsDataStream* m_options;
    std::map<std::string, optcommon::OptCommonFilter> m_filters;
    std::map<std::string, CColumnLayout> m_columns;
    std::map<std::string, SeriesMap> m_expanded;
};

// The document. A stream that could not be made is missing (its getter
// answers null) and the ones made before it stay: the windows then find no
// records. The end writes the filters (OptionSaveWindowsOnExit), asks the
// streams to close and waits for them at most 5 s, serving the GUI
// thread's messages, then logs and goes on.
class COptCommonDoc : public CZvDocument {
  public:
    static constexpr uint32_t kCloseWaitMs = 5000;

    // `opt_sess_id`: the options session the options and volatility streams
    // are filtered on (the futures one on the settings' fut_sess_id).
    COptCommonDoc(const CTradeAppSettings* settings, CZvMQConnection* trade,
                  CZvOptSessContentsDataStream* options, int32_t opt_sess_id);
    ~COptCommonDoc() override;

    // Restores the filters, the unfolded series and the layouts, then makes
    // the three streams; false (logged) when one could not be made.
    bool OnNewDocument() override;
    void CloseStreams();
    // Into the layout document's root (made when missing).
    void SaveFilters();
    void SaveExpandedFuts();

    CZvOptCommonDataStream* OptCommon() const { return m_opt_common.get(); }
    CZvFutCommonDataStream* FutCommon() const { return m_fut_common.get(); }
    CZvVolatDataStream* Volat() const { return m_volat.get(); }
    CZvOptSessContentsDataStream* Options() const { return m_options; }
    // The streams shared (for a window that keeps its own reference).
    ext::ref_ptr<CZvOptCommonDataStream> OptCommonRef() const { return m_opt_common; }
    ext::ref_ptr<CZvFutCommonDataStream> FutCommonRef() const { return m_fut_common; }
    ext::ref_ptr<CZvVolatDataStream> VolatRef() const { return m_volat; }
    // Streams made elsewhere (tests hand them rows without a connection).
    void SetStreams(ext::ref_ptr<CZvOptCommonDataStream> options,
                    ext::ref_ptr<CZvFutCommonDataStream> futures,
                    ext::ref_ptr<CZvVolatDataStream> volat);
    COptCommonSettings& Settings() { return m_saved; }

  private:
    tinyxml2::XMLElement* LayoutRoot() const;

    const CTradeAppSettings* m_settings;
    CZvMQConnection* m_trade;
    CZvOptSessContentsDataStream* m_options;
    int32_t m_opt_sess_id;
    COptCommonSettings m_saved;
    ext::ref_ptr<CZvFutCommonDataStream> m_fut_common;
    ext::ref_ptr<CZvOptCommonDataStream> m_opt_common;
    ext::ref_ptr<CZvVolatDataStream> m_volat;
};
