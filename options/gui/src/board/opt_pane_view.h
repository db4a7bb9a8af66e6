// COptPaneView: the option board, a dockable window of the option series.
// Its owner-data list (7791) shows, for every series of the board's row
// model, a header row (the series with its underlying's sell, buy and last
// price, drawn as one band across the row with a boxed minus or plus) and,
// while the series is unfolded, one row per strike with the call's data on
// the left, the strike in the middle and the put's mirrored on the right.
// A timer of ReAskPeriod recounts the rows (rebuilding them when the
// session switch or ShowAllInstruments changed) and repaints; cells re-read
// the stores when painted. A click on a header row folds or unfolds its
// series, keypad '*' all of them, keypad '+' and '-' the focused one; each
// change is handed to the document with the filter and the column layout.
// A double click opens the instrument window of the option under the
// cursor, a right double click its contract specification. GUI thread only.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/column_layout.h"
#include "controls/core/list_owner.h"
#include "controls/list_view_ctrl.h"
#include "docking/dock_view.h"
#include "vireza/option_board.h"
#include "vireza/pane_view_filter.h"

class COptCommonSettings;
class IListedOptionsSource;
class COptPaneView;
class QMenu;

// The board's list: the report list with its header rows painted over as
// bands across the whole row.
class COptPaneListCtrl final : public QorControls::CListViewCtrl {
  public:
    COptPaneListCtrl(COptPaneView* view, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    COptPaneView* m_view;
};

class COptPaneView : public Docking::CMenuDockView, public QorControls::IListOwnerData {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 7791;
    static constexpr int IDR_MENU = 1490, IDR_ACCEL = 7790;
    static constexpr int ID_ALL = 870, ID_UNFOLD = 871, ID_FOLD = 872;
    static constexpr int ID_OPTIONS = 1491, ID_HORZ_GRID = 1492, ID_VERT_GRID = 1493;
    static constexpr int ID_COLUMNS = 1496, ID_CONTRACT = 1497, ID_DESKS = 1498;
    static constexpr int ID_FILTER = 1499, ID_TRIADS = 1510;
    static constexpr int ID_FIRST_DESK = 7920, kMaxDesks = 32;
    static constexpr int IDS_STATUS = 7790, IDS_CAPTION = 7792;
    // The menu texts of the board's own items are strings at 60000 + id.
    static constexpr int kMenuTextBase = 60000;
    static constexpr int kOptionsGroup = 900;  // the Tables page's option board
    static constexpr int IDB_IMAGES = 147, kImageWidth = 10;
    static constexpr uint32_t kTimerId = 0xABCD1002;

    struct Options {
        bool need_align_columns = false;  // OptionNeedAlignColumns
        bool tool_tips = true;            // OptionToolTip
        bool full_isin = false;           // OptionFullIsin
        int volat_digits = 3;             // nVolatDigit
        int re_ask_period = 250;          // ReAskPeriod (250 at least)
        // The session switch and ShowAllInstruments, read at each tick.
        std::function<bool()> period;
        std::function<bool()> show_all;
        // The instrument window of an option, found or made.
        std::function<void(int32_t isin_id)> open_instrument;
        // The contract specification of an option (null: none).
        std::function<void(int32_t isin_id)> contract_spec;
        // The options dialog on a group of its Tables page.
        std::function<void(int group)> show_options;
        // The listed options the filter dialog shows.
        std::shared_ptr<IListedOptionsSource> listed;
        // The filter dialog on the filter and its show-new byte; true when it
        // ended with OK (null: the board's filter dialog over `listed`).
        std::function<bool(PaneViewFilter* filter, uint8_t* show_new)> run_filter;
        // The clock of the fading colours (seconds; the system's when null),
        // from which the server offset is taken.
        std::function<int64_t()> now;
    };

    // The view keeps `source`. `settings` (the
    // document's, may be null) receives the filter, layout and folded map.
    COptPaneView(std::shared_ptr<vireza::board::IBoardSource> source, COptCommonSettings* settings,
                 Options options, QWidget* parent = nullptr);
    ~COptPaneView() override;

    const char* ClassName() const override { return "COptPaneView"; }
    static const char* GetViewKey() { return "OptPaneViewKey"; }
    void SetInstanceKey(std::string key) { m_key = std::move(key); }
    std::string GetInstanceKey() const { return m_key; }

    // The document's saved state for the key: the filter (then a rebuild),
    // the column layout, the folded series.
    void SetFilter(PaneViewFilter filter, uint8_t show_new);
    void SetColumns(const CColumnLayout& layout);
    void SetExpandedSeries(const vireza::board::COptionBoard::FoldedState& folded);
    void RefreshCaption();
    // The document goes before the view: nothing is handed to it any more.
    void DetachDocument();
    void SetDisplayOptions(bool need_align_columns, bool tool_tips);
    // The options' full codes (OptionFullIsin) or short ones; shown at the
    // next update.
    void SetFullIsin(bool full) { m_options.full_isin = full; }

    void OnInitialUpdate();
    // The tick: rebuild when a switch changed, the row count, auto-size,
    // repaint.
    void OnUpdate();
    void RebuildBoard();
    void OnCommand(int id);
    void FillContextMenu(QMenu& menu) const;
    // The option under a point of the list's viewport (0 for none), made the
    // current instrument.
    int32_t TakeCurrentInstrument(const QPoint& at);
    int32_t CurrentInstrument() const { return m_current; }

    void ApplyProperties() override;
    void StoreColumnWidths() override;
    void GetInitialRect(Docking::Rect& rect) const override;

    // IListOwnerData.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;
    // Strike rows draw image 0 (blank); header rows none (the band draws
    // theirs).
    int ItemImage(int row) const override;
    bool CellColors(int row, int column, uint32_t& text, uint32_t& back) const;
    // A header row's band text; empty for another row.
    std::string BandText(int row) const;
    // 1 for an unfolded series' header row, 2 for a folded one, 0 else.
    int BandImage(int row) const;

    COptPaneListCtrl* List() const { return m_list; }
    vireza::board::COptionBoard& Board() { return m_board; }
    const PaneViewFilter& Filter() const { return m_filter; }
    const CColumnLayout& Layout() const { return m_layout; }
    bool DividesOnTriads() const { return m_triads; }

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    vireza::board::Switches CurrentSwitches() const;
    int FocusedRow() const;
    // Folding: the map handed to the document, then a refresh.
    void KeepFolded();
    void KeepColumns();
    void KeepFilter();
    void OnClick();
    void OnDoubleClick();
    void OnContractSpec();
    void OnFilter();
    void OnColumns();
    void OnDivideOnTriads();
    void OnDesk(int index);
    bool OnAccelerator(int key, Qt::KeyboardModifiers modifiers);

    std::shared_ptr<vireza::board::IBoardSource> m_source;
    COptCommonSettings* m_settings;
    Options m_options;
    vireza::board::COptionBoard m_board;
    PaneViewFilter m_filter;
    uint8_t m_show_new = 0;
    CColumnLayout m_layout;
    std::string m_key;
    int32_t m_current = 0;
    bool m_triads = false;
    COptPaneListCtrl* m_list = nullptr;
    QTimer m_timer;
};
