// "Enter order": the checks of the entry against the instrument, the
// corrections the trader may accept, the confirmation, the block of the
// order, the transaction and what its reply means for the dialog.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <cmath>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/instrument_codes.h"
#include "base/order_entry.h"
#include "base/order_send.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "ext/errors.h"
#include "ext/session_ids.h"
#include "gui/ansi_text.h"
#include "input_claim_dlg.h"
#include "tradeapp/app_commands.h"

namespace {

constexpr uint32_t kSelectInstrument = 1528, kUnknownInstrument = 1529;
constexpr uint32_t kLimitProposal = 1533, kTooManyFigures = 1534, kStepProposal = 1535;
constexpr uint32_t kSelectFirm = 1536, kConfirm = 1539;
constexpr uint32_t kAboveUpper = 1543, kBelowLower = 1544, kNotAdded = 1546;
constexpr uint32_t kSellWord = 1435, kBuyWord = 1436;
constexpr uint32_t kTimeout = 6231, kFlood = 6232, kSystemError = 2008;
// The exchange's code of a price beyond the limits.
constexpr int32_t kPriceOutOfLimits = 32;
// The longest price text of the order's field.
constexpr size_t kMaxPriceFigures = 16;

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

int CInputClaimDlg::AskTrader(const std::string& text, uint32_t buttons, bool show) {
    const bool yes_first = Option(&CTradeAppSettings::OptionConfirmYesCancel, 0) != 0;
    uint32_t def = MB_DEFBUTTON1;
    if (!yes_first) def = (buttons & MB_TYPEMASK) == MB_YESNOCANCEL ? MB_DEFBUTTON3 : MB_DEFBUTTON2;
    return ProtocolMessageBox(show ? 1 : 0, text.c_str(), buttons | MB_ICONQUESTION | def);
}

void CInputClaimDlg::SendOrderToExchange() {
    const OrderEntryContext& context = GetOrderEntryContext();
    QPointer<CInputClaimDlg> self(this);
    bool cursor = false;
    const auto end_cursor = [&cursor] {
        if (cursor) QApplication::restoreOverrideCursor();
        cursor = false;
    };
    // A stop: the order stays as it is and the dialog takes input again.
    const auto stop = [&](QWidget* focus) {
        end_cursor();
        if (!self) return;
        if (focus) {
            // The field the dialog's activation comes back to.
            m_last_focused = focus->objectName().toInt();
            focus->setFocus();
        }
        m_enter->setEnabled(true);
        FlushKeys();
    };
    const auto tell = [](uint32_t id) { ProtocolMessageBox(1, LoadResString(id).c_str(), MB_OK); };

    // 1-5: the instrument of the combo's text.
    m_enter->setEnabled(true);
    const std::string code = Trimmed(ToAnsi(m_instrument_combo->currentText()));
    if (code.empty()) {
        tell(kSelectInstrument);
        return stop(m_instrument_combo);
    }
    if (context.instruments) m_instrument = context.instruments->FindInstrumentByCode(code);
    // Held here: the dialog may be gone after the transaction's wait.
    const ext::ref_ptr<FutSessContentsRecord> held = m_instrument;
    const FutSessContentsRecord& r = *held;
    ext::ref_ptr<FutSessContentsRecord> leg = m_instrument;
    if ((r.signs & 0x100) && r.GetInstrumentRd()) leg = r.GetInstrumentRd();
    const double lower = GetPriceLimit(*leg, false), upper = GetPriceLimit(*leg, true);
    if (r.isin_id == 0) {
        tell(kUnknownInstrument);
        return stop(m_instrument_combo);
    }
    g_nCurrentIsinId = r.isin_id;
    // 6: the fields.
    // The field in error has the focus.
    if (!UpdateData(true)) return stop(self ? focusWidget() : nullptr);
    double price = m_order.price;
    const auto format = [&](double v) { return r.FormatPrice(v, false); };
    // 7: the figures of the price.
    if (format(price).size() > kMaxPriceFigures) {
        tell(kTooManyFigures);
        return stop(m_price);
    }
    // 8: zeros the trader left out.
    bool extended = false;
    if (Option(&CTradeAppSettings::OptionAddZero, 0)) {
        price = AppendZeros(price, lower, upper, extended);
        m_order.price = price;
    }
    const bool spot_negotiated = m_negotiated && (r.signs & 0x4) != 0;
    // 9: the price step.
    const double step = leg->min_step;
    const double rounded = RoundToStep(price, step);
    if (!spot_negotiated && step > 0 && BreaksStep(price, rounded)) {
        std::string entered;
        FormatDoubleTrimmed(entered, price);
        const std::string shown = IntegralOrText(price, entered);
        const std::string proposal = IntegralOrText(rounded, format(rounded));
        const std::string text = FormatResString(kStepProposal, shown, IntegralOrText(step, format(step)),
                                                 proposal, proposal);
        const int answer = AskTrader(text, MB_YESNOCANCEL, true);
        if (!self) return;
        if (answer == IDYES || answer == IDNO) {
            m_order.price = rounded;
            UpdateData(false);
        }
        if (answer == IDYES) return SendOrderToExchange();
        return stop(m_price);
    }
    // 10: the counterparty of a negotiated order.
    if (m_negotiated && m_order.firm.empty()) {
        tell(kSelectFirm);
        return stop(m_firm);
    }
    // 11-12: the confirmation.
    const double value = !m_multileg ? price : ((r.signs & 0x1000) ? m_order.rate : m_order.swap_price);
    std::string display;
    GetIsinForDisplay(r, display);
    const std::string line = BuildConfirmLine(
        spot_negotiated, r.roundto, value, m_order.amount, m_order.client_code,
        LoadResString(m_direction == 1 ? kBuyWord : kSellWord), m_order.firm, m_order.comment);
    const bool show = extended ||
                      Option(m_direction == 1 ? &CTradeAppSettings::OptionConfirmInputBuy
                                              : &CTradeAppSettings::OptionConfirmInputSell,
                             0) != 0;
    if (AskTrader(FormatResString(kConfirm, display) + line, MB_OKCANCEL, show) != IDOK)
        return stop(self ? m_price : nullptr);
    if (!self) return;
    // 16 (asked before the wait): the rate or swap price kept to the step.
    std::string sent_value;
    if (m_multileg) {
        QWidget* focus = nullptr;
        const bool go = ProposeSentValue(sent_value, focus);
        if (!self) return;
        if (!go) return stop(focus);
    }

    // 13: the block of the order.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cursor = true;
    LastOrderParams o;
    o.reply_code = -1;
    o.session = g_nFutSessId;
    o.direction = m_direction;
    const int32_t decimals = spot_negotiated ? 5 : (leg ? leg->roundto : r.roundto);
    if (!SetOrderField(o.price, FormatPriceText(price, decimals))) {
        // A price whose text does not fit the exchange's field.
        end_cursor();
        tell(kTooManyFigures);
        return stop(m_price);
    }
    SetOrderField(o.isin, r.isin);
    SetOrderField(o.client_code, m_order.client_code, 3);
    if (m_negotiated) SetOrderField(o.firm, m_order.firm, 7);
    if (Option(&CTradeAppSettings::OptionNeedComment, 1)) SetOrderField(o.comment, m_order.comment, 20);
    SetOrderField(o.profit, "0");
    o.amount = m_order.amount;
    o.isin_id = 0;
    o.no_limit_check = m_no_limit_check;
    if (m_expiry_flag) {
        const QDate d = m_expiry->date();
        SetOrderField(o.expiry, ExpiryText({d.year(), d.month(), d.day()}));
    }
    o.multileg = m_multileg ? 1 : 0;
    const int32_t type = OrderTypeOfKind(ToAnsi(m_order_type->currentText().left(28)));
    if (!m_multileg) {
        o.order_type = type;
    } else if (!m_negotiated) {
        o.order_type = type;
        o.multileg_kind = r.multileg_type == 1 ? 1 : 2;
    } else {
        o.order_type = 1;
        o.multileg_kind = type;
    }
    if (m_multileg) {
        o.multileg_isin_id = r.isin_id;
        SetOrderField(o.rate, sent_value);
    }
    g_LastOrder = o;

    const std::string profit = m_order.profit;
    // 14-17: the transaction, the dialog busy meanwhile.
    m_enter->setEnabled(false);
    m_busy = true;
    AddOrderResult reply;
    if (context.add_order) {
        reply = context.add_order(o);
    } else {
        reply.failed = true;
        reply.failure = ext::kTxFailed;
    }
    if (self) m_busy = false;
    if (reply.failed) {
        end_cursor();
        tell(reply.failure == ext::kTxTimeout         ? kTimeout
             : reply.failure == ext::kTxFloodRestriction ? kFlood
                                                          : kSystemError);
        return stop(self ? m_price : nullptr);
    }
    g_LastOrder.reply_code = reply.code;
    KeepSentOrder(g_LastOrder, r.isin_id, profit);
    end_cursor();
    // The dialog may have gone while the reply was awaited.
    if (!self) return;

    // 18: accepted.
    if (reply.code == 0) {
        CloseAccepted();
        FlushKeys();
        return;
    }
    // 19: a price beyond the limits known here: the limit proposed.
    if (reply.code == kPriceOutOfLimits && !m_multileg && r.is_limited &&
        (price > upper || price < lower)) {
        const double proposal = price > upper ? upper : lower;
        const std::string shown = format(proposal);
        const std::string text = LoadResString(price > upper ? kAboveUpper : kBelowLower) +
                                 FormatResString(kLimitProposal, format(price), shown, shown);
        const int answer = AskTrader(text, MB_YESNOCANCEL, true);
        if (!self) return;
        if (answer == IDYES || answer == IDNO) {
            m_order.price = proposal;
            UpdateData(false);
        }
        if (answer == IDYES) return SendOrderToExchange();
        return stop(m_price);
    }
    // 20: the exchange's text, or the code's own message.
    if (!reply.text.empty()) {
        const std::string text = FormatResString(kNotAdded, reply.text);
        ProtocolMessageBox(1, text.c_str(), MB_OK);
    } else {
        ShowAddOrderError(reply.code);
    }
    stop(self ? m_price : nullptr);
}
