/*
 * Runs the option order window from filling its fields to handing the order over and closing.
 * Values pass between the fields and one order memory, shared by these windows and outliving them,
 * through UpdateData: false shows them, true checks and stores them. An order goes through
 * OnEnterCommand, CheckOrder and SendOrder to the sender in the context, which has to be set
 * before a window is made. While it is under way, m_sending holds back input, closing and a second
 * send. The functions at the end prepare the memory first, because the constructor reads it, and
 * the window deletes itself on closing.
 */
#include "opt_input_claim_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/core/color.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "controls/qor_sell_buy_button.h"
#include "controls/qor_spin_button_ctrl.h"
#include "controls/qor_static.h"
#include "entry/input_claim_dlg.h"
#include "ext/errors.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "gui/ansi_text.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "tradeapp/investor_dlg.h"
#include "vireza/opt_entry_strings.h"
#include "vireza/opt_transactions.h"
#include "vireza/order_entry_registry.h"
#include "wait/input_drop.h"

namespace vireza {

namespace {

// Shared by all the windows. Its members may be left empty, and the code tests each before using
// it.
OptEntryContext g_context;
const OptEntrySettings kDefaultSettings;

constexpr uint32_t kEnterRefused = 1052, kManyWindows = 1050, kNothingToRepeat = 1055;
// The main frame's windows the keys of the window open.
constexpr int kAllOwnOrders = 337, kMarketMakerWindow = 340;
constexpr uint32_t kIntegerRange = 61714, kNumberRange = 61715;
constexpr int kMaxComment = 20, kMaxFirm = 7, kMaxClient = 3;
constexpr int kKeyFlushMs = 100;
constexpr int kCascadeStep = 22;
// The main frame's messages: the "enter order" command (305 sends it to
// every open dialog) and the firm change, on which a dialog cancels itself.
constexpr uint32_t kCommandMessage = 0x0111, kFirmChanged = 1054;

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : TrimRight(text.substr(first));
}

void Status(uint32_t id) {
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(id));
}

// The control leaves the Tab order but still takes the focus from a mouse click.
void NoTabStop(QWidget* w) {
    if (w) w->setFocusPolicy(Qt::ClickFocus);
}

// The largest premium the field takes: ten nines and roundto nines after
// the point.
double MaxPremium(int32_t roundto) {
    // With roundto 2 this is 9999999999 + (1 - 0.01) = 9999999999.99; with roundto 0 the second
    // part is zero.
    return 9999999999.0 + (1.0 - std::pow(10.0, -std::clamp(roundto, 0, 10)));
}

// Stands for "no series". The result is not null, so callers test isin_id against 0 instead of the
// pointer.
ext::ref_ptr<OptSessContentsRecord> EmptySeries() {
    if (g_context.options) return g_context.options->GetRecord(0);
    static const ext::ref_ptr<OptSessContentsRecord> empty(new OptSessContentsRecord(nullptr));
    return empty;
}

}  // namespace

void SetOptEntryContext(const OptEntryContext& context) {
    g_context = context;
}

const OptEntryContext& GetOptEntryContext() {
    return g_context;
}

// Gives a reference and not a copy, so a changed setting counts from its next use on, also in an
// open window.
const OptEntrySettings& CInputClaimDlg::Settings() const {
    return g_context.settings ? *g_context.settings : kDefaultSettings;
}

// Builds, fills and shows the window. A side other than 2 becomes 1, a buy. The parent is only
// remembered in m_parent and not given to QDialog, so it does not own the window; closing is what
// deletes it.
CInputClaimDlg::CInputClaimDlg(int32_t side, int32_t is_new, QWidget* parent, int32_t firm_mode,
                               int64_t order_id)
    : QDialog(nullptr),
      m_parent(parent),
      m_side(side == 2 ? 2 : 1),
      m_firm_mode(firm_mode),
      m_order_id(order_id) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("CInputClaimDlg"));
    COrderEntryRegistry::Register(this);
    OptOrderMemory& memory = OrderMemory();
    memory.is_new = is_new;
    // The series of the order memory, else the store's first.
    m_series = EmptySeries();
    if (CZvOptSessContentsDataStream* store = g_context.options) {
        // An id of 0 or one the store does not know gives a record with isin_id 0, and the first
        // option is taken instead. If the store is empty too, the empty record stays.
        m_series = store->GetRecord(memory.current_isin_id);
        if (m_series->isin_id == 0) {
            ext::scoped_lock lock(store->GetLock());
            if (!store->Options().empty()) m_series = store->Options().front();
        }
    }
    (m_side == 1 ? memory.open_buy : memory.open_sell)++;
    m_premium_step = m_series->defaultValue;
    CreateControls();
    // The order entry windows' font set, as the futures window has it.
    const QFont font = ::OrderEntryDialogFont();
    setFont(font);
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(font);
    ConnectAids();
    // The object cannot be deleted inside its own constructor, so a refused window is closed from
    // the event loop. The caller still gets a pointer to it, valid only until then.
    if (!OnInitDialog()) {
        CloseLater();
        return;
    }
    show();
    Status(kOptStatusHint);
}

// m_side follows the flips of the side, so the counter lowered here is the one that holds this
// window.
CInputClaimDlg::~CInputClaimDlg() {
    OptOrderMemory& memory = OrderMemory();
    int32_t& count = m_side == 1 ? memory.open_buy : memory.open_sell;
    if (count > 0) --count;
    COrderEntryRegistry::Unregister(this);
}

// Finds a control by its object name, which is its id in decimal. CreateControls names the labels
// in the same way, so that they can be hidden by id.
QWidget* CInputClaimDlg::Item(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

// Creates the controls, lays them out and puts the event filter on them. Their contents and
// visibility are left to OnInitDialog.
void CInputClaimDlg::CreateControls() {
    using namespace QorControls;
    const auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    const auto label = [&](int id, const char* text) {
        return named(new CQorStatic(QString::fromUtf8(text), this), id);
    };
    // A limit of 0 leaves the edit's length as it is.
    const auto edit = [&](int id, int limit, bool read_only = false) {
        auto* e = new CQorEdit(this);
        named(e, id);
        if (limit > 0) e->setMaxLength(limit);
        e->setReadOnly(read_only);
        return e;
    };
    const auto button = [&](int id) {
        auto* b = new CQorSellBuyButton(this);
        named(b, id);
        b->setMinimumHeight(24);
        return b;
    };
    m_series_combo = new CQorComboBox(this);
    named(m_series_combo, kSeries);
    m_series_combo->setEditable(true);
    m_series_combo->setInsertPolicy(QComboBox::NoInsert);
    m_buy = button(kBuy);
    m_sell = button(kSell);
    m_put = button(kPut);
    m_call = button(kCall);
    m_max = edit(kMax, 0, true);
    m_min = edit(kMin, 0, true);
    m_order_type = new CQorComboBox(this);
    named(m_order_type, kOrderType);
    m_usd = edit(kUsd, 0, true);
    m_expiry_box = new QCheckBox(QString::fromUtf8("С датой истечения"), this);
    named(m_expiry_box, kWithExpiry);
    m_expiry = new QDateEdit(this);
    named(m_expiry, kExpiry);
    m_expiry->setCalendarPopup(true);
    m_expiry->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_check_limit = new QCheckBox(QString::fromUtf8("Проверять на клиентский лимит"), this);
    named(m_check_limit, kCheckLimit);
    m_better_offers = new QCheckBox(QString::fromUtf8("Добавить все лучшие предложения"), this);
    named(m_better_offers, kBetterOffers);
    m_firm = new CQorComboBox(this);
    named(m_firm, kFirm);
    m_firm->setEditable(true);
    m_firm->setInsertPolicy(QComboBox::NoInsert);
    m_client = new CQorComboBoxDataBind(this);
    named(m_client, kClient);
    m_premium = edit(kPremium, 16);
    m_premium_spin = new CQorSpinButtonCtrl(this);
    named(m_premium_spin, kPremiumSpin);
    m_premium_step_edit = edit(kPremiumStep, 16);
    m_quantity = edit(kQuantity, 10);
    m_quantity_spin = new CQorSpinButtonCtrl(this);
    named(m_quantity_spin, kQuantitySpin);
    m_quantity_step_edit = edit(kQuantityStep, 10);
    m_comment = edit(kComment, kMaxComment);
    m_send = new QPushButton(QString::fromUtf8("Ввод заявки"), this);
    named(m_send, kSend);
    m_send->setDefault(true);
    m_send->setAutoDefault(false);
    m_cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    named(m_cancel, kCancel);
    m_cancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(label(471, "Инстр"), row, 0);
    grid->addWidget(m_series_combo, row, 1, 1, 3);
    ++row;
    // Buy and sell share one cell, as put and call do in the next. Just one button of each pair is
    // visible at a time.
    grid->addWidget(m_buy, row, 0);
    grid->addWidget(m_sell, row, 0);
    grid->addWidget(m_put, row, 1);
    grid->addWidget(m_call, row, 1);
    grid->addWidget(label(448, "Max"), row, 2);
    grid->addWidget(m_max, row, 3);
    ++row;
    grid->addWidget(label(472, "Заявка"), row, 0);
    grid->addWidget(m_order_type, row, 1);
    grid->addWidget(label(449, "Min"), row, 2);
    grid->addWidget(m_min, row, 3);
    ++row;
    grid->addWidget(m_expiry_box, row, 0, 1, 2);
    grid->addWidget(label(457, "USD"), row, 2);
    grid->addWidget(m_usd, row, 3);
    ++row;
    grid->addWidget(m_expiry, row, 1);
    ++row;
    grid->addWidget(m_check_limit, row, 0, 1, 4);
    ++row;
    // This box shares its row with the firm's label and combo: the box belongs to an ordinary
    // order, the combo to firm mode.
    grid->addWidget(m_better_offers, row, 0, 1, 4);
    grid->addWidget(label(455, "Фирме"), row, 0);
    grid->addWidget(m_firm, row, 1, 1, 3);
    ++row;
    grid->addWidget(label(468, "Код Клиента"), row, 0);
    grid->addWidget(m_client, row, 1, 1, 3);
    ++row;
    grid->addWidget(label(473, "Премия за 1 контр."), row, 0);
    grid->addWidget(m_premium, row, 1);
    grid->addWidget(m_premium_spin, row, 2);
    grid->addWidget(m_premium_step_edit, row, 3);
    ++row;
    grid->addWidget(label(470, "К-во опционов"), row, 0);
    grid->addWidget(m_quantity, row, 1);
    grid->addWidget(m_quantity_spin, row, 2);
    grid->addWidget(m_quantity_step_edit, row, 3);
    ++row;
    grid->addWidget(label(469, "Комментарий"), row, 0);
    grid->addWidget(m_comment, row, 1, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_send);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // With the filter on the children, a key press reaches HandleKey before the focused control
    // can use it. The search also finds the line edits inside the combos; installing the same
    // filter again does not make it run twice.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    if (QLineEdit* e = m_series_combo->lineEdit()) e->installEventFilter(this);
    if (QLineEdit* e = m_firm->lineEdit()) e->installEventFilter(this);
}

// Most edits are watched through textEdited, which setText does not raise, so a handler can
// rewrite its field without calling itself. The premium also uses textChanged, so that the dollar
// value follows changes made by code.
void CInputClaimDlg::ConnectAids() {
    using QorControls::CQorSpinButtonCtrl;
    using QorControls::SpinDelta;
    connect(m_buy, &QAbstractButton::clicked, this, &CInputClaimDlg::OnSideFlip);
    connect(m_sell, &QAbstractButton::clicked, this, &CInputClaimDlg::OnSideFlip);
    connect(m_send, &QPushButton::clicked, this, [this] { OnEnterCommand(false); });
    connect(m_cancel, &QPushButton::clicked, this, &CInputClaimDlg::reject);
    connect(m_series_combo, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { OnSeriesChange(); });
    connect(m_expiry_box, &QCheckBox::clicked, this,
            [this](bool on) { m_expiry->setEnabled(on && m_date_picker_on); });
    // `clicked` is not raised by setChecked, so setting the box in OnInitDialog does not start the
    // question; that method asks for itself once the fields are filled.
    connect(m_better_offers, &QCheckBox::clicked, this, [this](bool on) {
        if (on) AddAllBetterOffers(m_side == 1, false);
    });
    connect(m_premium_spin, &CQorSpinButtonCtrl::DeltaPos, this, [this](SpinDelta* d) {
        // The spin only reports directions.
        d->refused = true;
        const double v = m_premium->text().toDouble();
        SetPremium(d->delta < 0 ? v - m_premium_step : v + m_premium_step);
    });
    connect(m_quantity_spin, &CQorSpinButtonCtrl::DeltaPos, this, [this](SpinDelta* d) {
        d->refused = true;
        const int64_t v = m_quantity->text().toLongLong();
        const int64_t next = d->delta < 0 ? v - m_quantity_step : v + m_quantity_step;
        // Computed in 64 bits, so a step up from INT_MAX cannot overflow before the clamp.
        // Quantity 3 with a step of 5 down gives -2 and becomes 1.
        m_quantity->setText(QString::number(std::clamp<int64_t>(next, 1, INT_MAX)));
    });
    connect(m_premium, &QLineEdit::textChanged, this, [this] { ShowUsd(); });
    connect(m_premium, &QLineEdit::textEdited, this,
            [this] { FilterNumber(m_premium, m_series->roundto == 0); });
    connect(m_premium_step_edit, &QLineEdit::textEdited, this,
            [this] { FilterNumber(m_premium_step_edit, m_series->roundto == 0); });
    connect(m_quantity, &QLineEdit::textEdited, this, [this] { OnQuantityEdited(); });
    connect(m_quantity_step_edit, &QLineEdit::textEdited, this, [this] {
        FilterNumber(m_quantity_step_edit, true);
        OnQuantityStepChanged();
    });
    if (QLineEdit* e = m_series_combo->lineEdit())
        connect(e, &QLineEdit::textEdited, this, [this](const QString& typed) {
            // Completion: the first series whose code begins with the text;
            // a code that names a series changes to it.
            const QString text = typed.left(25);
            // Only a text equal to a whole item changes the series; while a code is half typed,
            // the former series stays. setCurrentIndex does not raise `activated`, so the handler
            // is called directly.
            for (int i = 0; i < m_series_combo->count(); ++i) {
                if (m_series_combo->itemText(i) != text) continue;
                m_series_combo->setCurrentIndex(i);
                OnSeriesChange();
                return;
            }
        });
    if (QLineEdit* e = m_firm->lineEdit())
        connect(e, &QLineEdit::textEdited, this, [this, e](const QString& text) {
            // Counts the items that begin with the typed text. One match is selected, several wait
            // for more characters, and with none the last character is taken back: if "12" fits
            // and "127" does not, the field returns to "12".
            std::vector<int> matches;
            for (int i = 0; i < m_firm->count(); ++i)
                if (m_firm->itemText(i).startsWith(text)) matches.push_back(i);
            if (matches.size() == 1) {
                m_firm->setCurrentIndex(matches.front());
            } else if (matches.empty() && !text.isEmpty()) {
                e->setText(text.left(text.size() - 1));
                if (Settings().OptionBeepAnyError) QApplication::beep();
                e->end(false);
            }
        });
}

// Returns whether the window may open for the series' contract. The context's find_contract
// decides if it is set, else the contract rows of the store; with neither, the contract counts as
// found. A refusal is shown with the contract's name if one is known, else with the series' code.
bool CInputClaimDlg::CheckDealer() {
    // A user without a brokerage firm gets no window and no message.
    if (g_nFirmCount == 0) return false;
    std::string name;
    bool found = true;
    if (g_context.find_contract) {
        found = g_context.find_contract(m_series->code_vcb, name);
    } else if (CZvOptSessContentsDataStream* store = g_context.options) {
        // The dealer's contracts: the opt_vcb rows of the options store.
        namespace os = ext::schemes::opt_sess_contents;
        found = false;
        ext::scoped_lock lock(store->GetLock());
        for (const auto& row : store->Contracts())
            if (ext::ReadField(row->data(), os::opt_vcb::code_vcb) == m_series->code_vcb) {
                name = ext::ReadField(row->data(), os::opt_vcb::name);
                found = true;
                break;
            }
    }
    if (found) return true;
    const std::string text =
        name.empty()
            ? FormatResString(kOptDealerSeries, g_szOwnClientCode, m_series->isin)
            : FormatResString(kOptDealerContract, g_szOwnClientCode, m_series->code_vcb, name);
    Ask(text, MB_OK, true);
    return false;
}

// Resets the memory for a fresh order: the series' old_kotir as premium, no quantity, no comment.
// Outside firm mode a quote window as parent is then asked to select the best quote of the
// opposite side, 2 for a buy and 1 for a sell.
void CInputClaimDlg::DefaultPremium() {
    OptOrderMemory& memory = OrderMemory();
    memory.premium = m_series->old_kotir;
    memory.quantity = 0;
    memory.comment.clear();
    if (m_firm_mode) return;
    auto* parent = dynamic_cast<IOptOrderParent*>(m_parent.data());
    if (parent && parent->ParentKind() == IOptOrderParent::Kind::quote_window)
        parent->SelectBestQuote(m_side == 1 ? 2 : 1);
}

// Turns the change of an order into a new one: the parent deletes the old order and hands back the
// quantity, and is_new becomes 1. With no suitable parent or a refused deletion it returns false,
// and the window is not opened.
bool CInputClaimDlg::ChangeThroughParent() {
    auto* parent = dynamic_cast<IOptOrderParent*>(m_parent.data());
    if (!parent) return false;
    std::string text = LoadResString(kOptDeleteOld);
    bool confirm = Settings().OptionConfirmUpdate != 0;
    if (parent->ParentKind() == IOptOrderParent::Kind::quote_window)
        text = m_series->isin + "\n\n" + text;
    int32_t quantity = 0;
    if (!parent->DeleteOrderForChange(m_order_id, text, confirm, quantity)) return false;
    OrderMemory().quantity = quantity;
    OrderMemory().is_new = 1;
    return true;
}

void CInputClaimDlg::FillSeriesCombo() {
    m_series_combo->clear();
    // 0x140 is 0x100 + 0x40 and lets through series with bits 0x40 and 0x20 in their signs. 0x180
    // is 0x100 + 0x80 and wants 0x40 and 0x10. A series whose signs are 0x50 is thus listed for an
    // ordinary order and not in firm mode.
    const uint32_t flags = m_firm_mode ? 0x140 : 0x180;
    if (CZvOptSessContentsDataStream* store = g_context.options) {
        const bool full = g_bFullIsin.load();
        ext::scoped_lock lock(store->GetLock());
        std::vector<ext::ref_ptr<OptSessContentsRecord>> shown;
        for (const auto& r : store->Options()) {
            // Tradable now: bit 0x40 of the signs (0x100); with 0x80 only
            // those with bit 0x10.
            if ((flags & 0x100) && !(r->signs & 0x40)) continue;
            if ((flags & 0x40) && !(r->signs & 0x20)) continue;
            if ((flags & 0x80) && !(r->signs & 0x10)) continue;
            shown.push_back(r);
        }
        std::stable_sort(shown.begin(), shown.end(), [full](const auto& a, const auto& b) {
            return (full ? a->isin : a->short_isin) < (full ? b->isin : b->short_isin);
        });
        for (const auto& r : shown)
            m_series_combo->addItem(FromAnsi(full ? r->isin : r->short_isin), r->isin_id);
    }
    // A series that the filter left out is still shown by its code as plain text. CheckOrder looks
    // the series up by that text, so it needs no item in the list.
    const int at = m_series_combo->findData(m_series->isin_id);
    if (at >= 0)
        m_series_combo->setCurrentIndex(at);
    else
        m_series_combo->setEditText(FromAnsi(m_series->isin));
}

// Lists the firms with their names in one column and the bare code as item data. The codes are
// padded by measured width and not by length, as the characters of the font may differ in width.
void CInputClaimDlg::FillFirmCombo() {
    m_firm->clear();
    if (!g_context.firms) return;
    const auto firms = g_context.firms();
    const QFontMetrics fm(font());
    int widest = 0;
    for (const auto& [code, name] : firms)
        if (!code.empty()) widest = std::max(widest, fm.horizontalAdvance(FromAnsi(code) + ' '));
    for (const auto& [code, name] : firms) {
        if (code.empty()) continue;
        QString item = FromAnsi(code);
        while (fm.horizontalAdvance(item) < widest) item += ' ';
        m_firm->addItem(item + ' ' + FromAnsi(name), FromAnsi(code));
    }
    const int at = m_firm->findData(FromAnsi(OrderMemory().firm_code));
    m_firm->setCurrentIndex(at >= 0 ? at : 0);
}

// Shows the series' premium limits, or hides both fields and their labels when the series has
// none.
void CInputClaimDlg::ShowLimits() {
    const OptSessContentsRecord& s = *m_series;
    const bool shown = s.is_limited != 0;
    for (int id : {446, 447, 448, 449}) Item(id)->setVisible(shown);
    if (!shown) return;
    const double upper = GetOptPremiumLimit(s, true), lower = GetOptPremiumLimit(s, false);
    // Whole-number premiums are rounded to the nearest integer, 1249.6 to 1250, provided the upper
    // limit fits an int. Both fields use the same test on the upper limit, so their formats agree.
    const auto text = [&](double v) {
        if (s.roundto == 0 && upper <= INT_MAX)
            return QString::number(static_cast<int64_t>(std::floor(v + 0.5)));
        return FromAnsi(s.FormatPrice(v));
    };
    m_max->setText(text(upper));
    m_min->setText(text(lower));
}

void CInputClaimDlg::ShowOptionType() {
    m_put->setVisible(m_series->put != 0);
    m_call->setVisible(m_series->put == 0);
}

void CInputClaimDlg::SetTitle() {
    setWindowTitle(Res(m_side == 1 ? kOptBuyTitle : kOptSellTitle));
}

// Places the window in a corner of the main frame and shifts it towards the centre by 22 pixels
// for each window already open on its side. The constructor has counted this window, so the first
// has n = 0 and the third n = 2, a shift of 44. After 15 windows the places repeat.
void CInputClaimDlg::Cascade() {
    const OptOrderMemory& memory = OrderMemory();
    const int n = ((m_side == 1 ? memory.open_buy : memory.open_sell) - 1) % 15;
    // The size has to be final first, since the corner is computed from the width and height.
    adjustSize();
    QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    if (g_pMainFrame) area = g_pMainFrame->geometry();
    // Buy at the lower right, sell at the upper right.
    QPoint at(area.right() - width(), m_side == 1 ? area.bottom() - height() : area.top());
    const QPoint centre = at + QPoint(width() / 2, height() / 2);
    const int dx = centre.x() <= area.center().x() ? kCascadeStep : -kCascadeStep;
    const int dy = centre.y() <= area.center().y() ? kCascadeStep : -kCascadeStep;
    move(at + QPoint(dx * std::max(n, 0), dy * std::max(n, 0)));
}

void CInputClaimDlg::ApplyTabStops() {
    const OptEntrySettings& s = Settings();
    NoTabStop(m_order_type);
    if (!s.OptionTabIsin) NoTabStop(m_series_combo);
    if (!s.OptionTabSellBuy) {
        NoTabStop(m_buy);
        NoTabStop(m_sell);
    }
    if (!s.OptionTabKodInv) NoTabStop(m_client);
    if (!s.OptionTabPrice) NoTabStop(m_premium);
    if (!s.OptionTabAmount) NoTabStop(m_quantity);
    if (!s.OptionNeedComment || !s.OptionTabComment) NoTabStop(m_comment);
    if (!s.OptionTabInputClaim) NoTabStop(m_send);
    if (!s.OptionTabCancel) NoTabStop(m_cancel);
}

// Prepares the whole window before it is shown; false means that it must close. The checks that
// can refuse come before the controls are filled. The premium is settled in the memory before
// UpdateData(false) copies it to the fields, and the tab stops and focus come after the lists they
// concern.
bool CInputClaimDlg::OnInitDialog() {
    m_initialising = true;
    const OptEntrySettings& s = Settings();
    OptOrderMemory& memory = OrderMemory();
    // Drops the keys still arriving from the window before, so that they do not land in the
    // order's fields.
    FlushKeys();
    if (!CheckDealer()) return false;
    m_buy->SetCaption(Res(kOptBuyCaption));
    m_buy->SetColor(QorControls::RGB(8, 164, 0));
    m_sell->SetCaption(Res(kOptSellCaption));
    m_sell->SetColor(QorControls::RGB(255, 0, 0));
    m_call->SetCaption(Res(kOptCallCaption));
    m_call->SetColor(QorControls::RGB(255, 255, 102));
    m_put->SetCaption(Res(kOptPutCaption));
    m_put->SetColor(QorControls::RGB(0, 102, 255));
    m_put->SetActive(0);
    m_call->SetActive(0);
    m_put->setFocusPolicy(Qt::NoFocus);
    m_call->setFocusPolicy(Qt::NoFocus);
    // The expiry date: from the trading date to the same day a year later.
    QDate from = QDate::currentDate();
    if (g_context.trading_date) {
        const std::string d = g_context.trading_date();
        // The date is cut at fixed places: year in characters 0 to 3, month in 5 and 6, day in 8
        // and 9. A text that is too short or gives no valid date leaves today's date.
        if (d.size() >= 10) {
            const QDate parsed(std::atoi(d.substr(0, 4).c_str()), std::atoi(d.substr(5, 2).c_str()),
                               std::atoi(d.substr(8, 2).c_str()));
            if (parsed.isValid()) from = parsed;
        }
    }
    m_expiry->setDateRange(from, from.addYears(1));
    if (memory.expiry.size() == 8) {
        const QDate d = QDate::fromString(QString::fromStdString(memory.expiry), "yyyyMMdd");
        if (d.isValid()) m_expiry->setDate(d);
    }
    // The parent and the default premium.
    if (!m_parent) {
        // The instrument's window is looked up before DefaultPremium, which can then ask it for
        // the best quote.
        if (s.OptionOpenOrderBook && g_context.instrument_window)
            m_parent = g_context.instrument_window(m_series->isin_id);
        DefaultPremium();
    } else if (m_firm_mode && IsNoPremium(memory.premium)) {
        DefaultPremium();
    }
    // is_new 0 means that an existing order is being changed. The old order has to be gone before
    // this window can offer its replacement.
    if (memory.is_new == 0 && !ChangeThroughParent()) return false;
    m_with_expiry = memory.expiry.empty() ? 0 : 1;
    // At least 1, so that the quantity arrows move the value even if the series has no default
    // count.
    m_quantity_step = std::max(1, m_series->defaultCount);
    FillSeriesCombo();
    if (m_firm_mode) FillFirmCombo();
    m_client->SetDropOnFocus(false);
    if (CAppSelections* app = CAppSelections::Current()) m_client->SetSource(&app->own_codes);
    if (m_client->DropList()) m_client->DropList()->SetFixedWidth(300);
    {
        const int at = m_client->FindExact(-1, memory.client_code.c_str());
        if (at >= 0) m_client->SelectSourceItem(at);
    }
    ShowLimits();
    ShowOptionType();
    (m_side == 1 ? m_sell : m_buy)->hide();
    SetTitle();
    // The member has the opposite sense of the box: 0 means that the client limit is checked.
    m_check_limit->setChecked(m_no_client_limit == 0);
    m_better_offers->setChecked(s.OptionAddBestOffer != 0);
    m_expiry_box->setChecked(m_with_expiry != 0);
    m_expiry_box->setEnabled(m_date_picker_on);
    m_expiry->setEnabled(m_with_expiry != 0 && m_date_picker_on);
    m_order_type->addItem(Res(kOptQuoteOrder), 1);
    // In firm mode the quote order is the only type on offer. A remembered type that is not in the
    // list then leaves the first item selected.
    if (!m_firm_mode) {
        m_order_type->addItem(Res(kOptCounterOrder), 2);
        m_order_type->addItem(Res(kOptAllOrNothing), 3);
    }
    m_order_type->setCurrentIndex(0);
    if (memory.order_type > 0) {
        const int at = m_order_type->findData(memory.order_type);
        if (at >= 0) m_order_type->setCurrentIndex(at);
    }
    ApplyTabStops();
    m_comment->setEnabled(m_firm_mode || s.OptionNeedComment);
    m_better_offers->setVisible(!m_firm_mode);
    m_firm->setVisible(m_firm_mode);
    Item(455)->setVisible(m_firm_mode);
    // The arrows serve only to give a direction, and their moves are refused. A position in the
    // middle of the range leaves room both ways.
    for (QorControls::CQorSpinButtonCtrl* spin : {m_premium_spin, m_quantity_spin}) {
        spin->SetRange(0, 32767);
        spin->SetPos(16383);
    }
    if (!s.OptionNeedPriceUSD) {
        m_usd->hide();
        Item(457)->hide();
    }
    Cascade();
    // Has to follow the filling of the fields, because AddAllBetterOffers begins by reading them
    // back.
    if (UpdateData(false) && s.OptionAddBestOffer) AddAllBetterOffers(m_side == 1, true);
    m_send->setEnabled(true);
    ShowUsd();
    if (s.OptionFocusFirstField == 0) {
        m_client->setFocus();
    } else if (s.OptionFocusFirstField == 2) {
        m_quantity->setFocus();
        m_quantity->selectAll();
    } else {
        m_premium->setFocus();
    }
    m_initialising = false;
    return true;
}

// With `save` false copies the memory to the fields; with true reads the fields, and returns false
// with the focus on the first wrong number. The four numbers are all checked before the memory is
// touched, so an entry error there leaves the former values in it.
bool CInputClaimDlg::UpdateData(bool save) {
    OptOrderMemory& memory = OrderMemory();
    const OptSessContentsRecord& s = *m_series;
    const OptEntrySettings& settings = Settings();
    if (!save) {
        if (IsNoPremium(memory.premium))
            m_premium->clear();
        else
            m_premium->setText(FromAnsi(PremiumFieldText(s, memory.premium)));
        m_quantity->setText(QString::number(memory.quantity));
        m_premium_step_edit->setText(FromAnsi(PremiumFieldText(s, m_premium_step)));
        m_quantity_step_edit->setText(QString::number(m_quantity_step));
        if (settings.OptionNeedComment) {
            std::string comment = memory.comment;
            if (comment.empty()) comment = ::CInvestorDlg::GetDefaultComment();
            m_comment->setText(FromAnsi(TrimRight(comment)).left(kMaxComment));
        }
        return true;
    }
    const auto fail = [this](QWidget* field, const std::string& text) {
        Ask(text, MB_OK | MB_ICONEXCLAMATION, true);
        field->setFocus();
        return false;
    };
    bool ok = false;
    // The smallest premium is one unit of the last decimal, 0.01 for roundto 2, so zero is
    // refused. The 1e-9 allows for such a value not being exact in binary.
    const double low = std::pow(10.0, -std::clamp(s.roundto, 0, 10));
    const double high = MaxPremium(s.roundto);
    const double premium = m_premium->text().trimmed().toDouble(&ok);
    if (!ok || premium < low - 1e-9 || premium > high)
        return fail(m_premium, FormatResString(kNumberRange, low, high));
    // The field takes ten digits, more than an int can hold. Read in 64 bits, 9999999999 is parsed
    // correctly and then refused by the range check.
    const qlonglong quantity = m_quantity->text().trimmed().toLongLong(&ok);
    if (!ok || quantity < 1 || quantity > INT_MAX)
        return fail(m_quantity, FormatResString(kIntegerRange, 1, INT_MAX));
    const double step = m_premium_step_edit->text().trimmed().toDouble(&ok);
    if (!ok || step < 0 || step > INT_MAX)
        return fail(m_premium_step_edit, FormatResString(kNumberRange, 0.0, double(INT_MAX)));
    const qlonglong quantity_step = m_quantity_step_edit->text().trimmed().toLongLong(&ok);
    if (!ok || quantity_step < 0 || quantity_step > INT_MAX)
        return fail(m_quantity_step_edit, FormatResString(kIntegerRange, 0, INT_MAX));
    memory.premium = premium;
    memory.quantity = static_cast<int32_t>(quantity);
    // Just the first three characters of the combo's text count as the client code; what follows
    // them in the item is cut off.
    memory.client_code = ToAnsi(m_client->currentText().left(kMaxClient));
    m_premium_step = step;
    m_quantity_step = static_cast<int32_t>(quantity_step);
    if (g_context.options) SetContractSteps(*g_context.options, s.code_vcb, step, -1);
    memory.firm_code.clear();
    if (m_firm_mode) {
        // The selected item's data is the bare code without padding or name. The visible text is
        // used only when there is no such data.
        const QString data = m_firm->currentData().toString();
        memory.firm_code =
            Trim(ToAnsi((data.isEmpty() ? m_firm->currentText() : data).left(kMaxFirm)));
    }
    if (settings.OptionNeedComment) {
        if (m_comment->text().size() > kMaxComment) return false;
        memory.comment = TrimRight(ToAnsi(m_comment->text()));
    }
    m_with_expiry = m_expiry_box->isChecked() ? 1 : 0;
    m_no_client_limit = m_check_limit->isChecked() ? 0 : 1;
    memory.expiry =
        m_with_expiry ? m_expiry->date().toString(QStringLiteral("yyyyMMdd")).toStdString() : "";
    return true;
}

// For changes by the arrows and keys: the value goes through ClampPremium before it is written.
// SetPremiumField writes its value without that step.
void CInputClaimDlg::SetPremium(double premium) {
    const double x = ClampPremium(*m_series, premium);
    m_premium->setText(FromAnsi(PremiumFieldText(*m_series, x)));
}

void CInputClaimDlg::SetPremiumField(double premium) {
    m_premium->setText(FromAnsi(PremiumFieldText(*m_series, premium)));
}

void CInputClaimDlg::FocusControl(int id) {
    if (QWidget* w = Item(id)) w->setFocus();
}

int CInputClaimDlg::Ask(const std::string& text, uint32_t type, bool show) {
    return ProtocolMessageBox(show ? 1 : 0, text.c_str(), type);
}

// A positive OptionPriceSelect selects that many characters from the end, so that typing replaces
// just them: with 2, "12.35" has "35" selected. A number above the text's length selects it all,
// as does 0 or less.
void CInputClaimDlg::SelectPremiumText() {
    const int n = Settings().OptionPriceSelect;
    const int len = static_cast<int>(m_premium->text().size());
    if (n > 0)
        m_premium->setSelection(std::max(0, len - n), std::min(n, len));
    else
        m_premium->selectAll();
}

// Moves the premium by units of its last decimal and not by the step field: with roundto 2, ten
// units are 0.10.
void CInputClaimDlg::StepPremiumUnits(int units) {
    const double unit = std::pow(10.0, -std::clamp(m_series->roundto, 0, 10));
    SetPremium(m_premium->text().toDouble() + units * unit);
    SelectPremiumText();
}

// Runs when the step field loses the focus, so a half-typed step is not rounded. The step goes to
// the nearest value that RoundToMinStep gives and is kept for the contract; zero or less is
// ignored and the former step stays.
void CInputClaimDlg::OnPremiumStepKillFocus() {
    const double s = m_premium_step_edit->text().toDouble();
    if (s <= 0) return;
    const double rounded = RoundToMinStep(s, m_series->min_step);
    if (std::fabs(s - rounded) > 1e-6)
        m_premium_step_edit->setText(FromAnsi(PremiumFieldText(*m_series, rounded)));
    m_premium_step = rounded;
    // -1 fills the place of the quantity step, which is not set here; OnQuantityStepChanged does
    // the same for the premium step.
    if (g_context.options) SetContractSteps(*g_context.options, m_series->code_vcb, rounded, -1);
}

// The suffix has to be applied before the digits are filtered, or the filter would remove it
// unseen. If nothing changed, the field is not written, so the caret stays where the user has it.
void CInputClaimDlg::OnQuantityEdited() {
    std::string text = m_quantity->text().toStdString();
    size_t caret = 0;
    const bool suffix = ApplyQuantitySuffix(text, caret);
    // The integer filter.
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    if (!suffix && digits == text) return;
    const int at = suffix ? static_cast<int>(caret) : m_quantity->cursorPosition();
    m_quantity->setText(QString::fromStdString(digits));
    m_quantity->setCursorPosition(std::min(at, static_cast<int>(digits.size())));
}

// A comma becomes a point and a second separator is dropped. The caret moves back by the number of
// characters removed: "1,2.5" becomes "1.25", and a caret at 5 goes to 4. A text that is already
// right is not rewritten.
void CInputClaimDlg::FilterNumber(QLineEdit* field, bool integer_only) {
    // Digits and, unless whole numbers only, one decimal point.
    const QString text = field->text();
    QString kept;
    bool point = false;
    for (const QChar c : text) {
        if (c.isDigit()) {
            kept += c;
        } else if ((c == '.' || c == ',') && !integer_only && !point) {
            kept += '.';
            point = true;
        }
    }
    if (kept == text) return;
    const int at = field->cursorPosition() - static_cast<int>(text.size() - kept.size());
    field->setText(kept);
    field->setCursorPosition(std::clamp(at, 0, static_cast<int>(kept.size())));
}

// Runs at each typed character. An empty field does not parse as a number, so clearing it to type
// another value keeps the step in use until a digit arrives.
void CInputClaimDlg::OnQuantityStepChanged() {
    bool ok = false;
    const int step = m_quantity_step_edit->text().toInt(&ok);
    if (!ok || step < 0) return;
    m_quantity_step = std::max(1, step);
    if (g_context.options) SetContractSteps(*g_context.options, m_series->code_vcb, -1, step);
}

// Shows the premium in dollars: price steps times the money value of a step, rounded to
// hundredths, divided by the rate. Premium 150 with min_step 10 and step_price 12.5 is 15 x 12.5 =
// 187.50, at a rate of 75 it is 2.50. A zero rate or step shows zero instead of dividing.
void CInputClaimDlg::ShowUsd() {
    if (!Settings().OptionNeedPriceUSD || !m_usd) return;
    const OptSessContentsRecord& s = *m_series;
    double value = 0;
    const double rate = g_context.usd_rate ? g_context.usd_rate() : 0;
    if (s.min_step > 0 && rate != 0) {
        const double money =
            std::floor(m_premium->text().toDouble() / s.min_step * s.step_price * 100 + 0.5) / 100;
        value = money / rate;
    }
    m_usd->setText(FromAnsi(::MoneyText(value)));
}

// Moves the window from one side's counter to the other's, lowering before m_side changes and
// raising after. Cascade, the destructor and the limit of one window per side rely on these
// counts.
void CInputClaimDlg::OnSideFlip() {
    OptOrderMemory& memory = OrderMemory();
    (m_side == 1 ? memory.open_buy : memory.open_sell)--;
    m_side = m_side == 1 ? 2 : 1;
    (m_side == 1 ? memory.open_buy : memory.open_sell)++;
    m_buy->setVisible(m_side == 1);
    m_sell->setVisible(m_side == 2);
    SetTitle();
}

// Takes over the series chosen in the combo; an unknown id changes nothing. Outside firm mode the
// order memory and the parent window move to it as well, and this comes before DefaultPremium,
// which asks the parent for a quote.
void CInputClaimDlg::OnSeriesChange() {
    const int index = m_series_combo->currentIndex();
    if (index < 0 || !g_context.options) return;
    const int32_t id = m_series_combo->itemData(index).toInt();
    const ext::ref_ptr<OptSessContentsRecord> next = g_context.options->GetRecord(id);
    if (next->isin_id == 0) return;
    m_series = next;
    ShowOptionType();
    if (!m_firm_mode) {
        OrderMemory().current_isin_id = id;
        m_parent = Settings().OptionOpenOrderBook && g_context.instrument_window
                       ? g_context.instrument_window(id)
                       : nullptr;
    }
    m_series_combo->setFocus();
    // A change by the user replaces the premium and clears the quantity and comment, since they
    // were meant for the former series. While the window is being set up, a premium already in the
    // memory is kept.
    if (!m_initialising || IsNoPremium(OrderMemory().premium)) {
        DefaultPremium();
        UpdateData(false);
    }
    ShowUsd();
    ShowLimits();
}

// Offers to raise the quantity to the volume standing at the order's price or better. For a buy of
// 5 at 100 with levels 99 x 4, 100 x 6 and 101 x 3, the sum is 4 + 6 = 10 and 10 is proposed.
// Returns true only if the quantity was raised; wrong fields or no source of levels give false.
bool CInputClaimDlg::AddAllBetterOffers(bool buy, bool force_confirmation) {
    if (!UpdateData(true) || !g_context.book_levels) return false;
    OptOrderMemory& memory = OrderMemory();
    int64_t sum = 0;
    for (const auto& [price, volume] : g_context.book_levels(m_series->isin_id, buy)) {
        // For a buy the levels up to the premium count, for a sell those from it upwards. The 1e-9
        // keeps an equal price in the sum despite its binary rounding.
        if (buy ? price <= memory.premium + 1e-9 : price >= memory.premium - 1e-9) sum += volume;
    }
    bool raised = false;
    if (memory.quantity < sum) {
        char now[32], then[32];
        std::snprintf(now, sizeof now, "%10ld", static_cast<long>(memory.quantity));
        std::snprintf(then, sizeof then, "%10ld", static_cast<long>(sum));
        const std::string text = FormatResString(kOptBetterOffers, now, then);
        const uint32_t def = Settings().OptionConfirmYesCancel ? MB_DEFBUTTON1 : MB_DEFBUTTON2;
        const bool show = force_confirmation || Settings().OptionConfirmAddBestOffer;
        if (Ask(text, MB_OKCANCEL | MB_ICONQUESTION | def, show) == IDOK) {
            memory.quantity = static_cast<int32_t>(std::min<int64_t>(sum, INT_MAX));
            UpdateData(false);
            m_quantity->selectAll();
            raised = true;
        }
    }
    m_quantity->setFocus();
    return raised;
}

// The one way to send, for the button, Enter and the main frame's command. `from_control` tells
// that Enter was pressed outside the send button, which the settings may refuse with a status
// text. The window closes only after a successful send; otherwise it stays with its values and an
// enabled button.
void CInputClaimDlg::OnEnterCommand(bool from_control) {
    const OptEntrySettings& s = Settings();
    if (from_control && !s.OptionDefPushButtonEnter && QApplication::focusWidget() != m_send) {
        if (s.OptionBeepAnyError) QApplication::beep();
        Status(kEnterRefused);
        return;
    }
    // Events are still handled while an order is on its way, so a second command can arrive here
    // before the first has returned.
    if (m_sending) return;
    ++m_sends;
    if (!g_context.add_order) return;
    // The checks show message boxes and the sending handles events, and the window may be deleted
    // meanwhile. The guarded pointer is therefore tested before members are used again.
    QPointer<CInputClaimDlg> self(this);
    // Result 2 asks for another round: the fields are read and checked again from the beginning
    // until the answer is 0 or a refusal.
    int r = CheckOrder();
    while (self && r == 2) r = CheckOrder();
    if (!self) return;
    if (r == 0 && SendOrder() == 0) {
        if (self) ClearAndClose();
        return;
    }
    if (self) m_send->setEnabled(true);
}

// Returns 0 when the order may go, 1 when a field is wrong, else what CheckOptOrder says. The
// series is looked up anew from the combo's text, so a code typed in full counts even if it was
// never picked from the list.
int CInputClaimDlg::CheckOrder() {
    m_send->setEnabled(true);
    const std::string code = Trim(ToAnsi(m_series_combo->currentText()));
    if (code.empty()) {
        Ask(LoadResString(kOptNeedSeries), MB_OK, true);
        FocusControl(kSeries);
        return 1;
    }
    ext::ref_ptr<OptSessContentsRecord> found = EmptySeries();
    if (g_context.options) found = FindInstrumentByCode(*g_context.options, code);
    if (found->isin_id == 0) {
        Ask(LoadResString(kOptUnknownSeries), MB_OK, true);
        FocusControl(kSeries);
        return 1;
    }
    m_series = found;
    OptOrderMemory& memory = OrderMemory();
    memory.current_isin_id = found->isin_id;
    if (!UpdateData(true)) return 1;
    // The check works on a copy of the values, and only the premium is taken back into the memory
    // afterwards.
    OptOrderValues v{memory.premium, memory.quantity, memory.client_code, memory.firm_code,
                     memory.comment, m_side,          m_firm_mode != 0};
    const bool short_names = g_context.short_names ? g_context.short_names() : false;
    const int r = CheckOptOrder(*m_series, v, Settings(), short_names, *this);
    memory.premium = v.premium;
    if (r == 0) {
        m_send->setEnabled(true);
        // Keys pressed ahead, such as a second Enter, are dropped before the order goes out.
        FlushKeys();
    }
    return r;
}

// Builds the order from the memory that CheckOrder has just filled, so UpdateData(true) must have
// succeeded before. The order type and the expiry date are read from their controls.
void CInputClaimDlg::FillParams(OptOrderParams& p) {
    const OptOrderMemory& memory = OrderMemory();
    const OptEntrySettings& s = Settings();
    p.side = m_side;
    p.premium = m_series->FormatPrice(memory.premium);
    p.isin = Trim(m_series->isin);
    p.client_code = Trim(memory.client_code.substr(0, kMaxClient));
    p.firm_code = m_firm_mode ? Trim(memory.firm_code.substr(0, kMaxFirm)) : std::string();
    p.comment = s.OptionNeedComment ? Trim(memory.comment.substr(0, kMaxComment)) : std::string();
    p.quantity = memory.quantity;
    p.no_client_limit = m_no_client_limit;
    p.expiry = m_with_expiry ? m_expiry->date().toString(QStringLiteral("yyyyMMdd")).toStdString()
                             : std::string();
    const QString kind = m_order_type->currentText();
    // The type is recognised by the item's text, and a text that is neither of the two special
    // ones gives 1, the quote order.
    p.order_type = kind == Res(kOptCounterOrder) ? 2 : kind == Res(kOptAllOrNothing) ? 3 : 1;
}

// Gives SendOptOrder two callbacks: one fills the parameters, the other passes them to the
// context's sender. A result of 0 is a success for OnEnterCommand.
int CInputClaimDlg::SendOrder() {
    QPointer<CInputClaimDlg> self(this);
    const auto send = [this, self](const OptOrderParams& p, int32_t& code, int64_t& id,
                                   std::string& text) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_send->setEnabled(false);
        m_sending = true;
        // Its destructor restores the cursor and clears m_sending also when the sender throws;
        // otherwise the window would refuse input and closing from then on. The cursor belongs to
        // the application and is restored even if the window is gone.
        struct Done {
            QPointer<CInputClaimDlg> dlg;
            ~Done() {
                QApplication::restoreOverrideCursor();
                if (dlg) dlg->m_sending = false;
            }
        } done{self};
        g_context.add_order(p, code, id, text);
    };
    return SendOptOrder(
        Settings(), [this](OptOrderParams& p) { FillParams(p); }, send, *this);
}

// Clears the order's values so that the next window does not start with them; the series, client
// code and order type stay. m_closing has to be set before close(), or closeEvent would call this
// method again.
void CInputClaimDlg::ClearAndClose() {
    OptOrderMemory& memory = OrderMemory();
    memory.premium = 0;
    memory.quantity = 0;
    memory.comment.clear();
    memory.firm_code.clear();
    memory.expiry.clear();
    m_closing = true;
    close();
}

// Closes without clearing the memory: with m_closing set, closeEvent accepts at once. With `this`
// as its context, the timer does nothing if the window has been deleted first.
void CInputClaimDlg::CloseLater() {
    m_closing = true;
    QTimer::singleShot(0, this, [this] { close(); });
}

void CInputClaimDlg::reject() {
    ClearAndClose();
}

// Refuses to close while an order is being sent, since the sending code still uses the window. A
// close that did not come through ClearAndClose, as from the title bar, is sent there; its nested
// close() finds m_closing set and is accepted.
void CInputClaimDlg::closeEvent(QCloseEvent* e) {
    if (m_sending) {
        e->ignore();
        return;
    }
    if (!m_closing) {
        ClearAndClose();
        return;
    }
    e->accept();
}

// Handles events for 100 ms while key input is being dropped. Other events run as usual in that
// time, so a caller must expect timers and messages to have been handled when it returns.
void CInputClaimDlg::FlushKeys() {
    const CInputDrop drop(CInputDrop::kKeys);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kKeyFlushMs) WaitPump();
}

// Handles the window's keys for its children and for the window itself. True means that the key is
// used up; false lets the focused control have it.
bool CInputClaimDlg::HandleKey(QObject* watched, QKeyEvent* key) {
    const OptEntrySettings& s = Settings();
    const int k = key->key();
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (enter && watched == m_client) {
        QorControls::CQorComboDropList* list = m_client->DropList();
        if (list && list->isVisible())
            m_client->hidePopup();
        else
            m_client->showPopup();
    }
    if (enter && !keypad) {
        if (watched == m_cancel) return false;
        // Enter on the send button counts as pressing it; from another control it is subject to
        // the setting tested in OnEnterCommand.
        OnEnterCommand(watched != m_send);
        return true;
    }
    if (enter) {
        OnEnterCommand(watched != m_send);
        return true;
    }
    if (k == Qt::Key_Escape) {
        reject();
        return true;
    }
    // If the setting is off, the space goes on to the focused control, so that it can be typed in
    // a text field.
    if (k == Qt::Key_Space && !ctrl) {
        if (!s.OptionSpaceBarSellBuy) return false;
        OnSideFlip();
        return true;
    }
    // Only the keypad's plus and minus move the premium, by one unit of the last decimal or by ten
    // with Ctrl. The same signs on the main keys go on to the control.
    if (keypad && (k == Qt::Key_Plus || k == Qt::Key_Minus)) {
        StepPremiumUnits((k == Qt::Key_Plus ? 1 : -1) * (ctrl ? 10 : 1));
        return true;
    }
    if (ctrl && (k == Qt::Key_1 || k == Qt::Key_3 || k == Qt::Key_4)) {
        // All own orders and the market maker's obligations; Ctrl+4 is
        // taken and does nothing.
        if (k != Qt::Key_4 && g_pMainFrame)
            g_pMainFrame->OnFrameCommand(k == Qt::Key_1 ? kAllOwnOrders : kMarketMakerWindow);
        return true;
    }
    if (k == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
        if (g_pMainFrame) g_pMainFrame->OnHelpIndex();
        return true;
    }
    // If set so, Up, Down and the page keys walk through the controls like Tab and Shift+Tab, and
    // the focused control no longer sees them.
    const bool up_down = s.OptionUpDownTab && (k == Qt::Key_Up || k == Qt::Key_Down);
    const bool pages = s.OptionPageUpDownTab && (k == Qt::Key_PageUp || k == Qt::Key_PageDown);
    if (up_down || pages) {
        focusNextPrevChild(k == Qt::Key_Down || k == Qt::Key_PageDown);
        return true;
    }
    return false;
}

bool CInputClaimDlg::eventFilter(QObject* watched, QEvent* e) {
    // Comes before the other tests, so that no key or click on a control has an effect while an
    // order is being sent.
    if (m_sending && CInputDrop::Drops(e, CInputDrop::kAllInput)) return true;
    const QEvent::Type t = e->type();
    if (t == QEvent::KeyPress) return HandleKey(watched, static_cast<QKeyEvent*>(e));
    if (t == QEvent::FocusIn && watched == m_premium) {
        m_return_field = kPremium;
        // The selection waits until the focus event is over, because the edit's own handling of it
        // can set another selection.
        QTimer::singleShot(0, this, [this] { SelectPremiumText(); });
    }
    if (t == QEvent::FocusIn && watched == m_quantity) m_return_field = kQuantity;
    if (t == QEvent::FocusOut && watched == m_premium_step_edit) OnPremiumStepKillFocus();
    return QDialog::eventFilter(watched, e);
}

// Serves the window itself: messages from the main frame, keys that no child has taken, and
// activation. On activation the focus returns to the premium or the quantity, whichever had it
// last.
bool CInputClaimDlg::event(QEvent* e) {
    if (m_sending && CInputDrop::Drops(e, CInputDrop::kAllInput)) return true;
    if (auto* message = QorControls::CMessageEvent::From(e)) {
        // The low 16 bits of wParam carry the command's id, so the rest is masked off before
        // comparing.
        if (message->Message() == kCommandMessage && (message->wParam & 0xFFFF) == kSend) {
            message->result = 1;
            OnEnterCommand(false);
            return true;
        }
        if (message->Message() == kFirmChanged) {
            message->result = 1;
            // During a send the firm change is acknowledged but the window stays, since closing
            // would be refused anyway.
            if (!m_sending) reject();
            return true;
        }
    }
    const QEvent::Type t = e->type();
    if (t == QEvent::KeyPress && HandleKey(this, static_cast<QKeyEvent*>(e))) return true;
    if (t == QEvent::WindowActivate && !isMinimized()) {
        Status(kOptStatusHint);
        if (m_return_field)
            if (QWidget* w = Item(m_return_field)) w->setFocus();
    }
    return QDialog::event(e);
}

// A minimised window puts its premium before the title, so that several orders can be told apart
// by their captions; restoring it brings back the plain title.
void CInputClaimDlg::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) {
        if (isMinimized())
            setWindowTitle(FromAnsi(TrimRight(ToAnsi(m_premium->text()))) + ' ' +
                           Res(m_side == 1 ? kOptBuyTitle : kOptSellTitle));
        else
            SetTitle();
    }
    QDialog::changeEvent(e);
}

// Opens a new order window for a side with the default client and the first order type. If the
// settings allow only one window per side and one is open, it returns null with a status text; a
// buy and a sell can still be open together.
CInputClaimDlg* OnOptInputClaim(int32_t side) {
    const OptEntrySettings& s = g_context.settings ? *g_context.settings : kDefaultSettings;
    OptOrderMemory& memory = OrderMemory();
    const int32_t open = side == 1 ? memory.open_buy : memory.open_sell;
    if (!s.OptionManyInput && open > 0) {
        if (s.OptionBeepAnyError) QApplication::beep();
        Status(kManyWindows);
        return nullptr;
    }
    memory.order_type = 0;
    memory.client_code = ::CInvestorDlg::GetDefaultInvestorCode();
    return new CInputClaimDlg(side, 1, nullptr, 0, -1);
}

// Opens a window filled with the last order sent. A quantity of 0 in it means that there is none
// to repeat, and null is returned. The memory has to be filled before the window is made, because
// the constructor takes the series and values from it.
CInputClaimDlg* OnOptInputLastClaim() {
    const OptEntrySettings& s = g_context.settings ? *g_context.settings : kDefaultSettings;
    const OptOrderParams& last = LastOrder();
    if (last.quantity == 0) {
        if (s.OptionBeepAnyError) QApplication::beep();
        Status(kNothingToRepeat);
        return nullptr;
    }
    OptOrderMemory& memory = OrderMemory();
    memory.premium = std::strtod(last.premium.c_str(), nullptr);
    memory.quantity = last.quantity;
    memory.client_code = last.client_code;
    memory.extra_text = last.extra_text;
    memory.comment = last.comment;
    memory.expiry = last.expiry;
    memory.order_type = last.order_type;
    memory.current_isin_id = last.isin_id;
    QWidget* window =
        g_context.instrument_window ? g_context.instrument_window(last.isin_id) : nullptr;
    return new CInputClaimDlg(last.side, 1, window, 0, -1);
}

// Makes the sender for the context. It keeps the plain connection pointer, so the connection has
// to outlive it. A null connection is reported by an exception when an order is sent, not here.
// The last argument handles events during the wait for the answer, which is why the window needs
// its m_sending guard.
OptAddOrderSender MakeOptAddOrderSender(CZvMQConnection* connection) {
    return [connection](const OptOrderParams& p, int32_t& code, int64_t& id, std::string& text) {
        if (!connection) throw ext::ZvTransactionError(ext::kTxSystemError, "no connection");
        OptAddOrder(*connection, g_szFirmCode.Get(), p.isin, p.client_code, p.order_type, p.side,
                    p.quantity, p.premium, p.comment, p.firm_code, p.check_limits, p.expiry,
                    p.no_client_limit, code, id, text, [] { WaitPump(); });
    };
}

int OnOptInvestorDefaults(QWidget* parent) {
    ::CInvestorDlg dialog(parent, false, kOptInvestorHint);
    return dialog.exec();
}

}  // namespace vireza
