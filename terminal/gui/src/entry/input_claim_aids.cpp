// The order entry's input aids: the numeric fields' filters, the K and M
// suffixes, the spins and the price keys, the price clamp, the money value,
// the steps shared by a contract's instruments, the completion of codes and
// the better offers.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <exception>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/order_send.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "controls/qor_spin_button_ctrl.h"
#include "ext/scoped_lock.h"
#include "gui/ansi_text.h"
#include "input_claim_dlg.h"

namespace {

// The resource text takes two values: the present amount and the raised one.
constexpr uint32_t kBetterOffersQuestion = 1547;
constexpr int kCodeChars = 24;

}  // namespace

// The configured format is used only when it parses to exactly one conversion and that one takes a
// double, since snprintf gets a single double and any other format would read arguments that are
// not there. Otherwise two decimals are used, so 12.5 becomes "12.50". Longer results are cut to
// 63 characters.
std::string MoneyText(double value) {
    std::vector<resformat::Kind> kinds;
    char text[64];
    if (resformat::Conversions(g_strProfitFormat, kinds) && kinds.size() == 1 &&
        kinds[0] == resformat::Kind::Double) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(text, sizeof text, g_strProfitFormat.c_str(), value);
#pragma GCC diagnostic pop
    } else {
        std::snprintf(text, sizeof text, "%.2f", value);
    }
    return text;
}

double CInputClaimDlg::ValueOf(const QString& text) {
    // Starts at 0, so a text from which the parser stores nothing counts as 0.
    double v = 0;
    ParseOrderNumber(ToAnsi(text), -1e16, 1e16, v);
    return v;
}

// The instrument whose roundto and price limits govern the price field. With bit 0x100 set it is
// the one GetInstrumentRd returns; if that returns nothing, or the bit is clear, it is the entry's
// own instrument.
ext::ref_ptr<FutSessContentsRecord> CInputClaimDlg::PriceInstrument() const {
    if ((m_instrument->signs & 0x100) != 0)
        if (auto leg = m_instrument->GetInstrumentRd()) return leg;
    return m_instrument;
}

// The numeric fields use textChanged, which also fires on setText, because the filters rely on
// being run again by their own corrections. The combos use textEdited, which fires only on typing,
// so the text that a completion writes does not start another one.
void CInputClaimDlg::ConnectInputAids() {
    connect(m_price, &QLineEdit::textChanged, this, [this] { OnPriceUpdate(); });
    connect(m_amount, &QLineEdit::textChanged, this, [this] { OnQuantityUpdate(); });
    connect(m_price_step_edit, &QLineEdit::textChanged, this, [this] {
        FilterNumericInput(m_price_step_edit, PriceInstrument()->roundto == 0, true);
    });
    connect(m_amount_step_edit, &QLineEdit::textChanged, this, [this] {
        FilterNumericInput(m_amount_step_edit, true, false);
        OnQuantityStepChange();
    });
    connect(m_price_spin, &QorControls::CQorSpinButtonCtrl::DeltaPos, this,
            [this](QorControls::SpinDelta* d) {
                // The position stays near the middle.
                d->refused = true;
                OnPriceSpin(d->delta);
            });
    connect(m_amount_spin, &QorControls::CQorSpinButtonCtrl::DeltaPos, this,
            [this](QorControls::SpinDelta* d) {
                d->refused = true;
                OnQuantitySpin(d->delta);
            });
    if (QLineEdit* e = m_instrument_combo->lineEdit())
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (!StaticIsinUpdate() || !GetOrderEntryContext().instruments) return;
            const auto found = GetOrderEntryContext().instruments->FindInstrumentByCode(
                ToAnsi(m_instrument_combo->currentText()));
            // Reached only when the typed code was completed to a single item; the instrument is
            // switched only if the store knows that code under a nonzero id.
            if (found && found->isin_id != 0) OnInstrumentSelChange();
        });
    if (QLineEdit* e = m_firm->lineEdit())
        connect(e, &QLineEdit::textEdited, this, [this] { OnFirmEditUpdate(); });
    connect(m_better_offers, &QCheckBox::clicked, this, [this] { OnAddBetterOffersClicked(); });
}

// Removes the first character that does not fit and lets setText bring the handler back for the
// next, so each pass drops one and beeps once if the option is on. The recursion ends when
// FirstBadNumericChar finds nothing.
void CInputClaimDlg::FilterNumericInput(QWidget* field, bool integer_only, bool sign_allowed) {
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit) return;
    const std::string text = edit->text().toStdString();
    const size_t bad = FirstBadNumericChar(text, integer_only, sign_allowed);
    if (bad == std::string::npos) return;
    if (Option(&CTradeAppSettings::OptionBeepAnyError, 1)) QApplication::beep();
    const int caret = edit->cursorPosition();
    // One character (of the text's characters) removed; the change runs
    // the filter again for the next one.
    const QString before = QString::fromUtf8(text.data(), static_cast<int>(bad));
    QString rest = edit->text();
    rest.remove(before.size(), 1);
    edit->setText(rest);
    // setText moves the caret to the end, so it is put back afterwards. With the third character
    // of "12x3" removed, a caret at 3 goes to 2, while one at 1 stays.
    edit->setCursorPosition(std::min(caret > before.size() ? caret - 1 : caret, int(rest.size())));
}

void CInputClaimDlg::OnQuantityUpdate() {
    std::string text = m_amount->text().toStdString();
    int caret = -1;
    // A caret of 0 or more comes with a rewritten text. Setting that text calls this method again,
    // and the nested call does the filtering and the sum.
    if (ApplyQuantitySuffix(text, caret) && caret >= 0) {
        m_amount->setText(QString::fromStdString(text));
        m_amount->setCursorPosition(caret);
        return;  // the change runs the filter
    }
    FilterNumericInput(m_amount, true, false);
    // The sum follows the quantity only while the quantity was the last focused field.
    if (m_multileg && m_last_focused == kAmount)
        SetSumText(ValueOf(m_amount->text()) * ContractValueOfPrice());
}

void CInputClaimDlg::OnPriceUpdate() {
    const auto leg = PriceInstrument();
    // SetPrice makes the same test when it formats, so decimals it writes are not stripped by the
    // filter here.
    const bool spot_negotiated = m_negotiated && (m_instrument->signs & 0x4) != 0;
    FilterNumericInput(m_price, leg->roundto == 0 && !spot_negotiated, true);
    UpdatePrice();
}

void CInputClaimDlg::UpdatePrice() {
    if (!m_price || !m_instrument) return;
    const double price = ValueOf(m_price->text());
    const bool usd = Option(&CTradeAppSettings::OptionNeedPriceUSD, 1) != 0;
    if (usd) {
        try {
            m_money->setText(QString::fromStdString(
                MoneyText(CalcContractValueById(m_instrument->isin_id, price))));
        } catch (const std::exception&) {
            // A value that cannot be calculated leaves the field blank instead of showing the one
            // for the previous price.
            m_money->clear();
        }
    }
    m_money_label->setVisible(usd);
    m_money->setVisible(usd);
    Item(515)->hide();
    m_profit->hide();
    // The order type is hidden only for a negotiated order that is not multileg.
    const bool types = m_multileg || !m_negotiated;
    Item(543)->setVisible(types);
    m_order_type->setVisible(types);
    if (m_multileg) UpdateMultilegPrice();
}

void CInputClaimDlg::OnPriceSetFocus() {
    const int n = Option(&CTradeAppSettings::OptionPriceSelect, 0);
    const int length = static_cast<int>(m_price->text().size());
    // Selects the last n characters: with n = 2, "12345" gets "45" selected. With n of 0 or less,
    // or more than the length, the whole text is selected.
    const int from = n > 0 ? std::max(0, length - n) : 0;
    m_price->setSelection(from, length - from);
    m_last_focused = kPrice;
}

void CInputClaimDlg::OnPriceSpin(int delta) {
    const double v = ValueOf(m_price->text());
    // Only the sign of delta matters: however large it is, the price moves by one step, and 0
    // counts as up.
    SetPrice(delta < 0 ? v - m_price_step : v + m_price_step);
}

void CInputClaimDlg::OnQuantitySpin(int delta) {
    int64_t value = 0;
    ParseOrderInteger(ToAnsi(m_amount->text()), -int64_t{1} << 40, int64_t{1} << 40, value);
    m_amount->setText(QString::number(SpinQuantity(value, m_amount_step, delta >= 0)));
}

// Moves by the instrument's last decimal place, not by the price step of the spin: with roundto 2,
// three units add 0.03. A disabled field is left alone. Setting the text drops the selection, so
// OnPriceSetFocus makes it again.
void CInputClaimDlg::StepPrice(int units) {
    if (!m_price->isEnabled()) return;
    const int32_t roundto = std::clamp(m_instrument->roundto, 0, 15);
    SetPrice(ValueOf(m_price->text()) + units * std::pow(10.0, -roundto));
    OnPriceSetFocus();
}

void CInputClaimDlg::SetPrice(double x) {
    const FutSessContentsRecord& r = *m_instrument;
    const auto leg = PriceInstrument();
    double lower = 0, upper = 0;
    PriceBounds(r, *leg, lower, upper);
    // The upper bound is applied last, so it wins if the two ever cross. Within 90 to 100, a price
    // of 105 becomes 100 and 80 becomes 90.
    x = std::min(std::max(x, lower), upper);
    const bool spot_negotiated = m_negotiated && (r.signs & 0x4) != 0;
    QString text;
    // A price without decimals is written as a plain integer, the cast dropping any fraction, so
    // 12.7 gives "12". Values above the 32-bit range go through FormatPrice instead. The new text
    // then runs OnPriceUpdate like a typed one.
    if (leg->roundto != 0 || x > 2147483647.0 || spot_negotiated)
        text = QString::fromStdString(leg->FormatPrice(x, spot_negotiated));
    else
        text = QString::number(static_cast<long long>(x));
    m_price->setText(text);
}

// Takes the step when the field is left, not while it is typed, so a half-typed step is not
// corrected under the user's hands. A text that does not parse leaves the old step in force.
void CInputClaimDlg::OnPriceStepKillFocus() {
    double step = 0;
    if (!ParseOrderNumber(ToAnsi(m_price_step_edit->text()), -2147483648.0, 2147483647.0, step))
        return;
    const double r = PriceStepOfMinStep(step, m_instrument->min_step);
    if (r != step) {
        step = r;
        // Rewritten only if PriceStepOfMinStep changed the value, so an accepted step keeps the
        // user's own spelling.
        m_price_step_edit->setText(QString::fromStdString(m_instrument->FormatPrice(r, false)));
    }
    m_price_step = step;
    ext::CZvFutSessContentsDataStream* store = GetOrderEntryContext().instruments;
    if (!store) return;
    const std::string contract = m_instrument->code_vcb;
    const uint32_t spot = m_instrument->signs & 0x4;
    // Held over the whole loop, which both walks the shared list and writes to its records. The
    // step goes to all instruments with the same code_vcb that also agree in bit 0x4.
    ext::scoped_lock lock(store->GetLock());
    for (const auto& i : store->GetInstruments())
        if (i->code_vcb == contract && (i->signs & 0x4) == spot) i->defaultValue = step;
}

// Runs on each change of the text, unlike the price step. Negative values are outside the accepted
// range, and the step reaches the same group of instruments as in OnPriceStepKillFocus.
void CInputClaimDlg::OnQuantityStepChange() {
    int64_t step = 0;
    if (!ParseOrderInteger(ToAnsi(m_amount_step_edit->text()), 0, 2147483647, step)) return;
    m_amount_step = static_cast<int32_t>(step);
    ext::CZvFutSessContentsDataStream* store = GetOrderEntryContext().instruments;
    if (!store || !m_instrument) return;
    const std::string contract = m_instrument->code_vcb;
    const uint32_t spot = m_instrument->signs & 0x4;
    ext::scoped_lock lock(store->GetLock());
    for (const auto& i : store->GetInstruments())
        if (i->code_vcb == contract && (i->signs & 0x4) == spot) i->defaultCount = m_amount_step;
}

namespace {

// A typed prefix completed from a combo's items: true when exactly one
// item starts with it (then selected, its text selected); none: the last
// character dropped.
bool CompleteCombo(QComboBox* combo, int max_chars, int item_chars, bool beep) {
    QLineEdit* edit = combo->lineEdit();
    if (!edit) return false;
    QString text = edit->text();
    if (max_chars > 0) text = text.left(max_chars);
    if (text.isEmpty()) return false;
    int match = -1, matches = 0;
    // Stops at the second match, which is enough to know that the prefix is ambiguous. With items
    // "AB1", "AB2" and "CD1", typing "A" changes nothing, "C" selects "CD1", and "X" is taken out
    // again.
    for (int i = 0; i < combo->count() && matches < 2; ++i) {
        QString item = combo->itemText(i);
        if (item_chars > 0) item = item.left(item_chars);
        if (item.startsWith(text, Qt::CaseSensitive)) {
            match = i;
            ++matches;
        }
    }
    if (matches == 1) {
        // The combo's own signals stay quiet here; the caller acts on the returned true instead.
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(match);
        edit->selectAll();
        return true;
    }
    if (matches == 0) {
        text.chop(1);
        if (beep) QApplication::beep();
        edit->setText(text);
        edit->setCursorPosition(static_cast<int>(text.size()));
    }
    return false;
}

}  // namespace

bool CInputClaimDlg::StaticIsinUpdate() {
    try {
        return CompleteCombo(m_instrument_combo, kCodeChars, kCodeChars + 1,
                             Option(&CTradeAppSettings::OptionBeepAnyError, 1) != 0);
    } catch (...) {
        ProtocolMessageBox("CInputClaimDlg::StaticIsinUpdate(). Exception");
        // False keeps the caller from switching the instrument after a failed completion.
        return false;
    }
}

void CInputClaimDlg::OnFirmEditUpdate() {
    try {
        // The two zeros turn off the length limits, so whole texts are compared.
        CompleteCombo(m_firm, 0, 0, Option(&CTradeAppSettings::OptionBeepAnyError, 1) != 0);
    } catch (...) {
    }
}

// Offers to raise the amount to the sum that BetterOffersSum finds in the book for the order's
// price. Returns 1 when the amount already covers that sum or the raise was accepted, and 0 when
// it was declined or the dialog is gone. With 10 entered and a sum of 15, acceptance makes the
// amount 15.
int CInputClaimDlg::AddBetterOffers(bool buy_side, bool ask) {
    UpdateData(true);
    const FutSessContentsRecord& r = *m_instrument;
    double x = m_order.price;
    // With bit 0x100 the price compared is the rate if 0x1000 is set too, otherwise the swap
    // price; without it the plain price stays.
    if (r.signs & 0x100) x = (r.signs & 0x1000) ? m_order.rate : m_order.swap_price;
    const OrderEntryContext& context = GetOrderEntryContext();
    // The book's lock is held only while its levels are copied.
    const std::vector<AggrLevel> levels =
        context.book_levels ? context.book_levels(r.isin_id, buy_side) : std::vector<AggrLevel>{};
    const int64_t sum = BetterOffersSum(levels, x, buy_side, r.price_dir, g_nMaxOrderAmount);
    if (m_order.amount >= sum) return 1;
    char now[32], then[32];
    std::snprintf(now, sizeof now, "%10ld", static_cast<long>(m_order.amount));
    std::snprintf(then, sizeof then, "%10ld", static_cast<long>(sum));
    const std::string text =
        FormatResString(kBetterOffersQuestion, std::string(now), std::string(then));
    // ask forces the question; otherwise the confirmation option decides, on by default.
    const bool show = ask || Option(&CTradeAppSettings::OptionConfirmAddBestOffer, 1) != 0;
    QPointer<CInputClaimDlg> self(this);
    const bool ok = AskTrader(text, MB_OKCANCEL, show) == IDOK;
    // The dialog can be destroyed while the question is open, and the guard pointer is then null.
    // No member may be touched after that, not even to set the focus.
    if (!self) return 0;
    if (ok) {
        m_order.amount = static_cast<int32_t>(sum);
        UpdateData(false);
        m_amount->selectAll();
    }
    m_amount->setFocus();
    return ok ? 1 : 0;
}

void CInputClaimDlg::OnAddBetterOffersClicked() {
    // Unticking the box does not lower the amount again. The result is not needed here, since
    // AddBetterOffers has already updated the amount.
    if (m_better_offers->isChecked()) AddBetterOffers(m_direction == 1, false);
}
