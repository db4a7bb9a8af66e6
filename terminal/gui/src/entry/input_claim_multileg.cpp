// The order entry's multi-leg mode (template 285): the instrument chosen by
// its legs (the first part's date and the term), the price of the first
// part, the sum of the order, the rate and the swap price derived from each
// other, and the value sent kept to the instrument's step.
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

#include "base/app_globals.h"
#include "base/entry/multileg_entry.h"
#include "base/order_send.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "controls/qor_spin_button_ctrl.h"
#include "controls/qor_static.h"
#include "ext/scoped_lock.h"
#include "gui/ansi_text.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "input_claim_dlg.h"

// Entries are id, x, y, width and height in dialog units. Neighbours in a row touch: price field
// 501 ends at 68+52=120 where spin 503 starts, which ends at 132 where step 502 starts, so
// widening one means moving the next. Some controls share a place: 422 and 423 have one rectangle,
// and label 6000 overlaps 515 and 514, which UpdateMultilegPrice hides.
const CInputClaimDlg::TemplateItem CInputClaimDlg::kTemplate285[] = {
    {542, 8, 4, 60, 8},      {432, 56, 4, 104, 143},  {422, 8, 20, 72, 14},
    {423, 8, 20, 72, 14},    {515, 8, 52, 32, 8},     {514, 40, 52, 49, 12},
    {512, 104, 21, 14, 8},   {510, 120, 20, 40, 12},  {513, 104, 37, 14, 8},
    {511, 120, 36, 40, 12},  {543, 8, 36, 27, 8},     {529, 35, 36, 65, 90},
    {520, 103, 52, 17, 8},   {521, 120, 51, 40, 12},  {6000, 8, 52, 60, 8},
    {531, 8, 67, 46, 90},    {6001, 57, 68, 30, 8},   {533, 88, 67, 30, 90},
    {532, 120, 67, 40, 12},  {530, 8, 84, 90, 8},     {440, 104, 81, 56, 12},
    {7210, 8, 104, 135, 8},  {424, 8, 114, 135, 8},   {528, 8, 114, 53, 8},
    {518, 68, 112, 92, 90},  {539, 8, 127, 54, 8},    {500, 68, 126, 92, 90},
    {544, 8, 143, 60, 8},    {501, 68, 142, 52, 12},  {503, 120, 142, 12, 12},
    {502, 132, 142, 28, 12}, {541, 8, 159, 61, 8},    {504, 68, 158, 52, 12},
    {506, 120, 158, 12, 12}, {505, 132, 158, 28, 12}, {6002, 8, 175, 61, 8},
    {534, 68, 174, 80, 12},  {535, 148, 174, 11, 12}, {6003, 8, 191, 39, 8},
    {537, 46, 191, 37, 12},  {6004, 85, 191, 39, 8},  {536, 122, 191, 37, 12},
    {540, 8, 207, 61, 8},    {519, 68, 207, 92, 12},  {507, 8, 225, 72, 16},
    {2, 88, 225, 72, 16},
};
const int CInputClaimDlg::kTemplate285Count = static_cast<int>(std::size(kTemplate285));

namespace {

constexpr uint32_t kRateProposal = 3630, kSwapProposal = 3631;
// The data exchange's message of a number out of range.
constexpr uint32_t kNumberRange = 61715;
// The bounds of the swap price and of the rate.
constexpr double kSwapLimit = 1e10 - 1e-5, kRateLimit = 1e10 - 1e-2;
// The order type of a regular multi-leg order.
constexpr int kRegularMultileg = 2;

// The session's instruments that a choice by legs may go to.
std::vector<multileg::Candidate> SessionCandidates(const FutSessContentsRecord& chosen,
                                                   bool negotiated) {
    ext::CZvFutSessContentsDataStream* store = GetOrderEntryContext().instruments;
    // Without an instrument store there are no candidates, so the choice by legs finds nothing to
    // go to.
    if (!store) return {};
    std::vector<ext::ref_ptr<FutSessContentsRecord>> session;
    {
        // Only the copying happens under the store's lock. The copied ref_ptrs keep the records
        // alive while the candidates are worked out after the lock is released.
        ext::scoped_lock lock(store->GetLock());
        const auto& list = store->GetInstruments();
        session.assign(list.begin(), list.end());
    }
    return multileg::Candidates(chosen, session, negotiated, g_bSessionSwitch.load());
}

}  // namespace

const CInputClaimDlg::TemplateItem* CInputClaimDlg::Template(int& count) const {
    count = m_multileg ? kTemplate285Count : kTemplateCount;
    return m_multileg ? kTemplate285 : kTemplate;
}

// The plain controls must exist before this runs: the tab order below hooks onto m_money,
// m_amount_step_edit and m_comment.
void CInputClaimDlg::CreateMultilegControls() {
    using namespace QorControls;
    const auto named = [](QWidget* w, int id) {
        // The object name must stay the decimal id, because OnRateSwapUpdate turns it back into a
        // number and compares it with m_last_focused.
        w->setObjectName(QString::number(id));
        w->setProperty("controlId", id);
    };
    const auto label = [&](int id) {
        named(new CQorStatic(QString::fromStdString(
                                 LoadResDialogText(IDD_MULTILEG, static_cast<uint32_t>(id))),
                             this),
              id);
    };
    const auto edit = [&](int id) {
        auto* e = new CQorEdit(this);
        named(e, id);
        return e;
    };
    label(6000);
    m_first_date = new CQorComboBox(this);
    named(m_first_date, kFirstDate);
    label(6001);
    m_term = new CQorComboBox(this);
    named(m_term, kTerm);
    m_second_date = edit(kSecondDate);
    m_second_date->setReadOnly(true);
    label(6002);
    m_sum = edit(kSum);
    m_sum_spin = new CQorSpinButtonCtrl(this);
    named(m_sum_spin, kSumSpin);
    label(6003);
    m_rate = edit(kRate);
    label(6004);
    m_swap = edit(kSwap);
    // The fields follow each other as the template lists them.
    setTabOrder(m_money, m_first_date);
    setTabOrder(m_first_date, m_term);
    setTabOrder(m_term, m_second_date);
    // A second chain starts here, since the plain template's price and quantity fields stand
    // between the leg fields and the sum in the tab order.
    setTabOrder(m_amount_step_edit, m_sum);
    setTabOrder(m_sum, m_rate);
    setTabOrder(m_rate, m_swap);
    setTabOrder(m_swap, m_comment);
}

void CInputClaimDlg::ConnectMultilegAids() {
    // activated is emitted only for a choice by the user, so the setCurrentIndex calls in
    // OnMultilegInstrumentChange do not come back here as a new leg choice.
    connect(m_first_date, QOverload<int>::of(&QComboBox::activated), this,
            [this] { OnLegChoiceChange(); });
    connect(m_term, QOverload<int>::of(&QComboBox::activated), this,
            [this] { OnLegChoiceChange(); });
    // textChanged is also emitted for text the program writes. The handlers therefore look at
    // m_last_focused to tell typing from their own updates.
    connect(m_sum, &QLineEdit::textChanged, this, [this] { OnSumUpdate(); });
    connect(m_sum_spin, &QorControls::CQorSpinButtonCtrl::DeltaPos, this,
            [this](QorControls::SpinDelta* d) {
                // The spin's own step is refused and the change is made on the sum's text instead,
                // because OnSumSpin computes the new value from the fields.
                d->refused = true;
                OnSumSpin(d->delta);
            });
    connect(m_swap, &QLineEdit::textChanged, this, [this] { OnRateSwapUpdate(m_swap); });
    connect(m_rate, &QLineEdit::textChanged, this, [this] { OnRateSwapUpdate(m_rate); });
}

// Needs m_instrument and its price instrument to be set, as neither is checked. The leg fields are
// filled first, then the price is chosen, and only then are the values and control states that
// depend on the price refreshed.
void CInputClaimDlg::OnMultilegInstrumentChange() {
    const FutSessContentsRecord& r = *m_instrument;
    const multileg::Legs legs = multileg::LegsOf(r);
    const multileg::LegLists lists = multileg::ListsOf(legs, SessionCandidates(r, m_negotiated));
    {
        // Clearing and refilling pass through states with no item or the wrong item selected. The
        // blockers keep these from being signalled, and they end with this block.
        const QSignalBlocker block_dates(m_first_date), block_terms(m_term);
        m_first_date->clear();
        for (const std::string& d : lists.dates) m_first_date->addItem(QString::fromStdString(d));
        // findText gives -1 for a date missing from the list, which leaves the combo without a
        // selection. The same holds for the term below.
        m_first_date->setCurrentIndex(
            m_first_date->findText(QString::fromStdString(legs.first_date)));
        m_term->clear();
        for (int64_t t : lists.terms) m_term->addItem(QString::number(t));
        m_term->setCurrentIndex(m_term->findText(QString::number(legs.term)));
    }
    m_second_date->setText(QString::fromStdString(legs.second_date));
    const auto leg = PriceInstrument();
    const bool priceless = multileg::IsPriceless(r);
    // A price the trader cannot type (the book's dialog) starts from the
    // first leg also when none was handed over (0 after a clearing).
    const bool no_price =
        IsNoPrice(m_order.price) || (!m_negotiated && !priceless && m_order.price == 0);
    // While the dialog initialises, a price handed over with the order is kept; afterwards each
    // instrument change replaces it. For example, a dialog that is not negotiated and opens with
    // price 0 on a priced instrument starts from old_kotir, while a negotiated one keeps the 0.
    if (!m_initialising || no_price) SetPrice(priceless ? leg->last_cl_quote : leg->old_kotir);
    // This has to follow SetPrice, which writes the price field; cleared earlier, the field would
    // be filled again.
    if (priceless) {
        m_price->clear();
        m_sum->clear();
        m_rate->clear();
    }
    UpdatePrice();
    ShowPriceLimits();
    UpdateMultilegControls();
}

void CInputClaimDlg::OnLegChoiceChange() {
    const multileg::Legs legs = multileg::LegsOf(*m_instrument);
    const std::string date = m_first_date->currentText().toStdString();
    const int64_t term = m_term->currentText().toLongLong();
    // Choosing the legs already shown must change nothing: going on would run the instrument
    // change again and replace the price the trader entered.
    if (date == legs.first_date && term == legs.term) return;
    const int32_t id =
        multileg::ChooseByLegs(SessionCandidates(*m_instrument, m_negotiated), date, term);
    // An id of 0 means that no candidate was chosen, and the present instrument stays.
    if (id != 0) SelectInstrumentById(id);
}

bool CInputClaimDlg::SelectInstrumentById(int32_t isin_id) {
    const int at = m_instrument_combo->findData(isin_id);
    if (at < 0) return false;
    m_instrument_combo->setCurrentIndex(at);
    // setCurrentIndex does not emit activated, so the change has to be followed by an explicit
    // call.
    OnInstrumentSelChange();
    return true;
}

void CInputClaimDlg::UpdateMultilegControls() {
    if (!m_multileg) return;
    const FutSessContentsRecord& r = *m_instrument;
    const bool priceless = multileg::IsPriceless(r);
    for (int id : {544, 501, 503, 502}) {
        QWidget* w = Item(id);
        w->setVisible(!priceless);
        // The price row can be typed in only when the order is negotiated and the instrument has a
        // price; otherwise it is shown disabled or hidden.
        w->setEnabled(!priceless && m_negotiated);
    }
    for (int id : {6002, 534, 535}) Item(id)->setVisible(!priceless);
    const bool by_rate = multileg::QuotedByRate(r);
    // Exactly one of the two fields is open for input. RecalcRateSwap uses the same QuotedByRate
    // test to decide which field it overwrites, so the two must stay in step.
    m_rate->setEnabled(by_rate);
    m_swap->setEnabled(!by_rate);
    if (m_negotiated) {
        // In negotiated mode only multileg_type 1 leaves the order type to the trader. Other types
        // are set to the regular multi-leg type, if the combo has it, and locked.
        const bool repo = r.multileg_type == 1;
        m_order_type->setEnabled(repo);
        if (!repo) {
            const int at = m_order_type->findData(kRegularMultileg);
            if (at >= 0) m_order_type->setCurrentIndex(at);
        }
    }
    m_enter->setEnabled(true);
    ShowStatus();
}

void CInputClaimDlg::UpdateMultilegPrice() {
    for (QWidget* w : {static_cast<QWidget*>(m_first_date), static_cast<QWidget*>(m_second_date),
                       static_cast<QWidget*>(m_term)})
        w->show();
    // The sum's row keeps what UpdateMultilegControls chose: a price-less
    // instrument has no sum.
    UpdateMultilegControls();
    const bool priceless = multileg::IsPriceless(*m_instrument);
    for (int id : {6000, 6001, 6004, 536}) Item(id)->show();
    for (int id : {6003, 537}) Item(id)->setVisible(!priceless);
    // 515 and 514 lie in the same row as label 6000 and would overlap it.
    Item(515)->hide();
    m_profit->hide();
    // The sum is the quantity times the money value of one contract: 5 contracts worth 1000 each
    // give 5000. OnSumUpdate does the reverse.
    if (!priceless) SetSumText(ValueOf(m_amount->text()) * ContractValueOfPrice());
    RecalcRateSwap();
}

double CInputClaimDlg::ContractValueOfPrice() const {
    return PriceInstrument()->PriceToMoney(ValueOf(m_price->text()));
}

void CInputClaimDlg::SetSumText(double sum) {
    // The plain template has no sum field, so a call in that mode does nothing.
    if (!m_sum) return;
    m_sum->setText(QString::fromStdString(PriceInstrument()->FormatPrice(sum, m_negotiated)));
}

void CInputClaimDlg::OnSumUpdate() {
    // Only typing in the sum may change the quantity. A sum written by SetSumText while another
    // field was last focused stops here, so the two fields do not drive each other in circles.
    if (m_last_focused != kSum) return;
    FilterNumericInput(m_sum, false, false);
    const double value = ContractValueOfPrice();
    // Without a contract value the sum buys no quantity: it stays.
    if (value == 0) return;
    // Only whole contracts are bought: a sum of 2500 at a contract value of 1000 gives 2. A
    // negative result becomes 0 and a large one is cut to g_nMaxOrderAmount, while still a double,
    // so the integer conversion below stays in range.
    const double n = std::trunc(ValueOf(m_sum->text()) / value);
    const double amount = std::clamp(n, 0.0, static_cast<double>(g_nMaxOrderAmount));
    m_amount->setText(QString::number(static_cast<long long>(amount)));
}

void CInputClaimDlg::OnSumSpin(int delta) {
    const double sum = ValueOf(m_sum->text()), price = ValueOf(m_price->text());
    SetSumText(delta < 0 ? sum - price : sum + price);
}

void CInputClaimDlg::OnSumKillFocus() {
    // The sum is written again from the whole quantity it bought.
    m_last_focused = kAmount;
    // With m_last_focused already moved to the quantity, OnSumUpdate ignores the rewritten sum. A
    // typed 2500 that bought 2 contracts of 1000 thus becomes 2000 without changing the quantity
    // again.
    OnQuantityUpdate();
}

void CInputClaimDlg::OnRateSwapUpdate(QWidget* field) {
    // RecalcRateSwap writes the other field, whose textChanged also arrives here. It is dropped
    // because that field was not the last focused, which ends the chain after one step.
    if (m_last_focused != field->objectName().toInt()) return;
    FilterNumericInput(field, false, true);
    RecalcRateSwap();
}

int CInputClaimDlg::DaysInYear() const {
    try {
        const OrderEntryContext& context = GetOrderEntryContext();
        return context.days_in_year ? context.days_in_year() : CTradeApp::GetDaysInYear();
    } catch (const std::exception&) {
        // 0 stands for an unknown length of the year; RecalcRateSwap then leaves both fields as
        // they are.
        return 0;
    }
}

void CInputClaimDlg::RecalcRateSwap() {
    // m_rate is null in the plain template, so this may be called in either mode.
    if (!m_multileg || !m_rate) return;
    const FutSessContentsRecord& r = *m_instrument;
    const int days = DaysInYear();
    if (days == 0) return;
    const int64_t term = r.GetRbRdExpirationDays();
    const double price = ValueOf(m_price->text());
    if (multileg::QuotedByRate(r)) {
        const double swap = multileg::SwapOfRate(term, price, ValueOf(m_rate->text()), days);
        m_swap->setText(QString::fromStdString(multileg::SwapText(r, swap)));
        return;
    }
    double rate = 0;
    // When no rate can be derived, RateOfSwap returns false and the rate field keeps its previous
    // text.
    if (multileg::RateOfSwap(term, price, ValueOf(m_swap->text()), days, rate))
        m_rate->setText(QString::fromStdString(multileg::RateText(r, rate)));
}

bool CInputClaimDlg::SaveRateSwap(PendingOrder& o) {
    // A field the instrument conceals (the rate of a price-less one) may
    // stay empty.
    const auto read = [&](QorControls::CQorEdit* field, double limit, double& out) {
        // isHidden tells whether the field itself was hidden, not whether the dialog is on screen,
        // so an empty visible field still goes through the number check. A hidden field that holds
        // text is checked too.
        if (field->isHidden() && field->text().trimmed().isEmpty()) {
            out = 0;
            return true;
        }
        if (ParseOrderNumber(ToAnsi(field->text()), -limit, limit, out)) return true;
        ShowFieldError(field, FormatResString(kNumberRange, -limit, limit));
        return false;
    };
    // The swap price is read first, and a failure there skips the rate, so the user sees one error
    // at a time and o.rate keeps its old value.
    return read(m_swap, kSwapLimit, o.swap_price) && read(m_rate, kRateLimit, o.rate);
}

void CInputClaimDlg::LoadRateSwap() {
    const FutSessContentsRecord& r = *m_instrument;
    m_swap->setText(QString::fromStdString(multileg::SwapText(r, m_order.swap_price)));
    m_rate->setText(QString::fromStdString(multileg::RateText(r, m_order.rate)));
}

bool CInputClaimDlg::ProposeSentValue(std::string& text, QWidget*& focus) {
    const FutSessContentsRecord& r = *m_instrument;
    const bool by_rate = multileg::QuotedByRate(r);
    QorControls::CQorEdit* edit = by_rate ? m_rate : m_swap;
    // A reference into m_order, so an accepted correction changes the order itself and not just
    // the field.
    double& value = by_rate ? m_order.rate : m_order.swap_price;
    bool changed = false;
    text = multileg::SentValueText(r, value, changed);
    // text already holds the value to send, also when nothing had to be corrected.
    if (!changed) return true;
    const std::string typed = ToAnsi(edit->text().trimmed());
    const std::string question =
        FormatResString(by_rate ? kRateProposal : kSwapProposal, typed, text, text);
    // The dialog can be closed and deleted while the question is open. The guarded pointer detects
    // this, and no member may be touched after it turns null; focus is then left unset, so the
    // caller cannot take false to mean that a field waits for input.
    QPointer<CInputClaimDlg> self(this);
    const int answer = AskTrader(question, MB_YESNOCANCEL, true);
    if (!self) return false;
    // Yes and No both put the proposed value into the field and the order. Yes goes on with
    // sending, while No stops with the focus in the field so that the trader can look at it again.
    // Any other answer keeps the typed value and stops too.
    if (answer == IDYES || answer == IDNO) {
        edit->setText(FromAnsi(text));
        value = std::strtod(text.c_str(), nullptr);
    }
    if (answer == IDYES) return true;
    focus = edit;
    return false;
}
