// CFutCommonView: the traded contracts pane. An owner-data list (7700) of
// the session's tradable instruments (the view's filter, else all of them)
// with their market data from the document's stream, in 21 columns, and a
// totals row that sums deals, volume, interest and the order sizes. A
// timer of ReAskPeriod recounts and repaints it, and builds the rows again
// when the trading period or ShowAllInstruments changed. A double click
// makes the row's instrument the current one; a cell whose price just moved
// is painted in its colour-table entry's colours while the entry is
// enabled, fading to the normal colours within 10 seconds; a right double click (and
// command 1422) opens its contract specification. Typing in the list finds
// the next row whose code begins with the typed text. Without a stream the
// list shows only the totals row. GUI thread only.
//
// The options terminal's list of traded option contracts is this view with
// its own column table, rows, cells, colours, filter dialog and document
// (the protected constructor and the virtual hooks below).
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "base/futcommon/fut_common_rows.h"
#include "controls/core/list_owner.h"
#include "controls/list_view_ctrl.h"
#include "docking/dock_view.h"

class CFutCommonDoc;
class QMenu;
struct ColorEntry;
struct ListColumnDef;
namespace ext {
class CZvFutSessContentsDataStream;
}
class CFutCommonView;

// The view's list: the report list whose typed keys find a row through the
// view, a key typed again and again stepping through the rows it begins.
class CFutCommonListCtrl final : public QorControls::CListViewCtrl {
  public:
    CFutCommonListCtrl(CFutCommonView* view, QWidget* parent);
    void keyboardSearch(const QString& search) override;

  private:
    CFutCommonView* m_view;
    QString m_typed;
    QElapsedTimer m_since;
};

class CFutCommonView : public Docking::CMenuDockView, public QorControls::IListOwnerData {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 7700;
    static constexpr int IDR_MENU = 1420;
    static constexpr int ID_CONTRACT = 1422, ID_HORZ_GRID = 1423, ID_VERT_GRID = 1424;
    static constexpr int ID_HORZ_HIGHLIGHT = 1425, ID_VERT_HIGHLIGHT = 1426, ID_TRIADS = 1427;
    static constexpr int ID_OPTIONS = 1428, ID_COLUMNS = 1429, ID_FILTER = 1430;
    static constexpr int kOptionsGroup = 400;  // the Tables page's traded contracts
    static constexpr int IDB_IMAGES = 140, kImageWidth = 10;
    static constexpr int ID_DESKS = 1421, ID_FIRST_DESK = 6180, kMaxDesks = 32;
    static constexpr int IDS_STATUS = 223, IDS_TOTAL = 8200, IDS_CAPTION = 8210;
    static constexpr uint32_t kTimerId = 0xABCD1001;

    struct Options {
        bool need_align_columns = false;  // OptionNeedAlignColumns
        bool tool_tips = true;            // OptionToolTip
        int re_ask_period = 250;          // ReAskPeriod (250 at least)
        int profit_digits = 3;            // nProfitDigit
        ext::CZvFutSessContentsDataStream* instruments = nullptr;
        // The session switch and ShowAllInstruments, read at each refresh.
        std::function<bool()> period;
        std::function<bool()> show_all;
        // A double click: the code of the row's instrument.
        std::function<void(const std::string& code)> select_instrument;
        // The contract specification of an instrument (null: none).
        std::function<void(int32_t isin_id)> contract_spec;
        // The options dialog on a group of its Tables page.
        std::function<void(int group)> show_options;
        // The caption's node name and code.
        std::string node_name, own_code;
    };

    CFutCommonView(CFutCommonDoc* document, Options options, QWidget* parent = nullptr);
    ~CFutCommonView() override;

    const char* ClassName() const override { return m_class_name; }
    static const char* GetViewKey() { return "FutCommonViewKey"; }
    void SetSettingsKey(std::string key) { m_key = std::move(key); }
    std::string GetSettingsKey() const { return m_key; }
    // Shares the filter and builds the rows.
    void SetFilter(const futcommon::FutCommonFilter& filter);
    void SetColumnLayout(const CColumnLayout& layout);

    void OnInitialUpdate();
    // The settings the view was made with taken again (the options dialog
    // changed them), the header tips set as they say, and the refresh.
    void SetDisplayOptions(bool need_align_columns, bool tool_tips, int profit_digits);
    // The document goes before the pane: the pane shows only its totals
    // row from now on and stores nothing.
    virtual void DetachDocument();
    void OnUpdate();
    void BuildRows();
    void UpdateCaption();
    // The caption with the user's code after a firm change.
    void SetOwnCode(const std::string& own_code);
    // The type-ahead: the row found for `text` (the same text again: the
    // next one), -1 for none.
    int FindItem(const std::string& text);
    void OnCommand(int id);
    void FillContextMenu(QMenu& menu) const;

    void ApplyProperties() override;
    void StoreColumnWidths() override;
    void GetInitialRect(Docking::Rect& rect) const override;

    // IListOwnerData: the rows and the totals row.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;
    // Every row draws image 0 of bitmap 140 (blank).
    int ItemImage(int row) const override;
    // The list's cell colour hook: a cell of a row whose record has a
    // change mark of the column with an enabled entry, less than 10 s old,
    // takes the fading colours of the colour table (true); else false.
    virtual bool CellColors(int row, int column, uint32_t& text, uint32_t& back) const;

    CFutCommonListCtrl* List() const { return m_list; }
    const std::vector<int32_t>& Rows() const { return m_rows; }
    bool DividesOnTriads() const { return m_triads; }

  protected:
    // A variant: its columns (`column_count` entries of `columns`), its
    // class name and its settings' view key; no futures document.
    CFutCommonView(Options options, ListColumnDef* columns, int column_count,
                   const char* class_name, const char* view_key, QWidget* parent);

    // The hooks a variant replaces.
    // The rows for the session switch and ShowAllInstruments.
    virtual std::vector<int32_t> MakeRows(bool period, bool show_all) const;
    // The layout and the filter handed to the document.
    virtual void KeepColumns();
    virtual void KeepFilter();
    // The filter dialog on the view's filter; true after OK or reset.
    virtual bool RunFilterDialog();
    // The id and short code of the instrument shown as `code` (0 for none).
    virtual int32_t FindByCode(const std::string& code, std::string* short_code) const;
    // The list's colours while the entry is on.
    virtual const ColorEntry& UsualColors() const;

    const Options& ViewOptions() const { return m_options; }
    futcommon::FutCommonFilter& Filter() { return m_filter; }
    const futcommon::FutCommonFilter& Filter() const { return m_filter; }
    CColumnLayout& Layout() { return m_layout; }
    void ClearRows() { m_rows.clear(); }

    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    // The code shown in column 0 of the focused row (row 0 when `or_first`
    // and none has the focus); empty for none.
    std::string FocusedCode(bool or_first) const;
    void OnContractSpec();
    void OnDivideOnTriads();
    void OnColumns();
    void OnFilter();
    // Desk i of the submenu: the row's instrument window moves there.
    void OnDesk(int index);

    CFutCommonDoc* m_document;
    Options m_options;
    ListColumnDef* m_columns;
    int m_column_count;
    const char* m_class_name;
    CFutCommonListCtrl* m_list = nullptr;
    futcommon::FutCommonFilter m_filter;
    std::vector<int32_t> m_rows;
    bool m_triads = false;
    std::string m_key;
    CColumnLayout m_layout;
    bool m_period = false, m_show_all = false;
    futcommon::FindState m_find;
    QTimer m_timer;
};
