// The off-system (negotiated) order dialogs: CNoSystemOrder (template 248,
// plain futures orders of the own-orders store) and CNoSystemMultilegOrder
// (template 284, repo and multi-leg orders of the multi-leg store). Each is
// a modeless dialog of the main frame, made by its command (350, 377) on
// first use and afterwards only shown and hidden; it lists the store's firm
// OTC list (the firm's own negotiated orders and those addressed to it) in
// an owner-data list that a timer refreshes while the dialog is visible.
//
// The dialogs send one transaction of their own, the deletion of an own
// order; a new, answered or changed order goes through the order entry
// dialog in negotiated mode, with this dialog as its opener (a change
// deletes the selected order through DeleteOrderForReplacement first).
//
// The store's lock is held for one refresh, one cell, one pre-fill or one
// deletion look-up, never across the order entry dialog or a transaction.
// What they read besides the stores is the process-wide CNoSystemContext
// the application sets. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "controls/core/list_owner.h"
#include "entry/input_claim_dlg.h"
#include "ext/ref_ptr.h"
#include "ext/stream_locker.h"
#include "mainframe/frame_commands.h"

struct ListColumnDef;
struct CTradeAppSettings;
struct FutSessContentsRecord;
class CZvFutInfoDataStream;
class CZvFutOrderBookDataStream;
class CZvMultilegOrdersDataStream;
class QLabel;
class QPushButton;
namespace ext {
class CZvFutSessContentsDataStream;
}
namespace QorControls {
class CListViewCtrl;
class CQorComboBox;
class CQorEdit;
}  // namespace QorControls

// The sort choices of the two dialog kinds (combo 560), kept while the
// program runs.
extern int32_t g_nNegotiatedOrderSort;
extern int32_t g_nNegotiatedMultilegOrderSort;

// What the order entry is opened with: the pending order's process-wide
// values are set already; `isin_id` is the current instrument while the
// dialog is made (negative: unchanged).
struct NegotiatedOrderEntry {
    int32_t direction = 1;
    int32_t is_new = 1;
    int32_t isin_id = -1;
    bool multileg = false;
};

struct CNoSystemContext {
    const CTradeAppSettings* settings = nullptr;
    // The stores' lock readers (null: no rows).
    std::function<ext::CZvDSLockReader<CZvFutOrderBookDataStream>()> order_book;
    std::function<ext::CZvDSLockReader<CZvMultilegOrdersDataStream>()> multileg_orders;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments;
    CZvFutInfoDataStream* fut_info = nullptr;
    // Pane 0 of the status bar (null: the main frame's).
    std::function<void(const std::string& text)> show_status;
    // FutDelOrder of an order: true when it went through, with the
    // reply's quantity in `remaining`.
    std::function<bool(int64_t id_ord, int32_t& remaining)> delete_order;
    // Opens the order entry dialog (null: CInputClaimDlg with the opener).
    std::function<void(const NegotiatedOrderEntry& entry, QWidget* opener)> open_order_entry;
    // The contract specification (null: the modal CContract).
    std::function<void(int32_t isin_id, QWidget* parent)> show_contract;
};
void SetNoSystemContext(const CNoSystemContext& context);
const CNoSystemContext& GetNoSystemContext();

// Registers the dialogs as the main frame's windows of commands 350 and
// 377 (and the deal dialogs' 349 and 376): made on first use, initialised
// and shown at once.
void RegisterNoSystemDialogs();

// printf into a string, cut at 127 characters.
template <class... Args>
std::string NoSystemPrintf(const char* format, Args... args) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, format, args...);
    return n > 0 ? std::string(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1))
                 : std::string();
}
// A string of the language module as a QString.
QString NoSystemRes(uint32_t id);
// The dialog's text of a control, the built-in one when the module has none.
QString NoSystemDialogText(int dialog, int control, const char* builtin);

// The text a repo or multi-leg instrument is shown by: its underlying
// code with bit 0x10000 of signs, else the display code of its far leg, or
// of its near leg when that is empty.
std::string RepoInstrumentText(const FutSessContentsRecord& instrument);

// Whether the user's own account (g_szOwnClientCode) has a firm record
// with a VQN code of its own, under the reference data's lock; false
// without reference data.
bool FirmHasOffSystemRights(CZvFutInfoDataStream* fut_info);

// One order as the dialogs use it, read under the store's lock.
struct NegotiatedOrderValues {
    int64_t id_ord = 0;
    int32_t isin_id = 0;
    int32_t dir = 0;
    int32_t amount = 0;
    int32_t status = 0;
    double price = 0, rate_price = 0, swap_price = 0;
    std::string firm;    // the first 4 characters of client_code
    std::string client;  // the 3 after them
    std::string comment, login_from, broker_to_vqn, broker_from_vqn;
    int exp_year = 0, exp_month = 0, exp_day = 0;
    int moment_year = 0, moment_month = 0, moment_day = 0;
};

class CNoSystemOrderBase : public QDialog,
                           public QorControls::IListOwnerData,
                           public IOrderEntryOpener,
                           public IAdditionalProperties {
    Q_OBJECT

  public:
    enum : int {
        IDC_LIST = 426,
        IDC_SORT = 560,
        IDC_NAME = 579,
        IDC_EDIT = 481,
        IDC_DELETE = 478,
        IDC_ADD = 480,
        IDC_EXIT = 2,
        IDC_SORT_LABEL = 6000,
        ID_ENTER = 485
    };
    enum : uint32_t {
        IDS_NO_SELECTED = 1051,
        IDS_NO_ACTIVE = 1053,
        IDS_NOT_OWN_DELETE = 1056,
        IDS_NOT_OWN_EDIT = 1057,
        IDS_NO_RIGHTS = 6234
    };

    ~CNoSystemOrderBase() override;

    // The creation steps; false when the firm has no off-system rights (the
    // dialog is made all the same).
    bool OnInitDialog();
    // Commands 480 and 485 (mode 1: answer or new) and 481 (mode 0: change).
    void InsertUpdateOrder(int mode);
    // Command 478: true when the exchange deleted the selected own order.
    bool DeleteSelectedOrder();
    void ViewInfContract();
    void OnSortOrderComboSelChange();
    void SetSelectedIsinAsCurrent();
    void RefreshView();
    void GetAdditionalProperties() override;

    // IListOwnerData.
    int ItemCount() const override;
    std::string CellText(int row, int column) const override;
    // The order at a row of the firm OTC list; none past its end.
    virtual std::optional<NegotiatedOrderValues> GetOrderAt(int row) const = 0;

    // IOrderEntryOpener.
    Kind OpenerKind() const override { return Kind::kNegotiatedDialog; }
    bool DeleteOrderForReplacement(int64_t order_id, bool confirm, const std::string& question,
                                   int32_t& deleted_amount) override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QorControls::CQorComboBox* SortCombo() const { return m_sort; }
    QorControls::CQorEdit* NameEdit() const { return m_name; }
    QWidget* Item(int id) const;
    int32_t DeletedAmount() const { return m_deleted_amount; }
    bool RefreshTimerActive() const { return m_timer.isActive(); }
    int RefreshCount() const { return m_refreshes; }
    virtual uint32_t TimerId() const = 0;
    virtual int ColumnCount() const = 0;

  protected:
    CNoSystemOrderBase(int template_id, QWidget* parent);

    // What the two kinds differ in.
    virtual const char* ClassName() const = 0;
    virtual const ListColumnDef* Columns() const = 0;
    virtual uint32_t SortText(int choice) const = 0;
    virtual int32_t& SortChoice() const = 0;
    virtual uint32_t StatusTextId() const = 0;
    virtual bool Multileg() const = 0;
    virtual int StoreCount() const = 0;
    virtual void SetStoreComparator(int choice) = 0;
    virtual std::string OrderText(const NegotiatedOrderValues& order, int column) const = 0;
    // The multi-leg pre-fill of an order (legs' dates, swap price, rate,
    // repo type).
    virtual void PrefillMore(const NegotiatedOrderValues&, const FutSessContentsRecord&) {}
    // The default client code for an order of another firm.
    virtual std::string OtherFirmClient(const FutSessContentsRecord& instrument) const;
    // The full name of an instrument, as the name field shows the selected
    // order's.
    virtual std::string InstrumentTitle(int32_t isin_id) const;
    // The order entry's pending values: no order type yet, then the
    // defaults of a new order, or those of an order of the list (false,
    // with the error shown, when the order may not be changed in `mode`).
    virtual void ClearOrderPreset();
    virtual void PrefillNewOrder();
    virtual bool PrefillFromOrder(const NegotiatedOrderValues& order, bool own, int mode);
    // Opens the order entry with its opener this dialog; the instrument of
    // the order is current while it runs.
    virtual void ShowOrderEntry(int32_t direction, int mode, int32_t isin_id);

    // The texts every table shares.
    std::string CodeText(const NegotiatedOrderValues& order) const;
    std::string FromText(const NegotiatedOrderValues& order) const;
    static std::string DirText(const NegotiatedOrderValues& order);
    static std::string ExpiryText(const NegotiatedOrderValues& order);
    ext::CZvFutSessContentsDataStream* Instruments() const;
    // The first selected row (-1: none); a beep (OptionBeepAnyError) and a
    // string in the status strip.
    int SelectedRow() const;
    void ShowError(uint32_t id);
    int Setting(int32_t CTradeAppSettings::*field, int fallback) const;

    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void reject() override;
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void CreateControls();
    void EnableRefreshTimer(bool shown);
    void OnTimerTick();
    bool DeleteSelected(int32_t& deleted_amount);
    void Protocol(const char* operation) const;

    const int m_template;
    int32_t m_deleted_amount = 0;
    QorControls::CListViewCtrl* m_list = nullptr;
    QorControls::CQorComboBox* m_sort = nullptr;
    QorControls::CQorEdit* m_name = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_exit = nullptr;
    QLabel* m_sort_label = nullptr;
    QTimer m_timer;
    int m_refreshes = 0;
    bool m_initialised = false;
};

// The plain orders' dialog. A terminal of another instrument kind derives
// from it with its own columns and the three instrument texts below.
class CNoSystemOrder : public CNoSystemOrderBase {
    Q_OBJECT

  public:
    static constexpr int IDD = 248;
    static constexpr uint32_t kTimerId = 0xABCD100B;
    static constexpr int kColumns = 11;
    explicit CNoSystemOrder(QWidget* parent = nullptr);
    std::optional<NegotiatedOrderValues> GetOrderAt(int row) const override;
    uint32_t TimerId() const override { return kTimerId; }
    int ColumnCount() const override { return kColumns; }

  protected:
    const char* ClassName() const override { return "CNoSystemOrder"; }
    const ListColumnDef* Columns() const override;
    uint32_t SortText(int choice) const override { return choice == 0 ? 1770 : 1771; }
    int32_t& SortChoice() const override { return g_nNegotiatedOrderSort; }
    uint32_t StatusTextId() const override { return 248; }
    bool Multileg() const override { return false; }
    int StoreCount() const override;
    void SetStoreComparator(int choice) override;
    std::string OrderText(const NegotiatedOrderValues& order, int column) const override;
    // An order's instrument (column 0), its price (1) and its contract
    // value in dollars (7).
    virtual std::string InstrumentName(int32_t isin_id) const;
    virtual std::string PriceText(int32_t isin_id, double price) const;
    virtual std::string ValueText(int32_t isin_id, double price) const;
};

class CNoSystemMultilegOrder final : public CNoSystemOrderBase {
    Q_OBJECT

  public:
    static constexpr int IDD = 284;
    static constexpr uint32_t kTimerId = 0xABCD1015;
    static constexpr int kColumns = 18;
    explicit CNoSystemMultilegOrder(QWidget* parent = nullptr);
    std::optional<NegotiatedOrderValues> GetOrderAt(int row) const override;
    uint32_t TimerId() const override { return kTimerId; }
    int ColumnCount() const override { return kColumns; }

  protected:
    const char* ClassName() const override { return "CNoSystemMultilegOrder"; }
    const ListColumnDef* Columns() const override;
    uint32_t SortText(int choice) const override { return choice == 0 ? 3200 : 3201; }
    int32_t& SortChoice() const override { return g_nNegotiatedMultilegOrderSort; }
    uint32_t StatusTextId() const override { return 284; }
    bool Multileg() const override { return true; }
    int StoreCount() const override;
    void SetStoreComparator(int choice) override;
    std::string OrderText(const NegotiatedOrderValues& order, int column) const override;
    void PrefillMore(const NegotiatedOrderValues& order,
                     const FutSessContentsRecord& instrument) override;
    std::string OtherFirmClient(const FutSessContentsRecord& instrument) const override;
};
