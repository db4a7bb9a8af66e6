/*
 * Runs the order entry window: it takes over the pending order, shows it for editing and passes
 * the entry on to whichever sending hook the shared context holds. The constructor builds the
 * controls, lays them out from a table of dialog units and then runs OnInitDialog, which can
 * refuse the dialog and have it close itself. UpdateData moves values between the controls and
 * m_order in both directions, while the event filter routes the children's keys into HandleKey.
 * Cancelling or an accepted order clears the entered values and publishes the pending order again;
 * otherwise the destructor publishes it. The context must be set before a dialog is constructed,
 * because the constructor already reads the instrument store from it.
 */
#include "input_claim_dlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/app_globals.h"
#include "base/entry/multileg_entry.h"
#include "base/instrument_codes.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/core/color.h"
#include "controls/core/qor_properties.h"
#include "controls/fonts.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "controls/qor_sell_buy_button.h"
#include "controls/qor_spin_button_ctrl.h"
#include "controls/qor_static.h"
#include "ext/scoped_lock.h"
#include "gui/ansi_text.h"
#include "gui/busy_wait.h"
#include "gui/combo_fillers.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"
#include "wait/input_drop.h"

WindowPlacement CInputClaimDlg::s_buy_placement, CInputClaimDlg::s_sell_placement;
bool CInputClaimDlg::s_date_picker_on = true;

// Each row holds a control id, then x, y, width and height in dialog units. ApplyDialogFont finds
// the control by its id, so a row whose id has no control is skipped. Rows 422 and 423 share one
// rectangle.
const CInputClaimDlg::TemplateItem CInputClaimDlg::kTemplate[] = {
    {542, 8, 4, 60, 8},     {432, 56, 4, 104, 143},  {422, 8, 20, 72, 14},
    {423, 8, 20, 72, 14},   {515, 8, 52, 32, 8},     {514, 40, 52, 49, 12},
    {512, 104, 21, 14, 8},  {510, 120, 20, 40, 12},  {513, 104, 37, 14, 8},
    {511, 120, 36, 40, 12}, {543, 8, 36, 27, 8},     {529, 35, 36, 65, 90},
    {520, 103, 52, 17, 8},  {521, 120, 51, 40, 12},  {530, 8, 68, 90, 8},
    {440, 104, 65, 56, 12}, {7210, 8, 88, 135, 8},   {424, 8, 98, 135, 8},
    {528, 8, 98, 53, 8},    {518, 68, 96, 92, 90},   {539, 8, 111, 54, 8},
    {500, 68, 110, 92, 90}, {544, 8, 127, 60, 8},    {501, 68, 126, 52, 12},
    {503, 120, 126, 12, 12}, {502, 132, 126, 28, 12}, {541, 8, 143, 61, 8},
    {504, 68, 142, 52, 12}, {506, 120, 142, 12, 12}, {505, 132, 142, 28, 12},
    {540, 8, 159, 61, 8},   {519, 68, 158, 92, 12},  {507, 8, 176, 72, 16},
    {2, 88, 176, 72, 16},
};
const int CInputClaimDlg::kTemplateCount = static_cast<int>(std::size(kTemplate));

namespace {

// One context serves all the dialogs. Its hooks are optional: the code here tests a hook before
// calling through it.
OrderEntryContext g_context;

constexpr uint32_t WM_COMMAND_MSG = 0x0111;
constexpr uint32_t kStatusPrompt = 227;
constexpr uint32_t kEnterRefused = 1052;
constexpr uint32_t kNotRegistered = 1522;
constexpr uint32_t kDeleteBeforeEdit = 1524;
constexpr uint32_t kDeleteInstrumentOrder = 1525;
constexpr uint32_t kRur = 1526, kUsd = 1527;
constexpr uint32_t kSellCaption = 2470, kBuyCaption = 2471;
// The data exchange's messages: an integer and a number out of range.
constexpr uint32_t kIntegerRange = 61714, kNumberRange = 61715;
constexpr int kMaxComment = 20;
constexpr int kMaxFirm = 7;
// How long FlushKeys keeps running, and so the least time that OnInitDialog takes.
constexpr int kKeyFlushMs = 100;
// The test hook: a folder where the dialog saves a picture of the screen
// once it shows, and says so on standard error.
constexpr const char* kShotsHook = "ZEZIZE_TEST_ORDER_ENTRY_SHOTS";
// Leaves the window time to be painted, since the picture is read from the screen and not from the
// widget.
constexpr int kShotDelayMs = 500;

// A text of a template, from the resource module.
QString DialogText(int dialog, int id) {
    return QString::fromStdString(
        LoadResDialogText(static_cast<uint32_t>(dialog), static_cast<uint32_t>(id)));
}

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

// The cast matters for ANSI text: bytes from 0x80 up are negative where char is signed, and
// std::isspace is undefined for negative values other than EOF.
std::string TrimRight(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has to be caught here, because substr would throw when given npos as its start.
    return first == std::string::npos ? std::string() : TrimRight(text.substr(first));
}

// ClickFocus takes the control out of the Tab chain but still lets the mouse focus it. A null
// widget is accepted.
void RemoveTabStop(QWidget* w) {
    if (w) w->setFocusPolicy(Qt::ClickFocus);
}

// A date from the context wins over the system clock, so the expiry range follows the context's
// day when it supplies one.
OrderDate Today() {
    if (g_context.today) return g_context.today();
    const QDate d = QDate::currentDate();
    return {d.year(), d.month(), d.day()};
}

QDate ToQDate(const OrderDate& d) {
    return QDate(d.year, d.month, d.day);
}

}  // namespace

// The struct is copied but the instrument store behind its raw pointer is not, so the store must
// outlive the dialogs. Open dialogs read the context afresh at each use and see a new one at once.
void SetOrderEntryContext(const OrderEntryContext& context) {
    g_context = context;
}

const OrderEntryContext& GetOrderEntryContext() {
    return g_context;
}

// Gives the pixel size that dialog units are scaled by: 4 horizontal units make one width and 8
// vertical units one height. Dividing by 26, adding 1 and halving is a rounded division by 52: 338
// pixels give 13, then 14, then 7. The lower bound of 1 keeps a font without metrics from
// collapsing the layout.
QSize CInputClaimDlg::BaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // The average width of the 52 letters, rounded, and the line height.
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (letters / 26 + 1) / 2), std::max(1, fm.height())};
}

// The edges are converted and the size is their difference, so controls that share an edge in
// units also share it in pixels, whatever the rounding. With a base of 6 by 13, the row 8, 176,
// 72, 16 gives left 12, top 286, right 120 and bottom 312, a rectangle of 108 by 26.
QRect CInputClaimDlg::DialogUnitsToPixels(const TemplateItem& item, QSize base) {
    using QorControls::MulDiv;
    const int left = MulDiv(item.x, base.width(), 4);
    const int top = MulDiv(item.y, base.height(), 8);
    const int right = MulDiv(item.x + item.cx, base.width(), 4);
    const int bottom = MulDiv(item.y + item.cy, base.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

// A direction other than 2 counts as 1, a buy, so the rest of the code meets only these two
// values. The pending order is taken here and has to be published again before the dialog is gone.
CInputClaimDlg::CInputClaimDlg(int32_t direction, int32_t is_new, QWidget* opener,
                               int32_t negotiated, bool multileg, int64_t replaced_id)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_order(PendingOrder::Take()),
      m_opener(opener),
      m_parent(opener),
      m_direction(direction == 2 ? 2 : 1),
      m_is_new(is_new),
      m_negotiated(negotiated != 0),
      m_multileg(multileg),
      m_replaced_id(replaced_id),
      m_idd(multileg ? IDD_MULTILEG : IDD) {
    setObjectName(QStringLiteral("CInputClaimDlg"));
    // Closing deletes the object, so it must be created with new, and a plain pointer to it must
    // not be used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The instrument: the current one, else the session's first.
    if (auto* store = g_context.instruments) {
        m_instrument = store->GetInstrument(g_nCurrentIsinId);
        // A record with id 0 is treated like a missing one.
        if (!m_instrument || m_instrument->isin_id == 0) {
            // The lock spans both the test for emptiness and the read of the first entry, so the
            // list cannot change between them.
            ext::scoped_lock lock(store->GetLock());
            if (!store->GetInstruments().empty()) m_instrument = store->GetInstruments().front();
        }
    }
    // A blank record stands in when the store gives none, because the code below uses m_instrument
    // without a null test.
    if (!m_instrument) m_instrument = ext::ref_ptr<FutSessContentsRecord>(
                           new FutSessContentsRecord(static_cast<ext::IInstrumentLookup*>(nullptr)));
    g_bOrderIsNew = is_new;
    // Cascade reads this counter during OnInitDialog, so the dialog has to be counted before that.
    // The destructor takes the count back for whatever direction is then current.
    ++OrderDialogCounter(m_direction);
    // UpdateData writes the step back to the same field of the record, so a step entered for an
    // instrument is offered again by the next dialog on that record.
    m_price_step = m_instrument->defaultValue;

    // The order is fixed: ApplyDialogFont can only place controls that exist, and OnInitDialog
    // fills and measures them.
    CreateControls();
    ApplyDialogFont();
    ShowStatus();
    // The opener becomes the parent only once the initialisation's waits
    // are over: an opener closed meanwhile must not take the dialog along.
    const bool ready = OnInitDialog();
    if (m_parent) setParent(m_parent, windowFlags());
    if (!ready) CloseLater();
}

CInputClaimDlg::~CInputClaimDlg() {
    --OrderDialogCounter(m_direction);
    // Covers the closings that went through neither Cancel nor CloseAccepted, such as a refused
    // initialisation. There the order goes back without ClearEntered.
    if (!m_published) m_order.Publish();
}

// The fallback applies only when there are no settings at all; a stored 0 is returned as 0.
int32_t CInputClaimDlg::Option(int32_t CTradeAppSettings::*option, int32_t fallback) const {
    return g_context.settings ? g_context.settings->*option : fallback;
}

// Finds a control by its id written as a decimal object name, among direct children only. The
// result is null when this mode of the dialog has no such control.
QWidget* CInputClaimDlg::Item(int id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Qt chains the Tab order by creation, so the order of these statements is also the order in which
// Tab visits the controls. Moving one changes the keyboard path.
void CInputClaimDlg::CreateControls() {
    using namespace QorControls;
    // The object name is what Item searches by, so a control without it would get no geometry from
    // the template.
    const auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        w->setProperty("controlId", id);
        return w;
    };
    const auto label = [&](int id) {
        named(new CQorStatic(DialogText(m_idd, id), this), id);
    };
    // A limit of 0 leaves the edit's own maximum length in place, as used for the read-only
    // fields.
    const auto edit = [&](int id, int limit, bool read_only = false) {
        auto* e = new CQorEdit(this);
        named(e, id);
        if (limit > 0) e->setMaxLength(limit);
        e->setReadOnly(read_only);
        return e;
    };
    label(542);
    m_instrument_combo = new CQorComboBox(this);
    named(m_instrument_combo, kInstrument);
    m_instrument_combo->setEditable(true);
    // Typed text must not become a new row: OnInstrumentSelChange reads an instrument id from the
    // data of the chosen row, and a typed row would have none.
    m_instrument_combo->setInsertPolicy(QComboBox::NoInsert);
    m_buy = new CQorSellBuyButton(this);
    named(m_buy, kBuy);
    m_sell = new CQorSellBuyButton(this);
    named(m_sell, kSell);
    label(543);
    m_order_type = new CQorComboBox(this);
    named(m_order_type, kOrderType);
    label(515);
    m_profit = new QPushButton(DialogText(m_idd, 514), this);
    named(m_profit, kProfit);
    label(512);
    m_max = edit(kMax, 0, true);
    label(513);
    m_min = edit(kMin, 0, true);
    m_money_label = new CQorStatic(DialogText(m_idd, 520), this);
    named(m_money_label, kMoneyLabel);
    m_money = edit(kMoney, 0, true);
    m_with_expiry = new QCheckBox(DialogText(m_idd, 530), this);
    named(m_with_expiry, kWithExpiry);
    m_expiry = new QDateEdit(this);
    named(m_expiry, kExpiry);
    m_expiry->setAlignment(Qt::AlignRight);
    m_expiry->setCalendarPopup(true);
    m_expiry->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_check_limit = new QCheckBox(DialogText(m_idd, 7210), this);
    named(m_check_limit, kCheckLimit);
    m_better_offers = new QCheckBox(DialogText(m_idd, 424), this);
    named(m_better_offers, kBetterOffers);
    label(528);
    m_firm = new CQorComboBox(this);
    named(m_firm, kFirm);
    m_firm->setEditable(true);
    m_firm->setInsertPolicy(QComboBox::NoInsert);
    label(539);
    m_client = new CQorComboBoxDataBind(this);
    named(m_client, kClient);
    CAppSelections* selections = CAppSelections::Current();
    m_client->SetSource(selections ? &selections->own_codes : nullptr);
    if (m_client->DropList()) m_client->DropList()->SetFixedWidth(300);
    label(544);
    m_price = edit(kPrice, 16);
    m_price_spin = new CQorSpinButtonCtrl(this);
    named(m_price_spin, kPriceSpin);
    m_price_step_edit = edit(kPriceStep, 16);
    label(541);
    m_amount = edit(kAmount, 10);
    m_amount_spin = new CQorSpinButtonCtrl(this);
    named(m_amount_spin, kAmountSpin);
    m_amount_step_edit = edit(kAmountStep, 10);
    label(540);
    m_comment = edit(kComment, kMaxComment);
    m_enter = new QPushButton(DialogText(m_idd, 507), this);
    named(m_enter, kEnterButton);
    m_enter->setDefault(true);
    m_cancel = new QPushButton(DialogText(m_idd, 2), this);
    named(m_cancel, kCancel);
    if (m_multileg) CreateMultilegControls();
    m_profit->hide();
    Item(515)->hide();

    connect(m_buy, &QAbstractButton::clicked, this, &CInputClaimDlg::OnToggleDirection);
    connect(m_sell, &QAbstractButton::clicked, this, &CInputClaimDlg::OnToggleDirection);
    // The activated signal comes only from the user's choice, not from setting the index in code.
    // Filling the list therefore does not run the handler, and OnInitDialog calls it itself.
    connect(m_instrument_combo, QOverload<int>::of(&QComboBox::activated), this,
            &CInputClaimDlg::OnInstrumentSelChange);
    connect(m_with_expiry, &QCheckBox::clicked, this, [this](bool on) {
        m_expiry->setEnabled(on && s_date_picker_on);
    });
    connect(m_enter, &QPushButton::clicked, this, [this] { OnEnterCommand(false); });
    connect(m_cancel, &QPushButton::clicked, this, &CInputClaimDlg::reject);
    ConnectInputAids();
    if (m_multileg) ConnectMultilegAids();
    // Comes last so that the multi-leg controls are covered too. The search is recursive and takes
    // in nested widgets such as the line edits inside the combos; a child created later would not
    // be filtered.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// Starts from a 9 point default, 12 pixels at 96 dots per inch, and lets the property set named
// CInputClaimDialog replace family and size. If reading the set throws, a message is shown and the
// font is returned as far as it was built.
QFont OrderEntryDialogFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(QorControls::MulDiv(9, QorControls::LogPixelsY(), 72));
    try {
        QorControls::CQorPropertiesContainerBase* sets = QorControls::PropertiesContainer();
        if (QorControls::CQorProperties* set = sets ? sets->Find("CInputClaimDialog") : nullptr) {
            font.setFamily(QString::fromStdString(std::string(set->font.FaceName())));
            // A negative lfHeight is a character height in pixels: at 96 dots per inch, -16 gives
            // 12 points, which the next step turns into 16 pixels again. A zero or positive height
            // yields no positive point size, and the default size stays.
            const int points =
                -QorControls::MulDiv(set->font.lfHeight, 72, QorControls::LogPixelsY());
            if (points > 0) font.setPixelSize(QorControls::MulDiv(points, QorControls::LogPixelsY(), 72));
        }
    } catch (...) {
        ProtocolMessageBox("CInputClaimDlg::Create(). Exception");
    }
    return font;
}

// Works in two passes: first the template rows, then the spins, whose place is derived from the
// geometry that their neighbours have just been given.
void CInputClaimDlg::ApplyDialogFont() {
    const QFont font = OrderEntryDialogFont();
    setFont(font);
    for (QWidget* w : findChildren<QWidget*>()) w->setFont(font);
    const QSize base = BaseUnits(font);
    int count = 0;
    const TemplateItem* items = Template(count);
    for (const TemplateItem& item : std::span(items, static_cast<size_t>(count))) {
        QWidget* w = Item(item.id);
        if (!w) continue;
        QRect r = DialogUnitsToPixels(item, base);
        // A combo's height in the template is its dropped list's; the
        // closed combo is one edit high.
        if (qobject_cast<QComboBox*>(w)) r.setHeight(DialogUnitsToPixels({0, 0, 0, 0, 12}, base).height());
        w->setGeometry(r);
    }
    // The spins sit between their edit and step edit, nine tenths of the gap.
    const auto between = [](QWidget* spin, QWidget* edit, QWidget* step) {
        // QRect::right() is the last pixel inside the rectangle, so the first free one is a pixel
        // further. A gap of 18 pixels gives a spin 16 wide, as 18 * 9 / 10 is cut to a whole
        // number.
        const int left = edit->geometry().right() + 1;
        const int gap = step->geometry().left() - left;
        spin->setGeometry(left, edit->y(), std::max(1, gap * 9 / 10), edit->height());
    };
    between(m_price_spin, m_price, m_price_step_edit);
    between(m_amount_spin, m_amount, m_amount_step_edit);
    const QRect size =
        DialogUnitsToPixels({0, 0, 0, kWidthDu, m_multileg ? kHeight285Du : kHeightDu}, base);
    setFixedSize(size.size());
}

// Returns false when the dialog must not be used, and the constructor then schedules its close.
// The numbered steps depend on one another: the opener is needed for steps 8 and 9, before
// OnInstrumentSelChange may replace it.
bool CInputClaimDlg::OnInitDialog() {
    // While this is set, OnInstrumentSelChange keeps a price that came with the pending order
    // instead of taking the instrument's.
    m_initialising = true;
    // 1: the keys still coming from the opening key press are dropped.
    FlushKeys();
    // 2-4: a user without client accounts, or one whose dealer is not
    // registered for the contract, gets no dialog.
    bool registered = false;
    // The lock is held for the scan only and is released before a message box can open. Without a
    // contract stream nothing counts as registered, so the dialog is refused.
    if (CZvFutInfoDataStream* info = g_context.fut_info) {
        ext::scoped_lock lock(info->GetLock());
        for (const auto& row : info->Contracts())
            if (ext::ReadField(row->data(), ext::schemes::fut_info::fut_vcb::code_vcb) ==
                m_instrument->code_vcb) {
                registered = true;
                break;
            }
    }
    // Tested before the registration, so a user without accounts is turned away without a message.
    if (g_nFirmCount == 0) return false;
    if (!registered) {
        std::string code;
        GetIsinForDisplay(*m_instrument, code);
        const std::string text = FormatResString(kNotRegistered, g_szOwnClientCode, code);
        ProtocolMessageBox(1, text.c_str(), MB_OK);
        return false;
    }

    // 5: the direction buttons.
    m_buy->SetCaption(Res(kBuyCaption));
    m_buy->SetColor(0x00A408);
    m_sell->SetCaption(Res(kSellCaption));
    m_sell->SetColor(0x0000FF);

    // 6: multi-leg orders have no expiry date of their own here.
    if (m_multileg) {
        m_with_expiry->hide();
        m_expiry->hide();
    }

    // 7: the expiry dates from today to a year later.
    if (s_date_picker_on) {
        try {
            const OrderDate today = Today();
            // The range is set before the date, because the editor keeps its date within the range
            // in force.
            m_expiry->setDateRange(ToQDate(today), ToQDate(ExpiryUpperBound(today)));
            OrderDate shown = today;
            // An expiry text that does not parse falls back to today, whatever the failed parse
            // left in the variable.
            if (!m_order.expiry.empty() && !ParseExpiryText(m_order.expiry, shown)) shown = today;
            m_expiry->setDate(ToQDate(shown));
        } catch (...) {
            // The flag is static, so one failure turns the picker off for later dialogs too.
            // UpdateData then leaves the expiry as it came with the order.
            s_date_picker_on = false;
            ProtocolMessageBox("CInputClaimDlg::OnInitDialog(). CException. Comctl32.Dll - старая");
        }
    }

    // 8: the opener, and a fresh start from the instrument.
    const bool had_opener = !m_opener.isNull();
    if (!had_opener && Option(&CTradeAppSettings::OptionOpenOrderBook, 0) &&
        g_context.instrument_window)
        m_opener = g_context.instrument_window(m_instrument->isin_id);
    if ((!had_opener || (m_negotiated && IsNoPrice(m_order.price))) && !m_multileg) {
        ResetFromInstrument();
        // The opener is any widget and need not implement the interface. The cast gives null both
        // then and when there is no opener, and the quote selection is skipped.
        auto* opener = dynamic_cast<IOrderEntryOpener*>(m_opener.data());
        if (opener && !m_negotiated &&
            opener->OpenerKind() == IOrderEntryOpener::Kind::kInstrumentWindow)
            opener->SelectBestQuote(m_direction == 1 ? 2 : 1);
    }

    // 9: a replacement deletes the old order through the opener first.
    if (g_bOrderIsNew == 0 && !ReplaceThroughOpener()) return false;

    // 10-14: expiry, instruments, steps, firms, client.
    m_expiry_flag = m_order.expiry.empty() ? 0 : 1;
    using namespace combo_flags;
    // Must run before OnInstrumentSelChange, which turns the row selected here back into
    // m_instrument.
    FillIsinCombo(m_instrument_combo, g_context.instruments,
                  kCurrentPeriod | (m_multileg ? kOnlyMultileg : kNoMultileg) |
                      (m_negotiated ? kOnlyBit20 : kOnlyBit10),
                  m_instrument->isin_id);
    // A default count of 0 would make a step that changes nothing.
    m_amount_step = std::max(1, m_instrument->defaultCount);
    if (m_negotiated) FillFirmCombo();
    m_client->FindAndSelect(-1, m_order.client_code.c_str());

    // 15-16: limits, placement and caption.
    ShowPriceLimits();
    Place();
    // Only the button of the current direction is visible; clicking it flips the order to the
    // other side.
    m_buy->setVisible(m_direction == 1);
    m_sell->setVisible(m_direction == 2);
    setWindowTitle(Res(m_multileg ? (m_direction == 1 ? 1447 : 1448)
                                  : (m_direction == 1 ? 1440 : 1441)));

    // 17-20: check boxes, order types, tab stops, what the mode shows.
    m_better_offers->setChecked(Option(&CTradeAppSettings::OptionAddBestOffer, 0) != 0);
    m_check_limit->setChecked(m_no_limit_check == 0);
    m_with_expiry->setChecked(m_expiry_flag != 0);
    m_with_expiry->setEnabled(s_date_picker_on);
    m_expiry->setEnabled(m_expiry_flag != 0 && s_date_picker_on);
    RemoveTabStop(m_order_type);
    // The second argument of addItem is what OrderType returns and what a preset is matched
    // against, not the row's position. A negotiated order with a single leg is offered type 1
    // only.
    if (m_negotiated && m_multileg) {
        m_order_type->addItem(Res(1548), 1);
        m_order_type->addItem(Res(1549), 2);
    } else {
        m_order_type->addItem(Res(1520), 1);
        if (!m_negotiated) {
            m_order_type->addItem(Res(1521), 2);
            m_order_type->addItem(Res(1550), 3);
        }
    }
    m_order_type->setCurrentIndex(0);
    const int32_t preset = m_negotiated && m_multileg ? g_nRepoOrderTypePreset : g_nOrderTypePreset;
    // Zero means no preset. A preset that this mode does not offer, such as 3 for a negotiated
    // order, is not found and leaves the first type selected.
    if (preset > 0) {
        const int at = m_order_type->findData(preset);
        if (at >= 0) m_order_type->setCurrentIndex(at);
    }
    const bool need_comment = Option(&CTradeAppSettings::OptionNeedComment, 1) != 0;
    if (!Option(&CTradeAppSettings::OptionTabIsin, 0)) RemoveTabStop(m_instrument_combo);
    if (!Option(&CTradeAppSettings::OptionTabSellBuy, 1)) {
        RemoveTabStop(m_buy);
        RemoveTabStop(m_sell);
    }
    if (!Option(&CTradeAppSettings::OptionTabKodInv, 1)) RemoveTabStop(m_client);
    if (!Option(&CTradeAppSettings::OptionTabPrice, 1)) RemoveTabStop(m_price);
    if (!Option(&CTradeAppSettings::OptionTabAmount, 1)) RemoveTabStop(m_amount);
    if (!Option(&CTradeAppSettings::OptionTabComment, 0) || !need_comment) RemoveTabStop(m_comment);
    if (!Option(&CTradeAppSettings::OptionTabInputClaim, 1)) RemoveTabStop(m_enter);
    if (!Option(&CTradeAppSettings::OptionTabCancel, 0)) RemoveTabStop(m_cancel);
    m_comment->setEnabled(m_negotiated || need_comment);
    m_better_offers->setVisible(!m_negotiated);
    Item(528)->setVisible(m_negotiated);
    m_firm->setVisible(m_negotiated);

    // 21-22: the cascade (again with the frame once shown) and the spins.
    for (QorControls::CQorSpinButtonCtrl* spin : {m_price_spin, m_amount_spin, m_sum_spin}) {
        // CreateControls itself makes only the price and amount spins, so the third may be null.
        if (!spin) continue;
        spin->SetRange(0, 32767);
        // The middle of the range leaves room to step both ways.
        spin->SetPos(16383);
    }

    // 23-24: the values, the better offers, the instrument's follow-up.
    if (UpdateData(false) && Option(&CTradeAppSettings::OptionAddBestOffer, 0))
        AddBetterOffers(m_direction == 1, true);
    m_enter->setEnabled(true);
    UpdatePrice();
    // Called directly, as filling the combo emits no activated signal. For an order that is not
    // negotiated it also replaces m_opener, and it moves the focus to the combo, which is why the
    // first focus is chosen later.
    OnInstrumentSelChange();
    if (!m_order.profit.empty() && m_order.profit != "?") {
        const double profit = std::atof(m_order.profit.c_str());
        // The text is used as a printf format with one double, so it must hold exactly one
        // floating-point conversion. A negative profit, like the "?" excluded above, is shown as
        // it came.
        if (profit >= 0 && !g_strProfitFormat.empty()) {
            char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            std::snprintf(text, sizeof text, g_strProfitFormat.c_str(), profit);
#pragma GCC diagnostic pop
            m_order.profit = text;
        }
    }
    m_profit->setText(QString::fromStdString(m_order.profit));

    // 25: the first focus.
    m_instrument_combo->setFocus();
    switch (Option(&CTradeAppSettings::OptionFocusFirstField, 1)) {
        case 0:
            m_client->setFocus();
            break;
        case 2:
            m_amount->setFocus();
            // Selecting the text lets the first typed digit replace the amount.
            m_amount->selectAll();
            break;
        default:
            m_price->setFocus();
            break;
    }
    m_initialising = false;
    return true;
}

// Has the opener delete the old order and carries the amount it reports into this one. It fails,
// and the dialog with it, when there is no opener, when the opener lacks the interface, or when
// the deletion did not happen.
bool CInputClaimDlg::ReplaceThroughOpener() {
    auto* opener = dynamic_cast<IOrderEntryOpener*>(m_opener.data());
    if (!opener) return false;
    const bool confirm = Option(&CTradeAppSettings::OptionConfirmUpdate, 0) != 0;
    bool deleted = false;
    int32_t amount = 0;
    // A kind without a case here leaves deleted false and so refuses the replacement. The kinds
    // differ in the question passed on: the negotiated dialog gets an empty one.
    switch (opener->OpenerKind()) {
        case IOrderEntryOpener::Kind::kOrdersView:
            deleted = opener->DeleteOrderForReplacement(m_replaced_id, confirm,
                                                        LoadResString(kDeleteBeforeEdit), amount);
            break;
        case IOrderEntryOpener::Kind::kInstrumentWindow: {
            std::string code;
            GetIsinForDisplay(*m_instrument, code);
            deleted = opener->DeleteOrderForReplacement(
                m_replaced_id, confirm, FormatResString(kDeleteInstrumentOrder, code), amount);
            break;
        }
        case IOrderEntryOpener::Kind::kNegotiatedDialog:
            deleted = opener->DeleteOrderForReplacement(m_replaced_id, confirm, {}, amount);
            break;
    }
    // The opener may have gone while it asked: the amount came with the
    // call, and nothing of the opener is read.
    if (!deleted || !m_opener) return false;
    m_order.amount = amount;
    // The old order is gone at this point, so what remains to be entered is a new order.
    g_bOrderIsNew = 1;
    return true;
}

void CInputClaimDlg::ResetFromInstrument() {
    m_order.ResetFromPrice(m_instrument->last_cl_quote);
}

// Lists the firms as code and name, with the names lined up in a proportional font by padding the
// codes with spaces to a common pixel width.
void CInputClaimDlg::FillFirmCombo() {
    m_firm->clear();
    // The rows are copied out first, so that the lock is not held while text is measured and the
    // combo is filled.
    std::vector<std::pair<QString, QString>> firms;  // code, name
    if (CZvFutInfoDataStream* info = g_context.fut_info) {
        using d = ext::schemes::fut_info::diler;
        ext::scoped_lock lock(info->GetLock());
        for (const auto& row : info->Firms()) {
            const std::string code = TrimRight(ext::ReadField(row->data(), d::vqn_code));
            if (code.empty()) continue;
            firms.emplace_back(FromAnsi(code), FromAnsi(ext::ReadField(row->data(), d::name)));
        }
    }
    const QFontMetrics fm(font());
    int widest = 0;
    for (const auto& f : firms) widest = std::max(widest, fm.horizontalAdvance(f.first + ' '));
    QStringList items;
    for (const auto& [code, name] : firms) {
        // If the widest code measures 40 pixels and a space 4, a code of 30 grows to 34, 38 and
        // then 42, where the padding stops. The limit of 64 characters ends the loop even if a
        // space had no width.
        QString text = code + ' ';
        while (fm.horizontalAdvance(text) < widest && text.size() < 64) text += ' ';
        items << text + ' ' + name;
    }
    // Each text begins with its code, so this orders by code. The search below has to follow it,
    // because sorting changes the row numbers.
    items.sort();
    m_firm->addItems(items);
    int selected = 0;
    // The first row that starts with the order's firm is selected. Without a match the first firm
    // stays selected, and an empty list selects nothing.
    if (!m_order.firm.empty()) {
        const QString firm = FromAnsi(m_order.firm);
        for (int i = 0; i < items.size(); ++i)
            if (items[i].startsWith(firm)) {
                selected = i;
                break;
            }
    }
    m_firm->setCurrentIndex(items.isEmpty() ? -1 : selected);
    if (m_firm->view()) m_firm->view()->setMinimumWidth(300);
}

void CInputClaimDlg::ShowPriceLimits() {
    const FutSessContentsRecord& r = *m_instrument;
    const bool limited = r.is_limited != 0;
    // Labels and edits are hidden together for an instrument without limits. Item's result is used
    // without a test here, so CreateControls has to keep making all four controls.
    for (int id : {510, 511, 512, 513}) Item(id)->setVisible(limited);
    if (!limited) return;
    const double lower = GetPriceLimit(r, false), upper = GetPriceLimit(r, true);
    // The whole-number branch is decided by the upper limit for both texts, so the pair is shown
    // in one format: with roundto 0, a limit of 105000.0 reads 105000.
    const auto text = [&](double v) {
        if (r.roundto == 0 && upper <= 2147483647.0)
            return QString::number(static_cast<long long>(std::llround(v)));
        return QString::fromStdString(r.FormatPrice(v, false));
    };
    m_min->setText(text(lower));
    m_max->setText(text(upper));
}

// Returns the type number stored with the row in OnInitDialog, or 0 when no row is selected.
int32_t CInputClaimDlg::OrderType() const {
    return m_order_type->currentIndex() >= 0 ? m_order_type->currentData().toInt() : 0;
}

void CInputClaimDlg::ShowFieldError(QWidget* field, const std::string& text) {
    if (g_context.show_error)
        g_context.show_error(field, text);
    else
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(text));
    // Set after the message, which would otherwise take the focus away; the user returns to the
    // field to be corrected.
    if (field) field->setFocus();
}

// With save true it reads the controls and returns false at the first bad field, having shown the
// error there. With save false it fills the controls from m_order and succeeds.
bool CInputClaimDlg::UpdateData(bool save) {
    const FutSessContentsRecord& r = *m_instrument;
    const bool need_comment = Option(&CTradeAppSettings::OptionNeedComment, 1) != 0;
    // A multi-leg order's price is its first leg's.
    const ext::ref_ptr<FutSessContentsRecord> leg = PriceInstrument();
    if (save) {
        // Fields are parsed into a copy, and m_order, the steps and the flags are assigned only
        // after the last check has passed. A new check that can fail belongs above those
        // assignments, or a rejected entry would be half stored.
        PendingOrder o = m_order;
        const double limit = MaxPriceText(leg->roundto);
        // An empty price is accepted only for a multi-leg instrument that multileg::IsPriceless
        // reports, and is stored as 0. For any other order an empty text goes to the parser.
        const bool no_price = m_multileg && multileg::IsPriceless(r) && m_price->text().isEmpty();
        if (no_price) {
            o.price = 0;
        } else if (!ParseOrderPrice(ToAnsi(m_price->text()), leg->roundto, o.price)) {
            ShowFieldError(m_price, FormatResString(kNumberRange, -limit, limit));
            return false;
        }
        if (m_multileg && !SaveRateSwap(o)) return false;
        int64_t amount = 0;
        if (!ParseOrderInteger(ToAnsi(m_amount->text()), 1, g_nMaxOrderAmount, amount)) {
            ShowFieldError(m_amount, FormatResString(kIntegerRange, 1, g_nMaxOrderAmount));
            return false;
        }
        o.amount = static_cast<int32_t>(amount);
        // Without a selected row the client code that came with the order is kept. Otherwise only
        // the first three characters of the row's text are taken.
        if (m_client->GetCurSourceIndex() >= 0) o.client_code = m_client->GetSelectedText().substr(0, 3);
        double step = 0;
        if (!ParseOrderNumber(ToAnsi(m_price_step_edit->text()), -2147483648.0, 2147483647.0,
                              step)) {
            ShowFieldError(m_price_step_edit,
                           FormatResString(kNumberRange, -2147483648.0, 2147483647.0));
            return false;
        }
        int64_t amount_step = 0;
        if (!ParseOrderInteger(ToAnsi(m_amount_step_edit->text()), 0, 2147483647, amount_step)) {
            ShowFieldError(m_amount_step_edit, FormatResString(kIntegerRange, 0, 2147483647));
            return false;
        }
        // An order that is not negotiated carries no firm, even if the pending one did. The text
        // is cut to kMaxFirm first and trimmed after that.
        o.firm = m_negotiated ? Trim(ToAnsi(m_firm->currentText()).substr(0, kMaxFirm)) : std::string();
        // With comments switched off, the comment that came with the order stays in place.
        if (need_comment) o.comment = TrimRight(ToAnsi(m_comment->text().left(kMaxComment)));
        m_no_limit_check = m_check_limit->isChecked() ? 0 : 1;
        m_expiry_flag = m_with_expiry->isChecked() ? 1 : 0;
        // An unticked box, or a multi-leg order, clears the expiry. When the picker is off, the
        // expiry that came with the order is kept.
        if (s_date_picker_on)
            o.expiry = m_expiry_flag && !m_multileg
                           ? ExpiryText({m_expiry->date().year(), m_expiry->date().month(),
                                         m_expiry->date().day()})
                           : std::string();
        m_price_step = step;
        m_amount_step = static_cast<int32_t>(amount_step);
        m_order = o;
    } else {
        m_price->setText(QString::fromStdString(leg->FormatPrice(m_order.price, m_negotiated)));
        if (m_multileg) LoadRateSwap();
        m_amount->setText(QString::number(m_order.amount));
        // The size test comes before the rounding, so a step too large for the whole-number form
        // is formatted by the record instead.
        if (r.roundto == 0 && std::fabs(m_price_step) <= 2147483647.0)
            m_price_step_edit->setText(QString::number(static_cast<long long>(std::llround(m_price_step))));
        else
            m_price_step_edit->setText(QString::fromStdString(r.FormatPrice(m_price_step, false)));
        m_amount_step_edit->setText(QString::number(m_amount_step));
        // A default is filled in only when the order brings no comment of its own, and bit 0x4 of
        // the instrument's signs picks which of the two defaults. The result is cut to the length
        // that the edit accepts.
        if (need_comment) {
            if (m_order.comment.empty())
                m_order.comment = (r.signs & 0x4) ? CInvestorDlg::GetDefaultVqnStandardComment()
                                                  : CInvestorDlg::GetDefaultComment();
            m_order.comment = TrimRight(m_order.comment.substr(0, kMaxComment));
            m_comment->setText(FromAnsi(m_order.comment));
        }
        if (!m_negotiated) m_order.firm.clear();
        UpdatePrice();
    }
    // Done after loading as well as after saving, so the record holds the step that the dialog is
    // using.
    m_instrument->defaultValue = m_price_step;
    return true;
}

void CInputClaimDlg::OnInstrumentSelChange() {
    // An editable combo can have no current row, reported as -1; the first row is used then.
    const int index = std::max(0, m_instrument_combo->currentIndex());
    if (m_instrument_combo->count() > 0 && g_context.instruments)
        m_instrument = g_context.instruments->GetInstrument(
            m_instrument_combo->itemData(index).toInt());
    // An ordinary order makes its instrument the application's current one and swaps the opener
    // for that instrument's window, or for none if the option is off. A negotiated order leaves
    // both alone.
    if (!m_negotiated) {
        g_nCurrentIsinId = m_instrument->isin_id;
        m_opener = Option(&CTradeAppSettings::OptionOpenOrderBook, 0) && g_context.instrument_window
                       ? g_context.instrument_window(m_instrument->isin_id)
                       : nullptr;
    }
    m_instrument_combo->setFocus();
    if (m_multileg) return OnMultilegInstrumentChange();
    // After the start, a newly chosen instrument replaces the price with its own. During the start
    // this happens only if the pending order has no price, so a price handed over by the caller
    // survives.
    if (!m_initialising || IsNoPrice(m_order.price)) {
        ResetFromInstrument();
        UpdateData(false);
    }
    m_money_label->setText(Res(m_instrument->is_percent == 1 ? kRur : kUsd));
    UpdatePrice();
    ShowPriceLimits();
}

void CInputClaimDlg::SetCaption() {
    setWindowTitle(Res(m_direction == 1 ? 1440 : 1441));
}

// Moves the dialog from one direction's count to the other, so that the destructor decrements the
// right one; hence the decrement before the change and the increment after it. 3 minus the
// direction swaps 1 and 2. The window stays where it is.
void CInputClaimDlg::OnToggleDirection() {
    const bool to_sell = m_direction == 1;
    m_buy->setVisible(!to_sell);
    m_sell->setVisible(to_sell);
    --OrderDialogCounter(m_direction);
    m_direction = 3 - m_direction;
    ++OrderDialogCounter(m_direction);
    SetCaption();
    (to_sell ? m_sell : m_buy)->setFocus();
}

// The placement in the main frame comes first, because Cascade moves the window relative to its
// current position.
void CInputClaimDlg::Place() {
    PlaceWindowInMainFrame(this, 1.0f, m_direction == 1 ? 1.0f : 0.0f);
    Cascade();
}

void CInputClaimDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The window frame's size is known from the first showing on.
    if (!m_placed && !m_closing) {
        m_placed = true;
        Place();
        // Passing this as the context drops the timer if the dialog is destroyed before it fires.
        if (std::getenv(kShotsHook)) QTimer::singleShot(kShotDelayMs, this, [this] { ReportShot(); });
    }
}

// Does nothing without a folder or a screen. It grabs the whole screen, not just the dialog, and
// reports where the visible direction button lies in it.
void CInputClaimDlg::ReportShot() {
    const char* folder = std::getenv(kShotsHook);
    QScreen* where = screen();
    if (!folder || !*folder || !where) return;
    const char* side = m_direction == 1 ? "buy" : "sell";
    const std::string path = std::string(folder) + "/order_entry_" + side + ".png";
    const bool saved = where->grabWindow(0).save(QString::fromStdString(path), "PNG");
    const QWidget* button = m_direction == 1 ? m_buy : m_sell;
    // Global coordinates are shifted by the screen's origin: on a screen that starts at x 1920, a
    // button at 2000 is reported as 80.
    const QPoint at = button->mapToGlobal(QPoint(0, 0)) - where->geometry().topLeft();
    std::fprintf(stderr, "order entry: \"%s\" %s button at %d,%d, screenshot %s %s\n",
                 windowTitle().toStdString().c_str(), side, at.x(), at.y(),
                 saved ? "saved to" : "failed for", path.c_str());
    std::fflush(stderr);
}

void CInputClaimDlg::Cascade() {
    // Refreshes the global rectangle that the next line reads, so the offset is worked out for the
    // present work area.
    UpdateMonitorWorkArea();
    const WorkAreaRect& a = g_rcMonitorWorkArea;
    int32_t dx = 0, dy = 0;
    const QRect r = frameGeometry();
    // The counter already includes this dialog, so the first one of a direction arrives here with
    // 1.
    CascadeOffset(OrderDialogCounter(m_direction), r.center().x(), r.center().y(),
                  {a.left, a.top, a.right, a.bottom}, dx, dy);
    move(pos() + QPoint(dx, dy));
}

void CInputClaimDlg::ShowStatus() {
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(kStatusPrompt));
}

// The dialog cannot be closed, and so deleted, while its constructor is still running; the zero
// timer defers that to the event loop. Setting m_closing at once keeps showEvent from placing the
// window and closeEvent from cancelling the order.
void CInputClaimDlg::CloseLater() {
    m_closing = true;
    QTimer::singleShot(0, this, [this] { close(); });
}

// from_control is true when Return was pressed somewhere other than on the Enter button. Unless
// the option allows that, the press only beeps and sets a status text, so Return in a field does
// not send the order.
void CInputClaimDlg::OnEnterCommand(bool from_control) {
    if (from_control && !Option(&CTradeAppSettings::OptionDefPushBattonEnter, 0) &&
        QApplication::focusWidget() != m_enter) {
        if (Option(&CTradeAppSettings::OptionBeepAnyError, 1)) QApplication::beep();
        if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(kEnterRefused));
        return;
    }
    SendOrder();
}

void CInputClaimDlg::SendOrder() {
    // A press while the order is on its way does nothing.
    if (m_busy) return;
    // Counts each attempt that gets past the busy test, even when no hook is set. A send_order
    // hook replaces the normal route, and SendOrderToExchange runs only if add_order is there.
    ++m_sends;
    if (g_context.send_order)
        g_context.send_order(*this);
    else if (g_context.add_order)
        SendOrderToExchange();
}

// Events are pumped while the guard is alive, so key presses already queued are delivered and
// thrown away instead of landing in the new dialog's fields.
void CInputClaimDlg::FlushKeys() {
    const CInputDrop drop(CInputDrop::kKeys);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kKeyFlushMs) WaitPump();
}

// The state is settled before close(), because closeEvent would otherwise run Cancel and publish a
// second time. The order is cleared first, so what is published no longer holds the entered
// values.
void CInputClaimDlg::CloseAccepted() {
    m_order.ClearEntered();
    m_order.Publish();
    m_published = true;
    m_closing = true;
    close();
}

// Settles the pending order but leaves the closing to the caller, since closeEvent calls it when a
// close is already under way.
void CInputClaimDlg::Cancel() {
    m_order.ClearEntered();
    m_order.Publish();
    m_published = true;
    m_closing = true;
}

void CInputClaimDlg::reject() {
    // Cancel and Escape.
    Cancel();
    close();
}

void CInputClaimDlg::closeEvent(QCloseEvent* e) {
    // The close box cancels; the base would ask reject() again.
    if (!m_closing) Cancel();
    e->accept();
}

// Only the data fields are remembered; moving to a button or a combo keeps the earlier field as
// the one to return to. The null test on w is needed because m_sum, m_swap and m_rate can be null
// themselves and would match a null w.
void CInputClaimDlg::RememberFocus(QWidget* w) {
    if (w == m_amount)
        m_last_focused = kAmount;
    else if (w == m_price)
        m_last_focused = kPrice;
    else if (w && (w == m_sum || w == m_swap || w == m_rate))
        m_last_focused = w->objectName().toInt();
}

// Returns true when the key is used up and false to let the focused widget handle it. It is
// reached from eventFilter for the children and from event for the dialog itself.
bool CInputClaimDlg::HandleKey(QObject* watched, QKeyEvent* key) {
    const int k = key->key();
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // Return in the client combo opens or closes its list, then goes on.
    if (watched == m_client && (k == Qt::Key_Return || k == Qt::Key_Enter)) {
        QorControls::CQorComboDropList* list = m_client->DropList();
        if (list && list->isVisible())
            m_client->hidePopup();
        else
            m_client->showPopup();
    }
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        // Return on the Cancel button is left to the button, so it does not send the order.
        if (watched == m_cancel) return false;
        const bool on_enter = watched == m_enter;
        OnEnterCommand(!on_enter);
        return true;
    }
    if (k == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (k == Qt::Key_Space && !ctrl) {
        // With the option off, Space goes on to the widget and types or presses as usual.
        if (!Option(&CTradeAppSettings::OptionSpaceBarSellBuy, 0)) return false;
        OnToggleDirection();
        return true;
    }
    if (keypad && (k == Qt::Key_Plus || k == Qt::Key_Minus)) {
        // For instruments with this bit, keypad plus and minus are not price steps and go to the
        // field as typed characters.
        if (m_instrument->signs & 0x10000) return false;
        // Ctrl makes the step ten times larger: Ctrl with keypad minus calls StepPrice(-10). The
        // plus and minus of the main key row are not caught and can be typed.
        StepPrice((k == Qt::Key_Plus ? 1 : -1) * (ctrl ? 10 : 1));
        return true;
    }
    if (ctrl && k >= Qt::Key_1 && k <= Qt::Key_3) {
        // The own orders, own multi-leg orders and market-maker windows.
        static constexpr int kCommands[] = {339, 378, 332};
        // The digit keys have consecutive codes, so Ctrl+2 gives index 1 and command 378. The key
        // is used up even when there is no main frame.
        if (g_pMainFrame) g_pMainFrame->OnFrameCommand(kCommands[k - Qt::Key_1]);
        return true;
    }
    if (k == Qt::Key_F1) {
        if (g_pMainFrame) g_pMainFrame->OnHelpIndex();
        return true;
    }
    const bool up_down = Option(&CTradeAppSettings::OptionUpDownTab, 0) &&
                         (k == Qt::Key_Up || k == Qt::Key_Down);
    const bool pages = Option(&CTradeAppSettings::OptionPageUpDownTab, 0) &&
                       (k == Qt::Key_PageUp || k == Qt::Key_PageDown);
    if (up_down || pages) {
        // Down and Page Down go to the next control, Up and Page Up to the previous one. The key
        // is used up, so with the option on it no longer moves within the field.
        focusNextPrevChild(k == Qt::Key_Down || k == Qt::Key_PageDown);
        return true;
    }
    return false;
}

bool CInputClaimDlg::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    // Tested first, so that no key or click reaches a child while the order is on its way. The
    // focus hooks below do not use up their events; the widget still gets them.
    if (m_busy && CInputDrop::Drops(e, CInputDrop::kAllInput)) return true;
    if (t == QEvent::KeyPress) return HandleKey(watched, static_cast<QKeyEvent*>(e));
    if (t == QEvent::FocusIn) RememberFocus(qobject_cast<QWidget*>(watched));
    if (t == QEvent::FocusIn && watched == m_price) OnPriceSetFocus();
    if (t == QEvent::FocusOut && watched == m_price_step_edit) OnPriceStepKillFocus();
    if (t == QEvent::FocusOut && m_sum && watched == m_sum) OnSumKillFocus();
    return QDialog::eventFilter(watched, e);
}

bool CInputClaimDlg::event(QEvent* e) {
    if (auto* m = QorControls::CMessageEvent::From(e); m && m->Message() == WM_COMMAND_MSG) {
        // The low word of wParam is the control id. A posted command counts as a press of the
        // button itself, hence false, and commands with other ids are swallowed.
        if ((m->wParam & 0xFFFF) == kEnterButton && !m_busy) OnEnterCommand(false);
        return true;
    }
    const QEvent::Type t = e->type();
    // Repeated here because the filter is installed on the children only, not on the dialog.
    if (m_busy && CInputDrop::Drops(e, CInputDrop::kAllInput)) return true;
    if (t == QEvent::KeyPress && HandleKey(this, static_cast<QKeyEvent*>(e))) return true;
    if (t == QEvent::WindowActivate) {
        ShowStatus();
        // Returns to the last data field when the user comes back from another window. Zero means
        // that no field has been remembered yet.
        if (QWidget* last = Item(m_last_focused); last && m_last_focused) last->setFocus();
    }
    return QDialog::event(e);
}

// While minimised, the title starts with the price, so it can be read from the task bar: a price
// of 105000 is followed by a space and the usual caption. Any other state change restores the
// plain caption.
void CInputClaimDlg::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) {
        if (isMinimized()) {
            const std::string price = TrimRight(ToAnsi(m_price->text().left(16)));
            setWindowTitle(FromAnsi(price) + ' ' + Res(m_direction == 1 ? 1440 : 1441));
        } else {
            SetCaption();
        }
    }
    QDialog::changeEvent(e);
}
