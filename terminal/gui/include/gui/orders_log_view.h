// CFutOrdersLogView: the orders-log pane. An owner-data list (8011) shows
// one row per record of the orders-log document's cache file, in file
// order, and a 15-pixel progress strip (8012) along the bottom shows how far
// the cache has caught up. A timer refreshes the row count and the progress;
// the rows are read from the file only when they are drawn: the first
// missing row of the visible page reads the whole page in one range read,
// and the row cache holds at most a couple of hundred records. The context
// menu (8000) holds the grid styles, the columns, the price triads (shared
// by every orders-log pane through the class's property set), the export of
// the whole log as tab-separated text and the options.
//
// The pane's cell texts are the export's fields (FormatExportLine), shown
// in the application's code page; prices get triads when asked for.
// Destroying the view stores its column widths in the document and stops
// the orders-log stream, which the next pane restarts. GUI thread only.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "base/orderslog/orders_cache.h"
#include "controls/core/list_owner.h"
#include "docking/dock_view.h"

class CFutOrdersLogDoc;
class QMenu;
struct ListColumnDef;
namespace QorControls {
class CListViewCtrl;
class CQorProgressCtrl;
}  // namespace QorControls

// What the orders-log document asks of each of its panes beside the
// docking view: the pane key and the saved column layout, both before the
// initial update (message 0x364, which a pane handles).
class IOrdersDocPane {
  public:
    virtual void SetSettingsKey(std::string key) = 0;
    virtual std::string GetSettingsKey() const = 0;
    virtual void SetColumns(const CColumnLayout& layout) = 0;

  protected:
    ~IOrdersDocPane() = default;
};

class CFutOrdersLogView : public Docking::CMenuDockView,
                          public QorControls::IListOwnerData,
                          public IOrdersDocPane {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 8011;
    static constexpr int IDC_PROGRESS = 8012;
    static constexpr int IDR_MENU = 8000;
    static constexpr int ID_SETTINGS = 8001;
    static constexpr int ID_HORZ_GRID = 8002;
    static constexpr int ID_VERT_GRID = 8003;
    static constexpr int ID_HORZ_HIGHLIGHT = 8004;
    static constexpr int ID_VERT_HIGHLIGHT = 8005;
    static constexpr int ID_COLUMNS = 8006;
    static constexpr int ID_TRIADS = 8007;
    static constexpr int ID_EXPORT = 8008;
    static constexpr int IDS_STATUS = 8010;
    static constexpr int IDS_CAPTION = 8020;
    static constexpr int IDS_NOT_ONLINE = 8023;
    static constexpr uint32_t kTimerId = 0xABCD1007;
    static constexpr uint32_t kWmInitialUpdate = 0x0364;
    static constexpr int kColumns = 15;
    static constexpr int kProgressHeight = 15;

    struct Options {
        bool need_align_columns = false;  // OptionNeedAlignColumns
        bool tool_tips = true;            // OptionToolTip
        int re_ask_period = 250;          // ReAskPeriod (250 at least)
        double usd_rate = 0;
        // Instrument names, price formats, words (null: no such texts).
        orderslog::IExportFormat* format = nullptr;
        // The export file's path (empty: cancelled); null: the save dialog.
        std::function<std::string()> ask_export_path;
        // Shows status text 8010 (null: the main frame's status bar).
        std::function<void(const QString&)> show_status;
        // The options dialog at the orders log's group (null: nothing).
        std::function<void()> show_options;
    };

    // What a terminal's pane differs in: its class and key, its window and
    // string numbers, its menu (whose commands follow it: settings, the
    // four grid styles, columns, triads, export) and its column table.
    struct Ids {
        const char* class_name;
        const char* view_key;
        int list;
        int progress;
        int menu;
        int status;
        int caption;
        int not_online;
        ListColumnDef* columns;
    };
    static const Ids kFutIds;

    CFutOrdersLogView(CFutOrdersLogDoc* document, Options options, QWidget* parent = nullptr);
    ~CFutOrdersLogView() override;

    const char* ClassName() const override { return m_ids.class_name; }
    static const char* GetViewKey() { return "FutOrdersLogViewKey"; }
    void SetSettingsKey(std::string key) override { m_key = std::move(key); }
    std::string GetSettingsKey() const override { return m_key; }
    // The saved layout of the pane key, before the initial update.
    void SetColumns(const CColumnLayout& layout) override;

    void OnInitialUpdate();
    // The header tips as the options dialog now says (kept for the view's
    // later property passes).
    void SetToolTips(bool on);
    // The document goes before the pane (the main frame goes last): the
    // pane stops asking it and hands it nothing more.
    void DetachDocument();
    // The row count, the progress, a repaint.
    void OnUpdate();
    void OnCommand(int id);
    void FillContextMenu(QMenu& menu) const;
    void ShowContextMenu(const QPoint& global);

    void ApplyProperties() override;
    void StoreColumnWidths() override;
    void GetInitialRect(Docking::Rect& rect) const override;
    static QRect InitialRectIn(const QRect& working);

    // IListOwnerData.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QorControls::CQorProgressCtrl* Progress() const { return m_progress; }
    CColumnLayout& Layout() { return m_layout; }
    bool DividesOnTriads() const { return m_triads; }
    size_t CachedRows() const { return m_rows.size(); }
    int RangeReads() const { return m_range_reads; }
    int TimerInterval() const { return m_timer.interval(); }

  protected:
    // A terminal's own pane (the options terminal's).
    CFutOrdersLogView(const Ids& ids, CFutOrdersLogDoc* document, Options options, QWidget* parent);
    // Message 0x364: the initial update.
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

  private:
    void PlaceChildren();
    void OnDivideOnTriads();
    void OnColumns();
    void OnExport();
    // The row's fields, read (with the rest of the visible page when the
    // row is on it) when not cached.
    const std::vector<std::string>* Fields(int row) const;
    void ReadRange(int64_t first, int64_t last) const;

    const Ids& m_ids;
    CFutOrdersLogDoc* m_document;
    Options m_options;
    QorControls::CQorProgressCtrl* m_progress = nullptr;
    QorControls::CListViewCtrl* m_list = nullptr;
    mutable std::map<int64_t, orderslog::OrdersLogRecord> m_rows;
    // The rows' texts, dropped with the row cache.
    mutable std::map<int64_t, std::vector<std::string>> m_texts;
    mutable int m_range_reads = 0;
    bool m_triads = false;
    std::string m_key;
    CColumnLayout m_layout{kColumns};
    QTimer m_timer;
};
