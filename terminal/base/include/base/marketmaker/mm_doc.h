// CMarketMakerDoc: the market-maker document. It owns the terminal's copy of
// the market makers' obligations (CZvMMDataStream on the "base" connection),
// files the futures and options rows in display order as they come, and
// keeps the saved column layouts of the market-maker panes by pane key
// ("FutMMViewKey#<desk>", "OptMMViewKey#<desk>"). The panes themselves are
// windows (IMarketMakerView); the document only tells them of layout,
// property and tool-tip changes.
//
// Layout file: under the Grids element, one MMColumns element per pane key
// (attribute "key") holding a "FutMMViewKey" or "OptMMViewKey" element with
// the pane's Column elements (base/trade/grid_columns.h).
//
// Threads and locks. The GUI thread makes, opens and destroys the document.
// The record listeners run on the "base" connection's message thread with
// the stream's lock held and take the document's lock: stream lock, then
// document lock, then an instruments store's lock. The destructor never
// waits while it holds the document's lock: it sets the closing flag,
// removes the document from the stream's listener lists (which waits for a
// listener under way), requests the close and then waits, pumping the GUI
// thread's messages, for the stream to be removed (up to the close wait).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "base/marketmaker/mm_stream.h"
#include "base/trade/document.h"
#include "ext/stream_locker.h"

class CZvMQConnection;
class IMessagePump;
class CZvOptSessContentsDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}
namespace tinyxml2 {
class XMLElement;
}

namespace mm {

// Class keys of the two panes.
inline constexpr char kFutViewKey[] = "FutMMViewKey";
inline constexpr char kOptViewKey[] = "OptMMViewKey";
// Columns of either pane.
inline constexpr int32_t kColumnCount = 12;

// The instruments of the day's stores (either may be null: its records are
// then all empty).
class StoreInstruments final : public IInstruments {
  public:
    StoreInstruments(ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures,
                     ext::ref_ptr<CZvOptSessContentsDataStream> options);
    ext::ref_ptr<FutSessContentsRecord> FutInstrument(int32_t isin_id) override;
    ext::ref_ptr<OptSessContentsRecord> OptSeries(int32_t isin_id) override;

  private:
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
};

}  // namespace mm

// A market-maker pane as the document sees it.
class IMarketMakerView {
  public:
    // "FutMMViewKey" or "OptMMViewKey".
    virtual const char* GetViewKey() const = 0;
    // Hands the pane's column widths to the document (SetViewColumns).
    virtual void StoreColumnWidths() = 0;
    virtual void ApplyProperties() = 0;
    virtual void EnableHeaderToolTips(bool enable) = 0;

  protected:
    ~IMarketMakerView() = default;
};

struct CMarketMakerDocSettings {
    // The "base" connection; the stream is not opened without one.
    CZvMQConnection* connection = nullptr;
    int32_t fut_sess_id = 0;
    int32_t opt_sess_id = 0;
    // Orders the obligations; must outlive the document.
    mm::IInstruments* instruments = nullptr;
    // The layout document's Grids element, or null.
    std::function<const tinyxml2::XMLElement*()> grids;
    // The GUI thread's message pump for the destructor's wait (a short
    // sleep without one).
    IMessagePump* pump = nullptr;
    // The longest the destructor waits for the stream's close.
    uint32_t close_wait_ms = 5000;
};

class CMarketMakerDoc : public CZvDocument {
  public:
    using layouts = std::map<std::string, CColumnLayout>;

    explicit CMarketMakerDoc(CMarketMakerDocSettings settings);
    ~CMarketMakerDoc() override;

    // Restores the layouts, makes the stream with the session filters
    // (futures on fut_MM_info, options on opt_MM_info and cs_mm_rule),
    // hands it to the connection and listens to its futures and options
    // rows. False (logged) when that fails.
    bool OnNewDocument() override;

    // Reads and files the rows of `stream`, a stream made and fed elsewhere
    // (one without a connection), in place of opening its own.
    void UseStream(ext::ref_ptr<CZvMMDataStream> stream);

    // The stream with its lock held while the reader lives.
    ext::CZvDSLockReader<CZvMMDataStream> LockStream() const;
    ext::ref_ptr<CZvMMDataStream> Stream() const { return m_stream; }

    // The pane key of a class key on a desk: "<class key>#<desk>".
    static std::string PaneKey(const char* view_key, int32_t desk);

    void SetViewColumns(const std::string& key, const CColumnLayout& layout);
    // The saved layout of `key`, or null.
    const CColumnLayout* FindViewColumns(const std::string& key) const;
    const layouts& ViewColumns() const { return m_layouts; }
    void StoreViewsColumns();
    // Writes every layout into `grids` (the layout file's Grids element).
    void SaveColumns(tinyxml2::XMLElement* grids);
    // Reads the layouts from the Grids element; false when there is none
    // (or reading failed: the layouts read so far are kept).
    bool RestoreColumns();
    void ApplyPropertiesToViews();
    void SetViewsToolTips(bool enable);

    // The panes the document tells (the GUI adds and removes them).
    void AddMarketMakerView(IMarketMakerView* view);
    void RemoveMarketMakerView(IMarketMakerView* view);
    // The pane of a class key, or null (one pane per class).
    IMarketMakerView* FindMarketMakerView(const char* view_key) const;

    // At exit: requests the stream's close and stops listening; no wait.
    void DetachStream();

    // The listeners (the connection's message thread, stream lock held).
    void OnFutMMRecord(mm::fut_ref record);
    void OnOptMMRecord(mm::opt_ref record);

  private:
    CMarketMakerDocSettings m_settings;
    ext::ref_ptr<CZvMMDataStream> m_stream;
    std::mutex m_lock;
    std::atomic<bool> m_closing{false};
    layouts m_layouts;
    std::vector<IMarketMakerView*> m_mm_views;
};
