// CPosView: the positions view ("Positions", command 347, "PosViewKey"), a
// docked singleton of the main frame over the trade document's positions of
// the current brokerage firm: per client and instrument, or summed per
// instrument, with the day's trading, the net money and the variation
// margin, and a last row "Total" with the sums of the rows shown. An
// owner-data list (426) under the instrument (432) and client (500)
// combos, with the sort (8140) and grouping (8141) combos along the bottom.
// The list's count is taken again when the trade document's timer posts the
// refresh message (0x0A01); cells are read under the document's positions
// lock while they are painted, with the instruments', reference data's and
// variation-margin stores' locks inside it. The column layout is
// program-wide, kept under "PosView" in the layout file. GUI thread only.
// A terminal variant (the options terminal) derives from it: its columns,
// control ids, grouping choices, extra children and their places, and the
// position list it reads are virtual.
#pragma once

#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "base/trade/position_record.h"
#include "controls/core/list_owner.h"
#include "docking/dock_view.h"
#include "ext/ref_ptr.h"
#include "gui/no_max_frame.h"

class QComboBox;
class CZvLock;
struct ListColumnDef;
class QMenu;
struct CTradeAppSettings;
namespace QorControls {
class CListViewCtrl;
class CQorComboBox;
class CQorComboBoxDataBind;
}  // namespace QorControls
namespace tinyxml2 {
class XMLElement;
}

class CPosView : public Docking::CMenuDockView, public QorControls::IListOwnerData {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 426, IDC_ISIN = 432, IDC_CLIENT = 500, IDC_SORT = 8140,
                         IDC_GROUP = 8141;
    static constexpr int IDS_STATUS = 290, IDS_CAPTION = 8142, IDS_TOTAL = 8200,
                         IDS_ALL_CODES = 1432;
    static constexpr int IDR_MENU = 8150, ID_CONTRACT = 1403, ID_HORZ_GRID = 1404,
                         ID_OPTIONS = 1408, ID_COLUMNS = 1409, ID_TRIADS = 1410;
    static constexpr int kOptionsGroup = 140;
    static constexpr int kColumns = 15;

    explicit CPosView(QWidget* parent = nullptr);
    ~CPosView() override;
    const char* ClassName() const override { return "CPosView"; }
    static const char* GetViewKey() { return "PosViewKey"; }

    void OnInitialUpdate();
    // The count (rows shown plus the total row), a repaint, the document's
    // positions-changed flag cleared.
    virtual int OnUpdateQuery();
    // The instrument combo refilled, the client choice restored, the refresh.
    virtual void RefreshView();
    virtual void RefillIsinCombo();
    void RestoreClientSelection();
    void OnAuctionChange();
    void OnClientCodeChange();
    void OnSelchangeSortCombo();
    virtual void OnSelchangeGroupCombo();
    void OnDivideOnTriads();
    // The contract specification of the focused row's instrument (-1 for
    // the total row); nothing without a focused row.
    void ViewInfContract();
    void OnCommand(int id);
    void FillContextMenu(QMenu& menu) const;

    // Under the positions lock: the row's position; the total-row marker
    // just past the list; an empty holder further on.
    ext::ref_ptr<PositionRecord> GetPositionAt(int row) const;
    bool IsTotalRow(const ext::ref_ptr<PositionRecord>& row) const {
        return row && row.get() == m_total.get();
    }

    void ApplyProperties() override;
    void StoreColumnWidths() override;
    void GetInitialRect(Docking::Rect& rect) const override;

    // The children's places for a client size and row height.
    struct Placement {
        QRect isin, client, list, sort, group;
        int item_height;
    };
    static Placement PlaceFor(int width, int height, int row_height, bool flat);

    // IListOwnerData.
    int ItemCount() const override { return m_item_count; }
    std::string CellText(int row, int column) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QComboBox* IsinCombo() const;
    QComboBox* SortCombo() const;
    QComboBox* GroupCombo() const;
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }
    bool DividesOnTriads() const { return m_triads; }

    static void SaveColumns(tinyxml2::XMLElement* grids);
    static bool LoadColumns(const tinyxml2::XMLElement* grids);
    static CColumnLayout& Layout();

  protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  protected:
    // What a variant changes. The column table (kColumns entries and the
    // closing one); a control id of this view as the variant numbers it;
    // the sort and grouping combos' strings.
    virtual const ListColumnDef* ColumnTable() const;
    virtual std::vector<int> SortStrings() const { return {8143, 8144, 8145}; }
    virtual int ControlId(int id) const { return id; }
    virtual std::vector<int> GroupStrings() const { return {8147, 8146}; }
    // The children beyond the list and the four combos, made after the
    // list; the children placed for a row height.
    virtual void CreateExtraChildren() {}
    virtual void PlaceChildren(int row_height);
    // The grouping in force (the settings' choice).
    virtual int Grouping() const;
    // The list shown: its lock, its size and a row of it (the lock held).
    virtual CZvLock* PositionsLock() const;
    virtual size_t ViewSize() const;
    virtual ext::ref_ptr<PositionRecord> ViewAt(size_t index) const;
    // The filters handed to the document, the positions re-sorted, the
    // document's changed mark cleared.
    virtual void SetInstrumentFilter(const std::string& text);
    virtual void SetClientFilter(const std::string& text);
    virtual void ResortDocument();
    virtual void TakeChanged();
    // The number behind a summed column, for one position; whether the
    // column is written as a whole number ("%d") rather than money.
    virtual double ColumnValue(const PositionRecord& p, int column) const;
    virtual bool IsCountColumn(int column) const { return column <= 10; }
    virtual std::string InstrumentName(int32_t isin_id) const;
    virtual std::string InstrumentDate(int32_t isin_id) const;

    void PosPlaceChildren();
    int SelectedRow() const;

    QorControls::CListViewCtrl* m_list = nullptr;
    QorControls::CQorComboBox* m_isin = nullptr;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorComboBox* m_sort = nullptr;
    QorControls::CQorComboBox* m_group = nullptr;
    bool m_children = false;
    bool m_triads = false;
    int m_item_count = 0;
    int32_t m_isin_id = -1;
    std::string m_isin_filter;
    ext::ref_ptr<PositionRecord> m_total;

  private:
    // A column's text for one position (not the total row).
    std::string PositionText(const PositionRecord& p, int column) const;
    // fut_vm vm, fut_vm vm_real, opt_vm vm of the row's client (the firm's
    // total for an empty client).
    void MarginOf(const PositionRecord& p, double out[3]) const;
};

// Registers "CPosView" with the docking views' registry over
// DealViewsContext(); false when the name was taken.
bool RegisterPosView();

// The frame class of the positions view: its window class and first
// rectangle. While one exists the process-wide pointer names it.
class CMDIPosWnd final : public CNoMaxMDIChildWnd {
    Q_OBJECT

  public:
    static constexpr char kWindowClass[] = "FUTURE_POS_MDI_CHILD_WND";
    explicit CMDIPosWnd(QWidget* parent = nullptr);
    ~CMDIPosWnd() override;
    bool PreCreateWindow(WinRect& rect, uint32_t& style) override;
};
extern CMDIPosWnd* g_pPosWnd;
