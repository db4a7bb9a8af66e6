// The deals windows over the trade document: CDealFormView (all deals of
// the market, F9, "DealFormViewKey") and COwnDealFormView (the current
// firm's deals, F11, "OwnDealsViewKey"), docked singleton views of the main
// frame. Each is an owner-data list (426) under an instrument combo (432);
// the own deals view has a client combo (500) for a user of more than one
// brokerage firm. The rows are read from the trade document by index,
// newest first, while they are painted; the row count is taken again when
// the document's timer posts the refresh message (0x0A01), which clears the
// document's flag for that view. The all deals view also follows the
// current instrument (0x0405). Column layouts are program-wide and go to
// the layout file's Grids element. GUI thread only.
#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "controls/core/list_owner.h"
#include "docking/dock_view.h"
#include "ext/ref_ptr.h"
#include "gui/no_max_frame.h"

class CComboSelections;
class CQtUiPoster;
class CTradeDoc;
class CZvFutInfoDataStream;
class CZvVMDataStream;
class QComboBox;
class QMenu;
struct CTradeAppSettings;
struct DealRecord;
struct RepoDealRecord;
struct ListColumnDef;
namespace ext {
class CZvFutSessContentsDataStream;
}
namespace QorControls {
class CComboDataSource;
class CListViewCtrl;
class CQorComboBox;
class CQorComboBoxDataBind;
}  // namespace QorControls
namespace tinyxml2 {
class XMLElement;
}

// What a terminal variant shows differently in the deals views (the
// options terminal: its series from its own store); a null member keeps the
// futures terminal's way.
struct CDealViewsForm {
    // The instrument column's text of a deal's instrument.
    std::function<std::string(int32_t isin_id)> name;
    // The price column's text, before the triads.
    std::function<std::string(const DealRecord& deal)> price;
    // The "USD" column's value, printed with the profit format.
    std::function<double(const DealRecord& deal)> value;
    // Fills an instrument combo: the first item (item data -1), then the
    // instruments (item data isin_id); selects `selected`, else item 0.
    std::function<void(QComboBox* combo, int32_t selected)> fill_isin;
    // The own deals view's columns (kColumns entries and the end entry),
    // registered with the language modules by the variant.
    ListColumnDef* own_columns = nullptr;
};

// What the deals and positions views read; one process-wide context that
// the application fills and clears (DealViewsContext()).
struct CDealViewsContext {
    // The variant's form of the deals views (null: the futures terminal's).
    const CDealViewsForm* form = nullptr;
    // Null: the views show nothing (the document has gone).
    CTradeDoc* trade_doc = nullptr;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments;
    // The reference data (the positions' instruments outside the session).
    ext::ref_ptr<CZvFutInfoDataStream> fut_info;
    // The variation margin of the positions (null: every margin is 0).
    ext::ref_ptr<CZvVMDataStream> vm;
    // Read and written: the instrument texts, the sort and grouping modes
    // (null: the defaults).
    CTradeAppSettings* settings = nullptr;
    // Registers the views under their targets (null: no refresh posts).
    CQtUiPoster* poster = nullptr;
    CComboSelections* selections = nullptr;
    // " All own codes" then the current firm's client codes.
    QorControls::CComboDataSource* own_codes = nullptr;
    // The brokerage firms of the user (null: g_nFirmCount).
    std::function<int()> firm_count;
    // The contract specification of an instrument, -1 for none (null:
    // nothing opens).
    std::function<void(int32_t isin_id)> show_contract;
    // The options dialog at a group of its "Tables" page (null: nothing).
    std::function<void(int group)> show_options;
    // Status-bar texts (null: the main frame's status bar).
    std::function<void(const QString&)> show_status;
};
CDealViewsContext& DealViewsContext();

// Selects in a client combo the text remembered for the view key and the
// current firm, the first item when there is none or the list lacks it;
// the combo tells no change (only the user's choices are remembered).
void RestoreClientChoice(QorControls::CQorComboBoxDataBind* combo, const char* key);

// A deal moment as "%H:%M:%S" in local time.
std::string DealTimeText(int64_t moment);

// The texts of a repo deal that its lists show.
enum class RepoDealField {
    name,             // the instrument's name
    instrument_text,  // RepoInstrumentText of the instrument
    near_date,
    far_date,
    amount,
    price,   // the near leg's order price format
    price5,  // the same, five decimals allowed
    swap_price,
    rate,
    summ,  // quantity times the near leg's price value, "%.2f"
    sell,  // the seller's client code when the seller's firm is `firm`
    buy,
    sell_login,
    buy_login,
    kind_text,
    time,      // the moment as DealTimeText
    set_time,  // the same, empty when the moment is not set
    usd,
    id,
    sell_comment,  // when the seller's firm is `firm`
    buy_comment,
    kind_code,
    none
};
std::string RepoDealText(const RepoDealRecord& deal, RepoDealField field, const std::string& firm);

// What the two deals views share: the list and instrument combo, the
// context menu (four grid toggles, columns, triads, options), the cells.
class CDealsViewBase : public Docking::CMenuDockView, public QorControls::IListOwnerData {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 426, IDC_ISIN = 432, IDC_CLIENT = 500;
    static constexpr int kColumns = 8;
    static constexpr uint32_t kWmCurrentIsinChanged = 0x0405;

    ~CDealsViewBase() override;

    virtual void OnInitialUpdate() = 0;
    // The refresh message: the count taken again, the document's flag
    // cleared.
    virtual int OnUpdateQuery() = 0;
    // The rows counted again as the view's own refresh does it (the
    // triads, the properties).
    virtual void Recount() = 0;
    void OnCommand(int id);
    void FillContextMenu(QMenu& menu) const;
    void OnDivideOnTriads();
    // The contract specification of the chosen instrument; nothing with
    // " All contracts".
    void ViewInfContract();

    void ApplyProperties() override;
    void StoreColumnWidths() override;
    void GetInitialRect(Docking::Rect& rect) const override;
    // The widest useful size: the shown columns' widths plus 4 (plus a
    // scroll bar's width when the rows do not fit a page, plus a border
    // with grid style bit 0x800000 where the view says so), within `limit`.
    QSize MaxTrackSize(const QSize& limit) const;

    // IListOwnerData.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QComboBox* IsinCombo() const;
    int32_t CurrentIsin() const { return m_isin_id; }
    bool DividesOnTriads() const { return m_triads; }

  protected:
    struct Ids {
        int status, caption, menu, first_grid, columns, triads, options, options_group;
        int initial_quarter;  // the first rectangle's quarter of the height, from the top
    };
    CDealsViewBase(const Ids& ids, CColumnLayout& layout, QWidget* parent);

    // Makes the combo and the list with the table's first `count` columns.
    void CreateChildren(ListColumnDef* table, int count);
    // Fills the instrument combo (the form's filler, else the session's
    // instruments with `flags`) selecting `selected`.
    void FillInstruments(uint32_t flags, int32_t selected);
    // The deal of a row, newest first; empty past the end.
    virtual ext::ref_ptr<DealRecord> DealAt(int row) const = 0;
    // The price text (before triads).
    virtual std::string PriceText(const DealRecord& deal) const = 0;
    // The table column shown at a list column.
    virtual int ColumnOf(int column) const { return column; }
    virtual bool BorderInTrackSize() const { return false; }
    // The client combo under the instrument combo (null: none).
    virtual QWidget* SecondCombo() const { return nullptr; }
    virtual void PlaceChildren();
    // Selects the combo item of an instrument by its code or full code,
    // item 0 for -1 or an instrument the combo does not list.
    void SelectIsinItem(int32_t isin_id);
    // Sets the list's count and repaints it (columns sized by the option).
    void SetRowCount(int count);
    // The same with the count cut to the own deals' limit (`own`) or the
    // market deals' one.
    void SetLimitedRowCount(size_t count, bool own);
    // The current instrument changed (0x0405); false: the view does not
    // follow it.
    virtual bool OnCurrentIsin(int32_t /*isin_id*/) { return false; }
    // `count` cut to the limit while the option is on; a limit of 0 or less
    // reads as `fallback`, one above 100000 as 100000.
    size_t Limited(size_t count, int32_t CTradeAppSettings::* option,
                   int32_t CTradeAppSettings::* limit, int32_t fallback) const;
    int Setting(int32_t CTradeAppSettings::* field, int fallback) const;
    std::string Firm() const;
    int FirmCount() const;
    void ShowStatus(const QString& text) const;

    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    const Ids m_ids;
    CColumnLayout& m_layout;
    QorControls::CListViewCtrl* m_list = nullptr;
    QorControls::CQorComboBox* m_isin = nullptr;
    int32_t m_isin_id = -1;
    int m_row_count = 0;
    bool m_triads = false;
    int m_count = 0;
};

class CDealFormView final : public CDealsViewBase {
    Q_OBJECT

  public:
    static constexpr int IDS_STATUS = 210, IDS_CAPTION = 1222, IDR_MENU = 1440;
    static constexpr int ID_HORZ_GRID = 1441, ID_OPTIONS = 1445, ID_COLUMNS = 1446,
                         ID_TRIADS = 1447;
    static constexpr int kOptionsGroup = 300;

    explicit CDealFormView(QWidget* parent = nullptr);
    ~CDealFormView() override;
    const char* ClassName() const override { return "CDealFormView"; }
    static const char* GetViewKey() { return "DealFormViewKey"; }

    void OnInitialUpdate() override;
    int OnUpdateQuery() override;
    void RefreshView();
    void Recount() override { RefreshView(); }
    // Refills the combo (flags 5) keeping the choice, or " All contracts"
    // with `reset`; the choice's text becomes DealIsinString.
    void FillIsinCombo(bool reset);
    void OnAuctionChange();
    // Switches to an instrument, -1 all; an instrument the combo does not
    // list shows under " All contracts".
    void DealListView(int32_t isin_id);

    // The shared layout, 8 columns with firms, else 6, under "DealFormView"
    // or "DealFormView_V".
    static void SaveColumns(tinyxml2::XMLElement* grids);
    static bool RestoreColumns(const tinyxml2::XMLElement* grids);
    static CColumnLayout& Layout();
    static const char* GridName();

  protected:
    ext::ref_ptr<DealRecord> DealAt(int row) const override;
    std::string PriceText(const DealRecord& deal) const override;
    int ColumnOf(int column) const override;
    bool OnCurrentIsin(int32_t isin_id) override;

  private:
    bool WithNonSystem() const;
};

class COwnDealFormView final : public CDealsViewBase {
    Q_OBJECT

  public:
    static constexpr int IDS_STATUS = 254, IDS_CAPTION = 1790, IDR_MENU = 1450;
    static constexpr int ID_HORZ_GRID = 1451, ID_OPTIONS = 1455, ID_COLUMNS = 1456,
                         ID_TRIADS = 1457;
    static constexpr int kOptionsGroup = 800;

    explicit COwnDealFormView(QWidget* parent = nullptr);
    ~COwnDealFormView() override;
    const char* ClassName() const override { return "COwnDealFormView"; }
    static const char* GetViewKey() { return "OwnDealsViewKey"; }

    void OnInitialUpdate() override;
    int OnUpdateQuery() override;
    // RestoreClientSelection when the client combo exists, then the refresh.
    void UpdateView();
    void Recount() override { UpdateView(); }
    void RefillIsinCombo(bool reset);
    void RestoreClientSelection();
    void OnAuctionChange();
    void OnClientCodeChange();
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }

    static void SaveColumns(tinyxml2::XMLElement* grids);
    static bool LoadColumns(const tinyxml2::XMLElement* grids);
    static CColumnLayout& Layout();

  protected:
    ext::ref_ptr<DealRecord> DealAt(int row) const override;
    std::string PriceText(const DealRecord& deal) const override;
    bool BorderInTrackSize() const override { return true; }
    QWidget* SecondCombo() const override;

  private:
    std::string ClientFilter() const;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
};

// What the two repo deals views share: the rows read from the trade
// document's repo containers, newest first, with the repo cells.
class CRepoDealsViewBase : public CDealsViewBase {
    Q_OBJECT

  public:
    std::string CellText(int row, int column) const override;

  protected:
    using CDealsViewBase::CDealsViewBase;
    ext::ref_ptr<DealRecord> DealAt(int) const override { return {}; }
    std::string PriceText(const DealRecord&) const override { return {}; }
    bool BorderInTrackSize() const override { return true; }
    // The deal of a row: element n - 1 - row of the view's container.
    ext::ref_ptr<RepoDealRecord> RepoDealAt(int row) const;
    // The view's container's size, with the repo lock held by the caller.
    virtual const std::vector<ext::ref_ptr<RepoDealRecord>>* Container() const = 0;
    size_t ContainerSize() const;
    // Keeps the shown instrument, or " All contracts" with `reset`.
    void FillMultilegCombo(bool reset);
};

// The firm's repo and multi-leg deals (command 388, "OwnRepoDealsViewKey"),
// of all codes or one when the firm has several.
class COwnRepoDealsView final : public CRepoDealsViewBase {
    Q_OBJECT

  public:
    static constexpr int IDS_STATUS = 288, IDS_CAPTION = 3600, IDR_MENU = 1450;
    static constexpr int ID_HORZ_GRID = 1451, ID_OPTIONS = 1455, ID_COLUMNS = 1456,
                         ID_TRIADS = 1457;
    static constexpr int kOptionsGroup = 820, kRepoColumns = 10;
    static constexpr char kWindowClass[] = "FUTURE_OWN_REPO_DEALS_MDI_CHILD_WND";

    explicit COwnRepoDealsView(QWidget* parent = nullptr);
    ~COwnRepoDealsView() override;
    const char* ClassName() const override { return "COwnRepoDealsView"; }
    static const char* GetViewKey() { return "OwnRepoDealsViewKey"; }

    void OnInitialUpdate() override;
    int OnUpdateQuery() override;
    void UpdateView();
    void Recount() override { UpdateView(); }
    void FillInstrumentCombo(bool initial);
    void OnAuctionChange();
    void OnClientChange();
    void RestoreClientSelection();
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }

    static void SaveColumns(tinyxml2::XMLElement* grids);
    static bool RestoreColumns(const tinyxml2::XMLElement* grids);

  protected:
    const std::vector<ext::ref_ptr<RepoDealRecord>>* Container() const override;
    QWidget* SecondCombo() const override;

  private:
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
};

// Every repo and multi-leg deal of the market (command 387,
// "RepoDealsViewKey"); follows the current instrument (0x0405).
class CRepoDealsView final : public CRepoDealsViewBase {
    Q_OBJECT

  public:
    static constexpr int IDS_STATUS = 287, IDS_CAPTION = 3550, IDR_MENU = 1440;
    static constexpr int ID_HORZ_GRID = 1441, ID_OPTIONS = 1445, ID_COLUMNS = 1446,
                         ID_TRIADS = 1447;
    static constexpr int kOptionsGroup = 320, kRepoColumns = 10, kRepoColumnsV = 8;
    static constexpr char kWindowClass[] = "FUTURE_REPO_DEALS_MDI_CHILD_WND";

    explicit CRepoDealsView(QWidget* parent = nullptr);
    ~CRepoDealsView() override;
    const char* ClassName() const override { return "CRepoDealsView"; }
    static const char* GetViewKey() { return "RepoDealsViewKey"; }

    void OnInitialUpdate() override;
    int OnUpdateQuery() override;
    void RefreshView();
    void Recount() override { RefreshView(); }
    void FillInstrumentCombo(bool initial);
    void OnAuctionChange();
    void DealListView(int32_t isin_id);

    // "RepoDealsView" (10 columns) or, without client codes,
    // "RepoDealsView_V" (8).
    static void SaveColumns(tinyxml2::XMLElement* grids);
    static bool RestoreColumns(const tinyxml2::XMLElement* grids);
    static const char* GridName();

  protected:
    const std::vector<ext::ref_ptr<RepoDealRecord>>* Container() const override;
    int ColumnOf(int column) const override;
    bool OnCurrentIsin(int32_t isin_id) override;
};

// Registers "CRepoDealsView" and "COwnRepoDealsView"; false when a name was
// taken.
bool RegisterRepoDealViews();

// A deals frame: the window class of its view and its first rectangle, 310
// wide, a quarter of the screen high, at the screen's right edge (not left
// of 0), `quarters` quarters down.
class CDealsChildWnd : public CNoMaxMDIChildWnd {
    Q_OBJECT

  public:
    bool PreCreateWindow(WinRect& rect, uint32_t& style) override;

  protected:
    CDealsChildWnd(const char* window_class, int quarters, QWidget* parent);

  private:
    const int m_quarters;
};

// The frame classes of the repo deals views, each known while it exists:
// the own one a quarter down, the market one at the top.
class CMDIOwnRepoDealsChildWnd final : public CDealsChildWnd {
    Q_OBJECT

  public:
    explicit CMDIOwnRepoDealsChildWnd(QWidget* parent = nullptr);
    ~CMDIOwnRepoDealsChildWnd() override;
    static CMDIOwnRepoDealsChildWnd* Instance();
};

class CMDIRepoDealsChildWnd final : public CDealsChildWnd {
    Q_OBJECT

  public:
    explicit CMDIRepoDealsChildWnd(QWidget* parent = nullptr);
    ~CMDIRepoDealsChildWnd() override;
    static CMDIRepoDealsChildWnd* Instance();
};

// Registers "CDealFormView" and "COwnDealFormView" with the docking views'
// registry over DealViewsContext(); false when a name was taken.
bool RegisterDealViews();

// The frame class of the deals document's template, at the top.
class CMDIDealChildWnd final : public CDealsChildWnd {
    Q_OBJECT

  public:
    static constexpr char kWindowClass[] = "FUTURE_DEAL_MDI_CHILD_WND";
    explicit CMDIDealChildWnd(QWidget* parent = nullptr);
};
