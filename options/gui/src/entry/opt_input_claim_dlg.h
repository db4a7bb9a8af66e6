// vireza::CInputClaimDlg: the options terminal's modeless order entry
// dialog (template 227). One object per window; closed, it deletes itself
// and takes itself off the open-window counter of its current side.
//
// The values it opens with and remembers are the application's order memory
// (vireza/opt_order_entry.h); the rules, the checks after the fields were
// read and the sending are there too, the dialog giving them its fields,
// its questions and its focus (IOptEntryWindow). What it reads from the
// application (settings, the options store, the firms, the books, the
// transaction) is the process-wide OptEntryContext. The window it was opened
// from answers the deletion of an order being changed and the best quote
// through IOptOrderParent. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ext/ref_ptr.h"
#include "vireza/opt_order_entry.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QKeyEvent;
class CZvMQConnection;
namespace QorControls {
class CQorComboBox;
class CQorComboBoxDataBind;
class CQorEdit;
class CQorSellBuyButton;
class CQorSpinButtonCtrl;
}  // namespace QorControls

namespace vireza {

// What a window that opens the dialog does for it.
class IOptOrderParent {
  public:
    enum class Kind { quote_window, own_orders, off_system };
    virtual Kind ParentKind() const = 0;
    // Deletes the order being changed after the question `text` (asked when
    // `confirm`); true with the deleted order's quantity when it was deleted.
    virtual bool DeleteOrderForChange(int64_t order_id, const std::string& text, bool confirm,
                                      int32_t& quantity) = 0;
    // Selects the best quote of `side` (may set the order memory).
    virtual void SelectBestQuote(int32_t side) = 0;

  protected:
    ~IOptOrderParent() = default;
};

struct OptEntryContext {
    OptEntrySettings* settings = nullptr;
    CZvOptSessContentsDataStream* options = nullptr;
    // Whether the user's dealer trades a contract, and its name (null: the
    // opt_vcb rows of `options`).
    std::function<bool(const std::string& code_vcb, std::string& name)> find_contract;
    // Firm code and name of every firm (firm mode).
    std::function<std::vector<std::pair<std::string, std::string>>()> firms;
    // The opposite side's levels of a series' aggregated book (price,
    // volume): the sell levels when `sell_levels`.
    std::function<std::vector<std::pair<double, int64_t>>(int32_t isin_id, bool sell_levels)>
        book_levels;
    // Sends the block on the transaction connection (null: presses counted).
    OptAddOrderSender add_order;
    // The series' instruments window, when OptionOpenOrderBook opens it.
    std::function<QWidget*(int32_t isin_id)> instrument_window;
    // The main frame's short-names switch.
    std::function<bool()> short_names;
    // The trading date the main frame shows ("YYYY.MM.DD"), empty for today.
    std::function<std::string()> trading_date;
    // The online US-dollar rate (0: none).
    std::function<double()> usd_rate;
};
void SetOptEntryContext(const OptEntryContext& context);
const OptEntryContext& GetOptEntryContext();

class CInputClaimDlg : public QDialog, public IOptEntryWindow {
    Q_OBJECT

  public:
    static constexpr int IDD = 227;
    enum : int {
        kSeries = 392,
        kBuy = 382,
        kSell = 383,
        kPut = 450,
        kCall = 451,
        kMax = 446,
        kMin = 447,
        kOrderType = 459,
        kUsd = 458,
        kWithExpiry = 460,
        kExpiry = 1602,
        kCheckLimit = 7210,
        kBetterOffers = 384,
        kFirm = 454,
        kClient = 436,
        kPremium = 437,
        kPremiumSpin = 439,
        kPremiumStep = 438,
        kQuantity = 440,
        kQuantitySpin = 442,
        kQuantityStep = 441,
        kComment = 456,
        kSend = 443,
        kCancel = 2
    };

    // side 1 buy, 2 sell; is_new 0 changes the parent's order `order_id`.
    CInputClaimDlg(int32_t side, int32_t is_new, QWidget* parent, int32_t firm_mode,
                   int64_t order_id);
    ~CInputClaimDlg() override;

    QWidget* Item(int id) const;
    // The open windows are the ones in COrderEntryRegistry: each registers
    // when it is made and unregisters when it goes. Window messages: command
    // 443 presses "Enter order", 1054 (the firm changed) cancels the window.
    int32_t Side() const { return m_side; }
    bool Sending() const { return m_sending; }
    const ext::ref_ptr<OptSessContentsRecord>& Series() const { return m_series; }
    // "Enter order" presses that reached the checks.
    int SendCount() const { return m_sends; }
    // Whether the initialisation closed the window.
    bool Closing() const { return m_closing; }

    // IOptEntryWindow
    int Ask(const std::string& text, uint32_t type, bool show) override;
    void SetPremiumField(double premium) override;
    void FocusControl(int id) override;

    // The data exchange: the fields to the order memory (save) or back;
    // false, with the field's message shown, when a field is out of range.
    bool UpdateData(bool save);
    // Sets a premium within the series' bounds.
    void SetPremium(double premium);
    void OnSideFlip();
    void OnSeriesChange();
    // Raises the quantity to the better offers' volume: true when it did.
    bool AddAllBetterOffers(bool buy, bool force_confirmation);
    // Command 443: from a control other than the send button (Enter in a
    // field) it is refused unless Enter presses the default button.
    void OnEnterCommand(bool from_control);

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

  private:
    bool OnInitDialog();
    void CreateControls();
    void ConnectAids();
    bool CheckDealer();
    bool ChangeThroughParent();
    void DefaultPremium();
    void FillSeriesCombo();
    void FillFirmCombo();
    void ShowLimits();
    void ShowOptionType();
    void SetTitle();
    void Cascade();
    void ApplyTabStops();
    void ShowUsd();
    void OnPremiumStepKillFocus();
    void OnQuantityEdited();
    void OnQuantityStepChanged();
    // Removes what does not belong to a number typed into `field`.
    static void FilterNumber(QLineEdit* field, bool integer_only);
    void StepPremiumUnits(int units);
    void SelectPremiumText();
    bool HandleKey(QObject* watched, QKeyEvent* key);
    // 0 send, 1 stay, 2 check again.
    int CheckOrder();
    // 0 sent, 1 stay.
    int SendOrder();
    void FillParams(OptOrderParams& p);
    void ClearAndClose();
    void CloseLater();
    const OptEntrySettings& Settings() const;
    static void FlushKeys();

    ext::ref_ptr<OptSessContentsRecord> m_series;
    QPointer<QWidget> m_parent;
    int32_t m_side;
    int32_t m_firm_mode;
    int64_t m_order_id;
    double m_premium_step = 10.0;
    int32_t m_quantity_step = 10;
    int32_t m_with_expiry = 0;
    int32_t m_no_client_limit = 0;
    bool m_sending = false;
    bool m_initialising = true;
    bool m_closing = false;
    bool m_date_picker_on = true;
    int m_return_field = 0;
    int m_sends = 0;

    QorControls::CQorComboBox* m_series_combo = nullptr;
    QorControls::CQorSellBuyButton* m_buy = nullptr;
    QorControls::CQorSellBuyButton* m_sell = nullptr;
    QorControls::CQorSellBuyButton* m_put = nullptr;
    QorControls::CQorSellBuyButton* m_call = nullptr;
    QorControls::CQorEdit* m_max = nullptr;
    QorControls::CQorEdit* m_min = nullptr;
    QorControls::CQorComboBox* m_order_type = nullptr;
    QorControls::CQorEdit* m_usd = nullptr;
    QCheckBox* m_expiry_box = nullptr;
    QDateEdit* m_expiry = nullptr;
    QCheckBox* m_check_limit = nullptr;
    QCheckBox* m_better_offers = nullptr;
    QorControls::CQorComboBox* m_firm = nullptr;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorEdit* m_premium = nullptr;
    QorControls::CQorSpinButtonCtrl* m_premium_spin = nullptr;
    QorControls::CQorEdit* m_premium_step_edit = nullptr;
    QorControls::CQorEdit* m_quantity = nullptr;
    QorControls::CQorSpinButtonCtrl* m_quantity_spin = nullptr;
    QorControls::CQorEdit* m_quantity_step_edit = nullptr;
    QorControls::CQorEdit* m_comment = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Commands 300 and 301: a new order dialog of the side, unless
// OptionManyInput is off and one of that side is open (then string 1050 in
// the status bar). Command 302: the last order sent again in a new dialog
// (string 1055 when none was sent). Each answers the dialog it opened.
CInputClaimDlg* OnOptInputClaim(int32_t side);
CInputClaimDlg* OnOptInputLastClaim();
// Command 385: the order-entry defaults of the current firm (dialog 229 in
// the options terminal's form: one client code and one comment). Answers
// the dialog's result.
int OnOptInvestorDefaults(QWidget* parent);
// The sender of OptAddOrder on `connection` (the transaction connection)
// with the user's firm, waiting through WaitPump.
OptAddOrderSender MakeOptAddOrderSender(CZvMQConnection* connection);

}  // namespace vireza
