// CFutOrdersView and CMultilegOrdersView: the trader's own active orders
// and own multi-leg orders, docked panes of the orders-log document over
// its own-orders stores. Each shows the store's filtered list as an
// owner-data list (426) under the instrument combo (432) and the client
// combo (500), with Edit, Delete, Add and the sort combo (775) along the
// bottom. A timer polls the list's length; the cells are read from the
// store, under its lock, only while they are painted. The views never copy
// orders.
//
// Selection: the orders' selected bytes are the truth. A change of the
// list's selection writes the bytes under the store's lock, and after every
// poll the list's selection is set again from the bytes, so a selection
// follows its orders through re-sorts and re-filters.
//
// The instrument, client and sort choices are remembered per pane key in
// the application's combo selections; the column layout goes to the
// orders-log document. Orders are deleted through the context's delete
// hook; new and changed orders open the order entry dialog, which deletes a
// changed order through its view first. GUI thread only.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "controls/core/list_owner.h"
#include "docking/dock_view.h"
#include "ext/ref_ptr.h"
#include "ext/stream_locker.h"
#include "gui/order_entry_opener.h"
#include "gui/orders_log_view.h"

struct ListColumnDef;
class CFutOrdersLogDoc;
class CZvFutOrderBookDataStream;
class CZvMultilegOrdersDataStream;
class CComboSelections;
struct CColorTable;
class QComboBox;
class QMenu;
class QPushButton;
struct CTradeAppSettings;
struct FutSessContentsRecord;
namespace ext {
class CZvFutSessContentsDataStream;
}  // namespace ext
namespace QorControls {
class CComboDataSource;
class CListViewCtrl;
class CQorComboBox;
class CQorComboBoxDataBind;
}  // namespace QorControls

// The no-price marker of a multi-leg order added without a focused row.
double NoOrderPrice();

// What the order entry dialog is opened with.
struct OwnOrderEntry {
    bool add = true;        // a new order (else a change of `id_ord`)
    bool multileg = false;  // a multi-leg order
    int dir = 1;
    bool has_order = false;  // the values below come from an order
    double price = 0;        // the no-price marker for a multi-leg add
    int32_t amount = 0;
    int64_t id_ord = -1;
    int32_t isin_id = 0;
    std::string client, comment, expiry;  // expiry "YYYYMMDD" or empty
    double swap_price = 0, rate = 0;
    std::string rd_leg_expiry, rb_leg_expiry;
    // The opener: the view for a change, the instrument's window when an
    // add opens the order book (OptionOpenOrderBook), else none.
    enum class Opener { none, view, order_book } opener = Opener::none;
};

// What the panes read besides the document.
struct COwnOrdersContext {
    // The column layouts' keeper (null: none).
    CFutOrdersLogDoc* document = nullptr;
    // The stores' lock readers (null: the document's).
    std::function<ext::CZvDSLockReader<CZvFutOrderBookDataStream>()> order_book;
    std::function<ext::CZvDSLockReader<CZvMultilegOrdersDataStream>()> multileg_orders;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments;
    CComboSelections* selections = nullptr;
    QorControls::CComboDataSource* own_codes = nullptr;  // the firm's codes with " All own codes"
    const CTradeAppSettings* settings = nullptr;
    std::function<std::string()> firm;
    // The colour table whose out-of-bounds entry colours the orders priced
    // beyond their instrument's limits (null: g_ColorTable).
    const CColorTable* colors = nullptr;
    // The user's firm (null: g_szFirmCode).
    // Status-bar texts (null: the main frame's status bar).
    std::function<void(const QString&)> show_status;
    // The protocol's message box (null: ProtocolMessageBox).
    std::function<int(int show, const std::string& text, uint32_t type)> message_box;
    // The delete transaction of one order; its reply's amount into `deleted`.
    std::function<bool(int64_t id_ord, int32_t& deleted)> delete_order;
    // The order entry dialog (null: the order entry dialog itself, over
    // the pending order's values and the current instrument).
    std::function<void(const OwnOrderEntry&, QWidget* opener)> open_order_entry;
    // The open order entry dialogs of each direction (null: the dialogs'
    // own counters).
    std::function<int(int dir)> open_dialogs;
    // The contract specification of an instrument (null: nothing).
    std::function<void(int32_t isin_id)> show_contract;
    // The options dialog at a group of its tables page (null: nothing).
    std::function<void(int group)> show_options;
};

// One order as the views use it, read under the store's lock.
struct OwnOrderValues {
    int64_t id_ord = 0;
    int32_t isin_id = 0;
    int dir = 0;
    int32_t amount = 0;
    std::string client;  // the 3 characters after the firm code
    std::string comment;
    int year = 0, month = 0, day = 0;  // date_exp
    double price = 0, rate_price = 0, swap_price = 0;
};
namespace ownorders {
struct OwnOrderRecord;
struct MultilegOrderRecord;
}  // namespace ownorders
// The values of a store's order (read under the store's lock).
OwnOrderValues OwnOrderValuesOf(const ownorders::OwnOrderRecord& record);
OwnOrderValues OwnOrderValuesOf(const ownorders::MultilegOrderRecord& record);

class COwnOrdersViewBase : public Docking::CMenuDockView,
                           public QorControls::IListOwnerData,
                           public IOrdersDocPane,
                           public IOrderEntryOpener {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 426, IDC_ISIN = 432, IDC_CLIENT = 500, IDC_EDIT = 481,
                         IDC_DELETE = 478, IDC_ADD = 480, IDC_SORT = 775;
    static constexpr int IDR_MENU = 545, ID_ADD = 1400, ID_EDIT = 1401, ID_DELETE = 1402,
                         ID_CONTRACT = 1403, ID_HORZ_GRID = 1404, ID_VERT_GRID = 1405,
                         ID_HORZ_HIGHLIGHT = 1406, ID_VERT_HIGHLIGHT = 1407, ID_OPTIONS = 1408,
                         ID_COLUMNS = 1409, ID_TRIADS = 1410, ID_ENTER = 485, ID_SPACE = 487,
                         ID_PREV_GROUP = 488, ID_NEXT_GROUP = 489;
    static constexpr int IDS_STATUS = 253, IDS_ENTER_UPDATE = 1806, IDS_ENTER_ADD = 1807,
                         IDS_DELETE_HEADER = 1808, IDS_NO_ORDER = 1051, IDS_NOT_OWN = 1056,
                         IDS_NOT_FOUND = 1059, IDS_MANY_DIALOGS = 1050, IDS_DELETE_MANY = 7650,
                         IDS_ALL_CODES = 1432;

    ~COwnOrdersViewBase() override;

    void SetSettingsKey(std::string key) override { m_key = std::move(key); }
    std::string GetSettingsKey() const override { return m_key; }
    void SetColumns(const CColumnLayout& layout) override;

    void OnInitialUpdate();
    // The list's length from the store, its selection from the orders'
    // bytes, a repaint.
    void OnUpdate();
    void OnCommand(int id);
    void FillContextMenu(QMenu& menu) const;

    void InsertUpdateOrder(bool add, bool counter, bool by_enter);
    bool DeleteSelectedOrders(bool confirm, const std::string& header, int64_t order_id);
    void JumpToNextOwnOrder(bool forward);
    void ViewInfContract();
    void RefreshView();
    void OnDivideOnTriads();
    void OnSortOrderComboSelChange();
    void OnIsinComboSelChange();
    void OnClientComboSelChange();
    // The order at a list row under the store's lock; none past the end.
    virtual std::optional<OwnOrderValues> GetOrderAt(int row) const = 0;

    void ApplyProperties() override;
    void StoreColumnWidths() override;
    void GetInitialRect(Docking::Rect& rect) const override;
    // The lower half of the working area, a quarter of its width, at its
    // left edge.
    static QRect InitialRectIn(const QRect& working);
    // The children's rectangles for a client size, row height and look.
    struct Placement {
        QRect isin, client, list, edit, del, add, sort;
        int field_height;
    };
    static Placement PlaceFor(int width, int height, int row_height, bool flat);

    // IOrderEntryOpener: the dialog that changes one of these orders
    // deletes it through the view first.
    Kind OpenerKind() const override { return Kind::kOrdersView; }
    bool DeleteOrderForReplacement(int64_t order_id, bool confirm, const std::string& question,
                                   int32_t& deleted_amount) override;

    // IListOwnerData.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QComboBox* IsinCombo() const;
    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }
    QComboBox* SortCombo() const;
    CColumnLayout& Layout() { return m_layout; }
    bool DividesOnTriads() const { return m_triads; }
    int32_t DeletedAmount() const { return m_deleted_amount; }
    int TimerInterval() const { return m_timer.interval(); }
    // The client filter text of a combo text: empty for " All own codes".
    static std::string GetClientFilterText(const std::string& text);

  protected:
    COwnOrdersViewBase(const COwnOrdersContext* context, int columns, QWidget* parent);

    // What the two stores differ in.
    virtual const ListColumnDef* Columns() const = 0;
    virtual int CaptionId() const = 0;
    virtual uint32_t IsinFlags() const = 0;
    virtual int OptionsGroup() const = 0;
    virtual bool Multileg() const = 0;
    virtual int StoreCount() const = 0;
    virtual std::string OrderText(const OwnOrderValues& order, int column) const = 0;
    virtual bool RowSelected(int row) const = 0;
    // The bytes of rows first..last (-1, -1: every listed order).
    virtual void SetRowsSelected(int first, int last, bool on) = 0;
    virtual void SortStore(int index) = 0;
    virtual void FilterStore(int32_t isin_id, const std::string& client) = 0;
    virtual std::optional<OwnOrderValues> FindOrder(int64_t id_ord) const = 0;
    // The grouping key of every listed order, in list order, read under one
    // lock of the store: the instrument (`by_isin`) or the client code.
    virtual std::vector<int64_t> GroupKeys(bool by_isin) const = 0;
    // A row's own colours (the list's when false).
    virtual bool RowColors(int /*row*/, uint32_t& /*text*/, uint32_t& /*back*/) const {
        return false;
    }
    // Which price the single-order delete text shows.
    virtual double DeletePrice(const OwnOrderValues& order) const { return order.price; }
    // The window number of a child (the futures number): the options
    // terminal's pane has its own.
    virtual int ControlId(int id) const { return id; }
    // The instrument combo's items: the "all" item, then the instruments
    // the pane's flags keep, `selected` chosen (the futures session's; the
    // options terminal's pane lists its options).
    virtual void FillIsinItems(QComboBox* combo, int32_t selected) const;

    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    const COwnOrdersContext* m_context;
    QString Status(int id) const;
    void ShowStatus(const QString& text, bool beep) const;
    std::string FormatTriads(std::string text) const;
    std::string Firm() const;
    int Setting(int32_t CTradeAppSettings::* field, int fallback) const;

  private:
    // The order entry dialog over the pending order's values.
    void OpenOrderEntryDialog(const OwnOrderEntry& entry);
    bool DeleteOrders(bool confirm, const std::string& header, int64_t order_id,
                      int32_t* deleted_amount);
    void PlaceChildren();
    void RestoreIsinSelection();
    void RestoreClientSelection();
    void RestoreSortOrder();
    void SelectionFromBytes();
    void OnSelectionChanged();
    void ShowContextMenu(const QPoint& global);

    int32_t m_deleted_amount = 0;
    QorControls::CListViewCtrl* m_list = nullptr;
    QorControls::CQorComboBox* m_isin = nullptr;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_add = nullptr;
    QorControls::CQorComboBox* m_sort = nullptr;
    bool m_initialised = false;
    bool m_syncing = false;  // the list's selection is being set from the bytes
    bool m_triads = false;
    std::string m_key;
    const int m_columns;
    CColumnLayout m_layout;
    QTimer m_timer;
};

class CFutOrdersView : public COwnOrdersViewBase {
    Q_OBJECT

  public:
    static constexpr uint32_t kTimerId = 0xABCD1009;
    static constexpr int kColumns = 9;
    explicit CFutOrdersView(const COwnOrdersContext* context, QWidget* parent = nullptr);
    const char* ClassName() const override { return "CFutOrdersView"; }
    static const char* GetViewKey() { return "FutOrdersViewKey"; }
    std::optional<OwnOrderValues> GetOrderAt(int row) const override;
    // The order's price lies beyond the instrument's limits (by more than
    // 0.000001), with HighlightOrdersOutOfBound on.
    virtual bool IsOrderOutOfBounds(int row) const;

  protected:
    const ListColumnDef* Columns() const override;
    int CaptionId() const override { return 1800; }
    uint32_t IsinFlags() const override { return 0x85; }
    int OptionsGroup() const override { return 100; }
    bool Multileg() const override { return false; }
    int StoreCount() const override;
    std::string OrderText(const OwnOrderValues& order, int column) const override;
    bool RowSelected(int row) const override;
    void SetRowsSelected(int first, int last, bool on) override;
    void SortStore(int index) override;
    void FilterStore(int32_t isin_id, const std::string& client) override;
    std::optional<OwnOrderValues> FindOrder(int64_t id_ord) const override;
    std::vector<int64_t> GroupKeys(bool by_isin) const override;
    // OrdersOutOfBoundText on OrdersOutOfBoundFon for an order out of bounds.
    bool RowColors(int row, uint32_t& text, uint32_t& back) const override;
};

class CMultilegOrdersView final : public COwnOrdersViewBase {
    Q_OBJECT

  public:
    static constexpr uint32_t kTimerId = 0xABCD1014;
    static constexpr int kColumns = 10;
    explicit CMultilegOrdersView(const COwnOrdersContext* context, QWidget* parent = nullptr);
    const char* ClassName() const override { return "CMultilegOrdersView"; }
    static const char* GetViewKey() { return "MultilegOrdersViewKey"; }
    std::optional<OwnOrderValues> GetOrderAt(int row) const override;

  protected:
    const ListColumnDef* Columns() const override;
    int CaptionId() const override { return 3450; }
    uint32_t IsinFlags() const override { return 0x83; }
    int OptionsGroup() const override { return 120; }
    bool Multileg() const override { return true; }
    int StoreCount() const override;
    std::string OrderText(const OwnOrderValues& order, int column) const override;
    bool RowSelected(int row) const override;
    void SetRowsSelected(int first, int last, bool on) override;
    void SortStore(int index) override;
    void FilterStore(int32_t isin_id, const std::string& client) override;
    std::optional<OwnOrderValues> FindOrder(int64_t id_ord) const override;
    std::vector<int64_t> GroupKeys(bool by_isin) const override;
};

// The money value of one contract of the instrument at the price (0 for an
// instrument the store lacks). The caller holds the store's lock.
double CalcPriceValueById(ext::CZvFutSessContentsDataStream& store, int32_t isin_id,
                          double price);
// The instrument's expiry "%d/%m/%y"; of its rb leg; of its rd leg.
std::string FormatIsinDate(const FutSessContentsRecord& instrument);
std::string FormatOrderIsinDate(const FutSessContentsRecord& instrument);
std::string FormatDealIsinDate(const FutSessContentsRecord& instrument);

// Registers "CFutOrdersView" and "CMultilegOrdersView" with the docking
// views' registry, each made over `*context`, which must outlive every pane
// made; false when either name was registered already.
bool RegisterOwnOrdersViews(const COwnOrdersContext* context);
