// CInputClaimDlg: the modeless order entry dialog (template 227, or 285 in
// multi-leg mode: the same controls moved down, plus the choice by legs,
// the sum, the rate and the swap price, input_claim_multileg.cpp). It
// owns itself: closed, it is deleted, and its destructor takes it off the
// open-dialog counter of its current direction.
//
// The order being entered is the dialog's own copy of the pending order
// (base/pending_order.h), taken at construction; the data exchange reads
// and writes the copy, and closing writes it back to the process-wide
// values (cleared by Cancel, kept otherwise), so two open dialogs never
// overwrite each other's price and quantity.
//
// What it reads (settings, stores, the instrument windows, the sending) is
// the process-wide OrderEntryContext the application sets. The window that
// opened it is held by a guarded pointer: an opener gone during a wait
// refuses a replacement. "Enter order" ends in SendOrder, which hands the
// dialog to the context's sender (counted when there is none). GUI thread
// only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>

#include "base/order_send.h"
#include "base/pending_order.h"
#include "base/trade_transactions.h"
#include "gui/order_entry_opener.h"
#include "base/workplace_records.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/ref_ptr.h"

class QCheckBox;
class QFont;
class QDateEdit;
class QLabel;
class QPushButton;
class CInputClaimDlg;
class CZvFutInfoDataStream;
struct CTradeAppSettings;
namespace ext {
class CZvFutSessContentsDataStream;
}
namespace QorControls {
class CQorComboBox;
class CQorComboBoxDataBind;
class CQorEdit;
class CQorSellBuyButton;
class CQorSpinButtonCtrl;
}  // namespace QorControls



struct OrderEntryContext {
    CTradeAppSettings* settings = nullptr;
    ext::CZvFutSessContentsDataStream* instruments = nullptr;
    CZvFutInfoDataStream* fut_info = nullptr;
    // The instrument window of an instrument, opened when needed (null when
    // it has none).
    std::function<QWidget*(int32_t isin_id)> instrument_window;
    // Checks and sends the dialog's order in place of the dialog's own
    // sending (a test's recorder).
    std::function<void(CInputClaimDlg&)> send_order;
    // The levels of an instrument's aggregated book, sell levels or buy
    // levels, read under the book's lock (null: none).
    std::function<std::vector<AggrLevel>(int32_t isin_id, bool sell_levels)> book_levels;
    // Sends an order's block on the transaction connection and waits for
    // the reply with the application's wait callback; null: presses are
    // only counted.
    std::function<AddOrderResult(const LastOrderParams&)> add_order;
    // The local date (a test's own day when set).
    std::function<OrderDate()> today;
    // Shows a data-exchange error to the user (a message box when null).
    std::function<void(QWidget* field, const std::string& text)> show_error;
    // The days of the year of the trading date (CTradeApp::GetDaysInYear
    // when null).
    std::function<int()> days_in_year;
};
void SetOrderEntryContext(const OrderEntryContext& context);
// A money value in the profit format (g_strProfitFormat) when that takes
// one number, else with two decimals.
std::string MoneyText(double value);
const OrderEntryContext& GetOrderEntryContext();

// The order entry windows' font: the face and size of the "CInputClaimDialog"
// property set scaled to the screen, MS Sans Serif 9 without the set.
QFont OrderEntryDialogFont();

class CInputClaimDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 227;
    static constexpr uint32_t kEnterButton = 507;
    // Controls of the template.
    enum : int {
        kInstrument = 432, kBuy = 422, kSell = 423, kOrderType = 529, kProfit = 514,
        kMax = 510, kMin = 511, kMoneyLabel = 520, kMoney = 521, kWithExpiry = 530,
        kExpiry = 440, kCheckLimit = 7210, kBetterOffers = 424, kFirm = 518, kClient = 500,
        kPrice = 501, kPriceSpin = 503, kPriceStep = 502, kAmount = 504, kAmountSpin = 506,
        kAmountStep = 505, kComment = 519, kCancel = 2,
        // Template 285's own.
        kFirstDate = 531, kSecondDate = 532, kTerm = 533, kSum = 534, kSumSpin = 535,
        kSwap = 536, kRate = 537
    };
    // One control of template 227 in dialog units.
    struct TemplateItem {
        int id;
        int x, y, cx, cy;
    };
    static const TemplateItem kTemplate[];
    static const int kTemplateCount;
    static constexpr int kWidthDu = 168, kHeightDu = 196;
    static constexpr int IDD_MULTILEG = 285;
    static const TemplateItem kTemplate285[];
    static const int kTemplate285Count;
    static constexpr int kHeight285Du = 244;

    // direction 1 buy, 2 sell; is_new 0 replaces the opener's order
    // replaced_id; the opener is also the parent.
    CInputClaimDlg(int32_t direction, int32_t is_new, QWidget* opener, int32_t negotiated,
                   bool multileg, int64_t replaced_id);
    ~CInputClaimDlg() override;

    // The kept placements of the buy (1) and the sell (2) dialog.
    static WindowPlacement& Placement(int32_t direction) {
        return direction == 2 ? s_sell_placement : s_buy_placement;
    }
    // The open order-entry dialogs of both directions.
    static int OpenCount() { return g_nBuyOrderDialogs + g_nSellOrderDialogs; }

    // The dialog font's base units (average letter width, line height) and
    // a template rectangle in pixels.
    static QSize BaseUnits(const QFont& font);
    static QRect DialogUnitsToPixels(const TemplateItem& item, QSize base);

    // --- what the sending works with ---------------------------------
    // The data exchange: controls to the copy (save) or back; false, with
    // the field's message shown and the focus in it, when a field is wrong.
    bool UpdateData(bool save);
    PendingOrder& Order() { return m_order; }
    const PendingOrder& Order() const { return m_order; }
    const ext::ref_ptr<FutSessContentsRecord>& Instrument() const { return m_instrument; }
    int32_t Direction() const { return m_direction; }
    bool Negotiated() const { return m_negotiated; }
    bool Multileg() const { return m_multileg; }
    bool Busy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }
    bool Initialising() const { return m_initialising; }
    // The order type chosen in combo 529 (its item data), 0 for none.
    int32_t OrderType() const;
    int32_t NoLimitCheck() const { return m_no_limit_check; }
    int32_t WithExpiry() const { return m_expiry_flag; }
    int32_t LastFocusedField() const { return m_last_focused; }
    QWidget* Opener() const { return m_opener; }
    // An accepted order: the entered values cleared and written back, the
    // dialog closed.
    void CloseAccepted();
    // "Enter order" presses that reached the sending.
    int SendCount() const { return m_sends; }

    // The control of a template id.
    QWidget* Item(int id) const;

    // --- multi-leg mode ----------------------------------------------
    // The dates and term chosen in 531 and 533: the instrument of those
    // legs is selected (the shortest term of the date when none has it).
    void OnLegChoiceChange();
    // Selects the item of the isin_id in 432 and follows the change; false
    // when there is none.
    bool SelectInstrumentById(int32_t isin_id);
    // The fields by the instrument's kind and the mode.
    void UpdateMultilegControls();
    // 534 := the sum in the first leg's format.
    void SetSumText(double sum);
    // The swap price of the rate (quoted by rate), else the rate of the swap
    // price.
    void RecalcRateSwap();

  public slots:
    void OnToggleDirection();
    void OnInstrumentSelChange();

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;
    // Command 507: Enter in a field (from_control, the focus elsewhere) is
    // refused unless Enter presses the default button.
    void OnEnterCommand(bool from_control);
    virtual void SendOrder();
    // The price moved by units of its last decimal (only while the price
    // field is enabled).
    virtual void StepPrice(int units);
    // The price's follow-up: its money value, the fields of the mode.
    virtual void UpdatePrice();
    // Raises the quantity to the opposite side's volume at the price or
    // better (asking when `ask` or by option): 1 when it is large enough
    // or was raised, 0 when the trader declined.
    virtual int AddBetterOffers(bool buy_side, bool ask);
    void ShowPriceLimits();
    // The price kept within the instrument's bounds and written in its
    // format.
    void SetPrice(double price);

  private:
    // The checks, the corrections, the confirmation, the transaction and
    // its reply (runs again after an accepted correction).
    void SendOrderToExchange();
    // A question through the protocol box: the default button is the last
    // (Cancel) unless the trader wants the first; not shown: only written.
    int AskTrader(const std::string& text, uint32_t buttons, bool show);
    // The input aids of the fields (connected at creation).
    void ConnectInputAids();
    // The number of a field's text, 0 when it holds none.
    static double ValueOf(const QString& text);
    // Removes the first character that does not belong to a number.
    void FilterNumericInput(QWidget* field, bool integer_only, bool sign_allowed);
    void OnPriceUpdate();
    void OnQuantityUpdate();
    void OnPriceSetFocus();
    void OnPriceSpin(int delta);
    void OnQuantitySpin(int delta);
    void OnPriceStepKillFocus();
    void OnQuantityStepChange();
    // Completes the instrument's code: true when one item matches.
    bool StaticIsinUpdate();
    void OnFirmEditUpdate();
    void OnAddBetterOffersClicked();
    // The instrument whose limits and decimals the price keeps to (the
    // first leg of a multi-leg instrument).
    ext::ref_ptr<FutSessContentsRecord> PriceInstrument() const;
    // 100 ms in which the keys typed meanwhile are dropped.
    static void FlushKeys();
    void CreateControls();
    void CreateMultilegControls();
    void ConnectMultilegAids();
    // The template of the mode.
    const TemplateItem* Template(int& count) const;
    void ApplyDialogFont();
    bool OnInitDialog();
    void ResetFromInstrument();
    bool ReplaceThroughOpener();
    void FillFirmCombo();
    void SetCaption();
    // Inside the main frame by direction, then the cascade.
    void Place();
    // ZEZIZE_TEST_ORDER_ENTRY_SHOTS set: a picture of the screen in that
    // folder and a line on standard error with the direction button's place.
    void ReportShot();
    void Cascade();
    void ShowStatus();
    void CloseLater();
    // What Cancel clears, written back.
    void Cancel();
    void RememberFocus(QWidget* w);
    bool HandleKey(QObject* watched, QKeyEvent* key);
    // Multi-leg mode: the instrument's change after the common steps, the
    // price update's additions, the sum's handlers, the rate and swap
    // price, their data exchange and the value sent (false: stop, with
    // the focus in `focus`).
    void OnMultilegInstrumentChange();
    void UpdateMultilegPrice();
    void OnSumUpdate();
    void OnSumSpin(int delta);
    void OnSumKillFocus();
    void OnRateSwapUpdate(QWidget* field);
    double ContractValueOfPrice() const;
    int DaysInYear() const;
    bool SaveRateSwap(PendingOrder& o);
    void LoadRateSwap();
    bool ProposeSentValue(std::string& text, QWidget*& focus);
    void ShowFieldError(QWidget* field, const std::string& text);
    int32_t Option(int32_t CTradeAppSettings::*option, int32_t fallback) const;

    static WindowPlacement s_buy_placement, s_sell_placement;
    static bool s_date_picker_on;

    PendingOrder m_order;
    ext::ref_ptr<FutSessContentsRecord> m_instrument;
    QPointer<QWidget> m_opener;
    QPointer<QWidget> m_parent;  // the opener given, the window's parent
    int32_t m_direction;
    int32_t m_is_new;
    bool m_negotiated;
    bool m_multileg;
    int64_t m_replaced_id;
    bool m_busy = false;
    bool m_initialising = true;
    bool m_closing = false;
    bool m_published = false;
    bool m_placed = false;
    int32_t m_amount_step = 10;
    int32_t m_last_focused = 0;
    int32_t m_no_limit_check = 0;
    int32_t m_expiry_flag = 0;
    double m_price_step = 10.0;
    int m_sends = 0;
    int m_idd = IDD;

    QorControls::CQorComboBox* m_instrument_combo = nullptr;
    QorControls::CQorSellBuyButton* m_buy = nullptr;
    QorControls::CQorSellBuyButton* m_sell = nullptr;
    QorControls::CQorComboBox* m_order_type = nullptr;
    QPushButton* m_profit = nullptr;
    QorControls::CQorEdit* m_max = nullptr;
    QorControls::CQorEdit* m_min = nullptr;
    QLabel* m_money_label = nullptr;
    QorControls::CQorEdit* m_money = nullptr;
    QCheckBox* m_with_expiry = nullptr;
    QDateEdit* m_expiry = nullptr;
    QCheckBox* m_check_limit = nullptr;
    QCheckBox* m_better_offers = nullptr;
    QorControls::CQorComboBox* m_firm = nullptr;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorEdit* m_price = nullptr;
    QorControls::CQorSpinButtonCtrl* m_price_spin = nullptr;
    QorControls::CQorEdit* m_price_step_edit = nullptr;
    QorControls::CQorEdit* m_amount = nullptr;
    QorControls::CQorSpinButtonCtrl* m_amount_spin = nullptr;
    QorControls::CQorEdit* m_amount_step_edit = nullptr;
    QorControls::CQorEdit* m_comment = nullptr;
    QPushButton* m_enter = nullptr;
    QPushButton* m_cancel = nullptr;
    // Template 285's own (null in the plain template).
    QorControls::CQorComboBox* m_first_date = nullptr;
    QorControls::CQorComboBox* m_term = nullptr;
    QorControls::CQorEdit* m_second_date = nullptr;
    QorControls::CQorEdit* m_sum = nullptr;
    QorControls::CQorSpinButtonCtrl* m_sum_spin = nullptr;
    QorControls::CQorEdit* m_swap = nullptr;
    QorControls::CQorEdit* m_rate = nullptr;
};
