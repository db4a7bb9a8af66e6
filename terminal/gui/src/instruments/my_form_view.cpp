/*
 * Builds and refreshes the window of one instrument: a quote list, an optional second list, a
 * strip with limits, own-code combo and grids, and buttons. The initial-update message looks up
 * the instrument and InitView creates the children; from then on a timer calls OnUpdateView, which
 * recounts the rows and repaints. The lists hold no texts: they ask their owners, which pass on to
 * QuoteText and ClaimText, and these read the aggregated book or the own-order indexes anew for
 * the asked cell. m_created guards placing and refreshing, so both do nothing while the children
 * are being made or destroyed. Column layouts, sort order and the own-code choice are stored
 * outside the window, so they must be saved before the lists or the document link go.
 */
#include "gui/my_form_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/instrument_codes.h"
#include "base/language_modules.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/flat_header_ctrl.h"
#include "controls/message_event.h"
#include "controls/mfv_grid.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_static.h"
#include "gui/own_orders_view.h"
#include "gui/protocol_box.h"
#include "gui/trade_app.h"
#include "instruments/inst_rows.h"
#include "instruments/my_form_internal.h"
#include "mainframe/main_frame.h"
#include "plat/clock.h"

namespace qc = QorControls;
using namespace instwnd;

namespace {

// Borrowed, not owned: the context handed to SetMyFormContext has to outlive its use by the
// windows.
const CMyFormContext* g_context = nullptr;
// Atomic, so it can be set and read from different threads without a lock; reading it does not
// reset it.
std::atomic<int32_t> g_isin_to_open{0};

// The exchange files the buy levels (direction 1) in ascending price order
// and the sell levels (direction 2) in descending order; the book keeps
// them in the lists it names offers and bids respectively.
const std::vector<AggrLevel>& BuyLevels(const AggrBook& book) {
    return book.offers;
}
const std::vector<AggrLevel>& SellLevels(const AggrBook& book) {
    return book.bids;
}

// The column tables of every mode as the lists take them, registered once
// with the language module (their titles follow the interface language).
struct ListTables {
    // One table per mode, 0 to 5. The language module is given the addresses of the elements, so
    // these vectors must not grow or be reassigned once they are registered.
    std::vector<ListColumnDef> claim[6], quotes[6];
    ListTables(std::span<const ColumnDef> (*claim_columns)(int),
               std::span<const ColumnDef> (*quote_columns)(int)) {
        // The text pointer stays null and the title goes in as a resource id.
        const auto make = [](std::span<const ColumnDef> defs, std::vector<ListColumnDef>& out) {
            for (const ColumnDef& d : defs)
                out.push_back({nullptr, d.align, static_cast<int32_t>(d.title), 1, nullptr, 0});
            // A closing entry without a title ends the table. MakeList subtracts it from the size
            // to get the number of real columns.
            out.push_back({nullptr, 0, 0, 0, nullptr, 0});
        };
        for (int mode = 0; mode < 6; ++mode) {
            make(claim_columns(mode), claim[mode]);
            make(quote_columns(mode), quotes[mode]);
        }
        // Registered in a second pass, when the vectors are full: a push_back after registration
        // could move the elements and leave the module with a dangling address.
        for (int mode = 0; mode < 6; ++mode) {
            CLanguageModules::Instance().RegisterColumnTable(claim[mode].data());
            CLanguageModules::Instance().RegisterColumnTable(quotes[mode].data());
        }
    }
    // Made after the language module, so gone before it: it must not keep
    // the tables past their end.
    ~ListTables() {
        for (int mode = 0; mode < 6; ++mode) {
            CLanguageModules::Instance().UnregisterColumnTable(claim[mode].data());
            CLanguageModules::Instance().UnregisterColumnTable(quotes[mode].data());
        }
    }
    // A copy would have buffers of its own that were never registered, yet its destructor would
    // unregister them.
    ListTables(const ListTables&) = delete;
    ListTables& operator=(const ListTables&) = delete;
};

// The tables of a form's titles (the futures tables without titles of its
// own), one set per form for the program's life.
ListTables& Tables(const CMyFormForm& form) {
    // The language module is made before the map, so the map (and its
    // tables, which leave the module when they go) ends first at exit.
    CLanguageModules::Instance();
    // Keyed by the pair of column functions, so forms that use the same two functions share one
    // registered set. The unique_ptr keeps a set at a fixed address, and callers may hold the
    // returned reference.
    static std::map<std::pair<const void*, const void*>, std::unique_ptr<ListTables>> tables;
    // A form that leaves a function null gets the common table of that side, independently of the
    // other side.
    const auto claim = form.claim_columns ? form.claim_columns : &ClaimColumns;
    const auto quotes = form.quote_columns ? form.quote_columns : &QuoteColumns;
    auto& made =
        tables[{reinterpret_cast<const void*>(claim), reinterpret_cast<const void*>(quotes)}];
    if (!made) made = std::make_unique<ListTables>(claim, quotes);
    return *made;
}

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

}  // namespace

// Keeps the pointer without copying the context; null brings back the empty context.
void SetMyFormContext(const CMyFormContext* context) {
    g_context = context;
}

// Callers get a valid reference even before a context is set, but the members of the empty one may
// be unset and have to be tested before use, as Firm and OnInitialUpdate do.
const CMyFormContext& MyFormContext() {
    static const CMyFormContext empty;
    return g_context ? *g_context : empty;
}

void SetIsinToOpen(int32_t isin_id) {
    g_isin_to_open = isin_id;
}
int32_t IsinToOpen() {
    return g_isin_to_open;
}

// Works before any window exists: without settings the size comes from default-made ones.
void CalcMyFormWindowSize(int& width, int& height) {
    const CTradeAppSettings defaults;
    const CTradeAppSettings* s = MyFormContext().settings;
    CalcWindowSize(s ? *s : defaults, StripRowHeight(), width, height);
}

// --- the lists' owners ---------------------------------------------------

int CMyFormView::ListOwner::ItemCount() const {
    // Answers with the count cached by the last OnUpdateView, not the live size of the book, so
    // the list sees a steady number between refreshes. The texts are read live and come back empty
    // for a row that has gone meanwhile.
    return m_quotes ? m_view->m_quote_rows : m_view->m_claim_rows;
}

std::string CMyFormView::ListOwner::CellText(int row, int column) const {
    return m_quotes ? m_view->QuoteText(row, column) : m_view->ClaimText(row, column);
}

// --- the window ----------------------------------------------------------

CMyFormView::CMyFormView(int32_t isin_id, QWidget* parent)
    : CMyFormView(isin_id, CMyFormForm{}, nullptr, parent) {}

// Makes no children and does not start the timer; both wait for WM_INITIALUPDATE, so the document,
// the sort order and the column layouts can be set in between.
CMyFormView::CMyFormView(int32_t isin_id, const CMyFormForm& form, const CMyFormContext* context,
                         QWidget* parent)
    : CMenuDockView(parent), m_form(form), m_context(context), m_isin_id(isin_id) {
    setObjectName("CMyFormView");
    setFocusPolicy(Qt::StrongFocus);
    m_timer.setObjectName(QString::number(m_form.timer));
    // The list that FocusedList prefers at first. The mark may name the claim list even when that
    // list is not made; FocusedList then falls back to the quotes.
    m_focus_mark = Setting(&CTradeAppSettings::OptionFocusClaim, 0) ? IDC_CLAIM : IDC_SUPPLY;
    connect(&m_timer, &QTimer::timeout, this, [this] { OnUpdateView(); });
}

// The order matters: the widths are read from the lists and written through the trade document, so
// they are stored while both are still there. Only then is the document detached and are the lists
// deleted. An exception must not leave a destructor, hence the empty catch.
CMyFormView::~CMyFormView() {
    m_timer.stop();
    try {
        StoreColumnWidths();
    } catch (...) {
    }
    AttachDocument(nullptr);
    // The lists ask their owners, members of this window, to their end.
    DestroyChildren();
}

// Leaves the old document before joining the new one, so the window is never registered with two.
// Null just detaches. For a document that is not a CTradeDoc the cast gives null, and the window
// then works without a book.
void CMyFormView::AttachDocument(CZvDocument* document) {
    if (m_document) m_document->RemoveView(this);
    if (m_trade_doc) m_trade_doc->RemoveFormView(this);
    m_document = document;
    m_trade_doc = dynamic_cast<CTradeDoc*>(document);
    if (m_document) m_document->AddView(this);
    if (m_trade_doc) m_trade_doc->AddFormView(this);
}

// The closing document is not asked to remove the view here; clearing both pointers keeps a later
// AttachDocument or the destructor from calling into a document that is gone.
void CMyFormView::OnDocumentClosed(CZvDocument*) {
    if (m_trade_doc) m_trade_doc->RemoveFormView(this);
    m_document = nullptr;
    m_trade_doc = nullptr;
}

const CTradeAppSettings* CMyFormView::Settings() const {
    return Ctx().settings;
}

// The fallback stands in for missing settings only; a stored 0 is returned as 0.
int CMyFormView::Setting(int32_t CTradeAppSettings::*field, int fallback) const {
    const CTradeAppSettings* s = Settings();
    return s ? s->*field : fallback;
}

bool CMyFormView::PriceDesc() const {
    return Setting(&CTradeAppSettings::OptionIsinPriceDesc, 0) != 0;
}

// The count in the settings wins, and the global count is asked only when there are no settings.
bool CMyFormView::HasFirm() const {
    const CTradeAppSettings* s = Settings();
    return s ? s->firm_count > 0 : g_nFirmCount > 0;
}

// Cut to four characters, so "ABCDE" gives "ABCD". The order searches and the stored own-code
// choice both use this shortened form.
std::string CMyFormView::Firm() const {
    const CMyFormContext& c = Ctx();
    std::string firm = c.firm ? c.firm() : g_szFirmCode.Get();
    if (firm.size() > 4) firm.resize(4);
    return firm;
}

bool CMyFormView::ClaimShown() const {
    return ClaimListShown(m_mode, Setting(&CTradeAppSettings::OptionEnableClaim, 1) != 0);
}

// Also stored in the document under the window's key, if it has both. The list is not repainted
// and its arrow is not moved; the caller does that, as OnColumnClick shows.
void CMyFormView::SetSortOrder(int32_t order) {
    m_sort = order;
    if (m_trade_doc && !m_key.empty()) m_trade_doc->SetViewSort(m_key, order);
}

// Takes effect when the lists are next made. MakeList drops a layout whose column count does not
// fit the table of the current mode.
void CMyFormView::SetColumns(const CColumnLayout& claim, const CColumnLayout& quotes) {
    m_claim_layout.Copy(claim);
    m_quote_layout.Copy(quotes);
}

bool CMyFormView::event(QEvent* e) {
    if (auto* m = qc::CMessageEvent::From(e)) {
        if (m->Message() == WM_COMMAND) {
            // The command id is the low 16 bits of wParam: 0x00011234 gives 0x1234.
            OnCommand(LogicalCommand(static_cast<int>(m->wParam & 0xFFFF)));
            return true;
        }
        if (m->Message() == WM_INITIALUPDATE) {
            OnInitialUpdate();
            return true;
        }
    }
    // Activation and focus are not consumed; the event still goes on to the base class below.
    if (e->type() == QEvent::WindowActivate && m_created) ActivateView(true, this, nullptr);
    if (e->type() == QEvent::FocusIn && g_pMainFrame) ShowStatus(LoadResString(203));
    return CMenuDockView::event(e);
}

void CMyFormView::OnInitialUpdate() {
    try {
        // Called for its effect: the column tables get registered with the language module before
        // InitView makes lists from them.
        Tables(m_form);
        const CMyFormContext& c = Ctx();
        if (c.instrument)
            m_instrument = c.instrument(m_isin_id);
        else if (c.instruments)
            m_instrument = c.instruments->GetInstrument(m_isin_id);
        // An unknown instrument gets an empty record, because InitView dereferences m_instrument
        // without a test.
        if (!m_instrument)
            m_instrument = ext::ref_ptr<FutSessContentsRecord>(new FutSessContentsRecord(nullptr));
        InitView();
    } catch (...) {
        LogException("CMyFormView::OnInitialUpdate(). Exception");
    }
}

// Needs m_mode to be set, since the mode picks the table. It makes one list and does not delete an
// earlier one, so DestroyChildren has to come before a second call.
void CMyFormView::MakeList(bool quotes) {
    const int mode = m_mode;
    std::vector<ListColumnDef>& table =
        quotes ? Tables(m_form).quotes[mode] : Tables(m_form).claim[mode];
    CColumnLayout& layout = quotes ? m_quote_layout : m_claim_layout;
    const int count = static_cast<int>(table.size()) - 1;
    // A layout that does not match the table counts as fresh: its widths are aligned now, and the
    // size flag set below makes OnUpdateView size the columns again when the first rows arrive, as
    // an empty list has no texts to measure. With 9 table entries, count is 8.
    const bool fresh = layout.count != count;
    if (fresh) {
        // A layout of another mode's table is of no use here.
        layout.SetSize(0);
        layout.SetSize(count);
        layout.applied = 0;
    }
    (quotes ? m_size_quotes : m_size_claim) = fresh;
    qc::CListViewCtrl* list = nullptr;
    if (quotes) {
        m_quotes = new CSortPriceLC(&m_quote_owner, this);
        connect(m_quotes, &CSortPriceLC::columnClicked, this, [this](int c) { OnColumnClick(c); });
        list = m_quotes;
    } else {
        m_claim = new qc::CListViewCtrl(&m_claim_owner, this);
        list = m_claim;
    }
    // This id names the side for commands and is the same for any form, while the object name
    // comes from the form's own numbers.
    const int id = quotes ? IDC_SUPPLY : IDC_CLAIM;
    list->setObjectName(QString::number(quotes ? m_form.quotes : m_form.claim));
    list->setGeometry(0, 0, 10, 10);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->SetShowSelectionAlways(true);
    // The columns have to exist before the order, visibility and widths of the layout can be
    // applied to them.
    list->InsertColumns(table.data(), count);
    list->ResetHeaderItemFlags();
    list->SetColumnOrderAndVisibility(layout);
    list->ApplyColumnLayout(layout,
                            Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0 || fresh);
    // Clicks on a header change the price order, which only the quote list has.
    if (!quotes) list->Header()->setSectionsClickable(false);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
        ShowContextMenu(list, list->viewport()->mapToGlobal(at));
    });
    connect(list, &QAbstractItemView::doubleClicked, this,
            [this, id] { Action(CMyFormContext::Action::double_click, id); });
    // Both are needed: Qt sends keys and focus to the list itself, but mouse events to its
    // viewport.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    list->show();
}

// Expects no children yet. The steps build on one another: mode, lists, strip, buttons, fonts,
// then placing, the first refresh and the timer. If a step throws, the exception is logged and the
// timer is not started.
void CMyFormView::InitView() {
    try {
        const FutSessContentsRecord& inst = *m_instrument;
        // Comes first, because MakeList and ClaimShown both read m_mode.
        m_mode = GetInstrumentMode(inst.signs,
                                   Setting(&CTradeAppSettings::OptionIsinOrderSellBuy, 1) != 0,
                                   Setting(&CTradeAppSettings::OptionIsinUseAltView, 0) != 0);
        const bool firm = HasFirm();
        const bool flat = Setting(&CTradeAppSettings::OptionControlType, 1) == 1;
        MakeList(true);
        if (ClaimShown()) MakeList(false);
        if (Setting(&CTradeAppSettings::OptionEnableRezerv, 1)) {
            // This label also serves as the sign that the strip exists: PlaceChildren tests it
            // instead of the option.
            m_limits = new qc::CQorStatic(QString(13, QLatin1Char(' ')), this);
            m_limits->setObjectName(QString::number(m_form.limits));
            m_limits->setAlignment(Qt::AlignCenter);
            m_grid1 = new qc::CMFVGrid(this);
            m_grid1->setObjectName(QString::number(m_form.grid1));
            m_grid1->SetColumnCount(3);
            m_grid2 = new qc::CMFVGrid(this);
            m_grid2->setObjectName(QString::number(m_form.grid2));
            m_grid2->SetColumnCount(5);
            m_titles_right = -1;
            m_codes = new qc::CQorComboBoxDataBind(this);
            m_codes->setObjectName(QString::number(m_form.codes));
            m_codes->SetSource(Ctx().own_codes);
            m_codes->DropList()->SetVisibleRows(20);
            m_codes->DropList()->SetFixedWidth(300);
            connect(m_codes, &qc::CQorComboBoxDataBind::SelChange, this,
                    [this] { OnOwnCodeChanged(); });
            for (QWidget* w : {static_cast<QWidget*>(m_grid1), static_cast<QWidget*>(m_grid2),
                               static_cast<QWidget*>(m_codes)})
                w->installEventFilter(this);
            // The combo must have its source by now, or there would be no items to search for the
            // stored text.
            RestoreOwnCodeSelection();
        }
        // Without a firm no orders can be sent, so the buttons are not made even when the option
        // is on. The pointers stay null, and PlaceChildren then leaves no room for them.
        if (Setting(&CTradeAppSettings::OptionEnableButton, 1) && firm) {
            const struct {
                QPointer<qc::CQorButton>* button;
                int id, name;
                uint32_t text;
            } buttons[] = {{&m_edit, IDC_EDIT, m_form.edit, m_form.button_texts[0]},
                           {&m_delete, IDC_DELETE, m_form.remove, m_form.button_texts[1]},
                           {&m_add, IDC_ADD, m_form.add, m_form.button_texts[2]}};
            for (const auto& b : buttons) {
                *b.button = new qc::CQorButton(this);
                (*b.button)->setObjectName(QString::number(b.name));
                (*b.button)->setText(Res(b.text));
                // Copied because the lambda outlives the local array that b refers to.
                const int command = b.id;
                connect(*b.button, &QAbstractButton::clicked, this,
                        [this, command] { OnCommand(command); });
                (*b.button)->installEventFilter(this);
            }
            qc::SetDialogGroupStart(m_edit, true);
            if (flat) {
                m_divider = new qc::CDialogDivider(this);
                m_divider->setObjectName(QString::number(m_form.divider));
            }
        }
        // Runs with m_created still 0, so it sets fonts and the text height but places nothing.
        // PlaceChildren below needs that text height, so it can't move above this call.
        ApplyProperties();
        if (flat)
            for (qc::CListViewCtrl* list :
                 {static_cast<qc::CListViewCtrl*>(m_quotes), m_claim.data()})
                if (list) list->setFrameShape(QFrame::StyledPanel);
        m_created = 1;
        PlaceChildren();
        if (m_grid1) m_grid1->setEnabled(Setting(&CTradeAppSettings::EnableWindowSession1, 0) != 0);
        if (m_grid2) m_grid2->setEnabled(Setting(&CTradeAppSettings::EnableWindowSession2, 0) != 0);
        // Qt keeps children added to an already visible parent hidden until they are shown.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->show();
        // Has to follow the loop above, which would otherwise show these again. They stay alive
        // but hidden, so the code that tests the pointers still finds them.
        if (!firm)
            for (QWidget* w : {static_cast<QWidget*>(m_codes), static_cast<QWidget*>(m_grid1),
                               static_cast<QWidget*>(m_grid2)})
                if (w) w->hide();
        std::string code;
        GetIsinForDisplay(inst, code);
        SetCaption(code + "  " + inst.name);
        OnUpdateView();
        // In the two-sided modes the order is not changed by a click, so no arrow is shown there.
        if (!IsTwoSided(m_mode)) SetSortArrow();
        RefreshView();
        const uint32_t period = Settings() ? Settings()->re_ask_period : 250;
        // Never faster than 250 ms: a setting of 100 gives 250, one of 1000 stays 1000.
        m_timer.start(static_cast<int>(std::max<uint32_t>(period, 250)));
    } catch (...) {
        LogException("CMyFormView::InitView(). Exception");
    }
}

// Cleared before the first delete, so a resize or refresh that comes in meanwhile returns early.
// Null entries are harmless to delete, which covers the children that the options left out.
void CMyFormView::DestroyChildren() {
    m_created = 0;
    QWidget* children[] = {m_claim, m_quotes, m_edit,    m_delete, m_add,
                           m_codes, m_limits, m_divider, m_grid1,  m_grid2};
    for (QWidget* child : children) delete child;
}

// For changes that alter which children exist or which mode applies. The widths are stored first,
// because InitView makes the new lists from the stored layouts. Painting is switched on again on
// the failing path too, or the window would stay frozen.
void CMyFormView::ReCreate() {
    try {
        setUpdatesEnabled(false);
        StoreColumnWidths();
        DestroyChildren();
        InitView();
        setUpdatesEnabled(true);
        update();
    } catch (...) {
        setUpdatesEnabled(true);
        LogException("CMyFormView::ReCreate(). Exception");
    }
}

// The own code is restored before the update, because the claim count and the own amounts are
// filtered by it.
void CMyFormView::RefreshView() {
    if (Setting(&CTradeAppSettings::OptionEnableRezerv, 1)) RestoreOwnCodeSelection();
    OnUpdateView();
}

void CMyFormView::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    const QFont* font = HasViewFont() ? &ViewFont() : nullptr;
    const QFontMetrics metrics(font ? *font : this->font());
    // One text line with its leading, for example 14 + 2 = 16. PlaceChildren derives the strip and
    // the button heights from it.
    m_text_height = metrics.height() + metrics.leading();
    bool triads = m_triads;
    for (qc::CListViewCtrl* list : {static_cast<qc::CListViewCtrl*>(m_quotes), m_claim.data()}) {
        if (!list) continue;
        triads = list->ApplyAppearance(Properties(), font);
        AutoSize(list);
    }
    if (font) {
        for (qc::CMFVGrid* grid : {m_grid1.data(), m_grid2.data()})
            if (grid) grid->SetFont(font, true);
        if (m_codes) m_codes->setFont(*font);
        if (m_limits) m_limits->setFont(*font);
        for (qc::CQorButton* b : {m_edit.data(), m_delete.data(), m_add.data()})
            if (b) b->SetFont(*font, true);
    }
    // m_triads is set before the refresh, because the cell texts read it. While the children are
    // still being made, the refresh reaches OnUpdateView and returns there.
    if (triads != m_triads) {
        m_triads = triads;
        RefreshView();
    }
    if (m_created) PlaceChildren();
    update();
}

void CMyFormView::OnDivideOnTriads() {
    try {
        ToggleTriads(m_triads);
        RefreshView();
        if (m_trade_doc) m_trade_doc->UpdateAllFormViews();
    } catch (...) {
        LogException("CMyFormView::OnDivideOnTriads(). Exception");
    }
}

void CMyFormView::AutoSize(qc::CListViewCtrl* list) {
    if (list && Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0)) list->AutoSizeColumns();
}

// Describes the window to MyFormPlaceChildren and applies the rectangles it returns. Which parts
// take room is judged mostly by the children that exist, not by the options, so an option changed
// since they were made has no effect until ReCreate.
void CMyFormView::PlaceChildren() {
    if (!m_created) return;
    try {
        LayoutInput in;
        in.width = width();
        in.height = height();
        in.text_height = m_text_height;
        in.firm = HasFirm();
        in.strip = m_limits != nullptr;
        in.buttons = m_edit != nullptr;
        in.flat = Setting(&CTradeAppSettings::OptionControlType, 1) == 1;
        in.claim_shown = m_claim != nullptr;
        in.two_sided = IsTwoSided(m_mode);
        in.buy_right = Setting(&CTradeAppSettings::OptionOrderBuyRight, 1) != 0;
        in.limits_shown = m_limits != nullptr && PriceLimitShown();
        in.strip_follows_limits = m_form.strip_follows_limits;
        const LayoutRects r = MyFormPlaceChildren(in);
        const auto place = [](QWidget* w, const Rect& rect) {
            // In a very small window a computed width or height can drop below zero; it is taken
            // as 0.
            if (w) w->setGeometry(rect.x, rect.y, std::max(rect.w, 0), std::max(rect.h, 0));
        };
        setUpdatesEnabled(false);
        if (r.has_strip) {
            SetStripRowHeight(r.strip_row_height);
            // The combo's field: one text line high (its list drops below).
            Rect combo = r.combo;
            // With a text height of 16 the field is 21 high.
            combo.h = std::max(in.text_height + 5, 1);
            if (in.firm) place(m_codes, combo);
            place(m_limits, r.label);
            place(m_grid1, r.grid470);
            place(m_grid2, r.grid482);
        }
        place(m_claim, r.claim);
        place(m_quotes, r.quotes);
        place(m_divider, r.divider);
        place(m_edit, r.edit481);
        place(m_delete, r.delete478);
        place(m_add, r.add480);
        // Keeps the button row visible: with a text height of 16 the least height is 16 * 3 / 2 +
        // 2 + 2 = 28, and without buttons just 2.
        setMinimumSize(30, (in.buttons ? in.text_height * 3 / 2 + 2 : 0) + 2);
        setUpdatesEnabled(true);
        AutoSize(m_claim);
        AutoSize(m_quotes);
    } catch (...) {
        setUpdatesEnabled(true);
        LogException("CMyFormView::MyFormPlaceChildren(). Exception");
    }
}

void CMyFormView::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    PlaceChildren();
}

// --- refresh and texts ----------------------------------------------------

namespace {

// Takes only counts and flags from the book, so the map stays usable after the reader is gone. A
// QuoteRef it gives, however, fits only the book state it was made from.
RowMap MapOf(const AggrBook& book, int mode, int limit, int sort, bool price_desc, int8_t pd) {
    RowMap m;
    m.nb = static_cast<int>(BuyLevels(book).size());
    m.ns = static_cast<int>(SellLevels(book).size());
    m.limit = limit;
    m.two_sided = IsTwoSided(mode);
    m.ascending = IsAscending(sort, price_desc);
    m.pd = pd != 0;
    return m;
}

// The reference must be valid and come from a map of this same book; the level is not checked
// against the list's size here. The result points into the book, so the reader has to stay alive
// while it is used.
const AggrLevel& LevelOf(const AggrBook& book, const QuoteRef& q) {
    return q.offer ? SellLevels(book)[static_cast<size_t>(q.level)]
                   : BuyLevels(book)[static_cast<size_t>(q.level)];
}

}  // namespace

// The periodic refresh, also called after changes of code, order or appearance. It does nothing
// until InitView has set m_created. Item counts are touched only when they differ from the cached
// ones.
void CMyFormView::OnUpdateView() {
    if (!m_created || !m_quotes) return;
    const uint32_t now = plat::TickCount32();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFB to 5 is 10
    // ms. With the default of 5000, an elapsed time of 5000 is still recent and 5001 is not.
    const bool recent =
        static_cast<int64_t>(Setting(&CTradeAppSettings::InstWndAutosizeTimeout, 5000)) >=
        static_cast<int64_t>(now - m_autosize_clock);
    if (!recent) m_autosize_clock = now;
    RowMap m;
    // Only the map leaves this block. The reader is released before the lists are changed, as they
    // may ask for texts, and QuoteText takes a reader of its own.
    if (m_trade_doc) {
        if (auto reader = m_trade_doc->GetAggrReader())
            m = MapOf(reader->GetBook(m_isin_id), m_mode,
                      Settings() ? Settings()->isin_limit_orders_number : 50, m_sort, PriceDesc(),
                      m_instrument ? m_instrument->price_dir : 0);
    }
    const int quotes = m.QuoteRows();
    // In a two-sided mode the second list shows the sell levels of the book, otherwise the own
    // orders, of which there are none without a firm. The 64-bit count is capped to fit an int.
    const int claims =
        IsTwoSided(m_mode)
            ? m.OfferRows()
            : (HasFirm() ? static_cast<int>(std::min<int64_t>(ClaimCount(), INT32_MAX)) : 0);
    const bool align = Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0;
    if (quotes != m_quote_rows) {
        m_quote_rows = quotes;
        m_quotes->SetItemCount(quotes);
        // Sized only on a change of the row count: either alignment is on and the last sizing
        // window has run out, or the layout was fresh and the first rows have now come. The flag
        // stays set while the list is empty.
        if ((!recent && align) || (m_size_quotes && quotes > 0)) m_quotes->AutoSizeColumns(false);
        if (quotes > 0) m_size_quotes = false;
    }
    if (m_claim && claims != m_claim_rows) {
        m_claim_rows = claims;
        m_claim->SetItemCount(claims);
        if ((!recent && align) || (m_size_claim && claims > 0)) m_claim->AutoSizeColumns(false);
        if (claims > 0) m_size_claim = false;
    }
    // Prices and volumes change without a change in the row count, so the visible quotes are
    // repainted on each refresh.
    m_quotes->viewport()->update();
    // The own orders change seldom: only their changed lines are painted.
    if (m_claim) m_claim->UpdateChangedRows();
    UpdateReserveLine();
    ShowPriceLimits();
}

// Sign bit 0x100 selects the multileg store. Firm and code are fetched before WithIndexes, so they
// are not read under the store's lock. Without a store the count is 0.
int64_t CMyFormView::ClaimCount() const {
    const bool multileg = m_instrument && (m_instrument->signs & 0x100);
    const std::string firm = Firm(), code = OwnCodeFilter();
    return WithIndexes(Ctx(), multileg, [&](const ownorders::order_indexes& idx) {
        return GetClaimCount(idx, firm, m_isin_id, code);
    });
}

// Uses the same store choice and filter as ClaimCount, so the own amounts beside the quotes agree
// with the orders in the list.
int64_t CMyFormView::OwnAmountAtPrice(double price) const {
    if (!HasFirm()) return 0;
    const bool multileg = m_instrument && (m_instrument->signs & 0x100);
    const std::string firm = Firm(), code = OwnCodeFilter();
    return WithIndexes(Ctx(), multileg, [&](const ownorders::order_indexes& idx) {
        return GetOwnAmountAtPrice(idx, firm, m_isin_id, code, price);
    });
}

// The combo's text is turned into a filter by the same function the own orders view has. Without
// the strip there is no combo, and the filter is empty.
std::string CMyFormView::OwnCodeFilter() const {
    return m_codes ? COwnOrdersViewBase::GetClientFilterText(m_codes->GetSelectedText())
                   : std::string();
}

namespace {

// What the texts of the window's instrument need; the near leg is looked
// up only for the kinds that use it.
CellContext CellsOf(const ext::ref_ptr<FutSessContentsRecord>& instrument, bool triads, int kind,
                    const CTradeAppSettings* settings, uint32_t sell_mark,
                    std::function<double(double)> money) {
    // Holds a raw pointer to the instrument, so the result must not outlive the caller's
    // reference. Fields that the asked kind does not need keep their defaults, which spares most
    // cells the lookups below.
    CellContext c;
    c.instrument = instrument.get();
    c.triads = triads;
    c.money_digits = settings ? settings->nProfitDigit : 3;
    if (kind == 3) c.sell_word = LoadResString(sell_mark);
    if (kind == 4) c.contract_value = std::move(money);
    const bool needs_base = kind == 23 || (kind >= 24 && kind <= 26) || (kind >= 31 && kind <= 33);
    // Sign bit 0x1000 is required as well: for an instrument without it these kinds keep the
    // default base price, money and days.
    if (needs_base && instrument && (instrument->signs & 0x1000)) {
        if (const auto near = instrument->GetInstrumentRd()) {
            c.base_price = GetBasePrice(*instrument, *near);
            c.base_money = GetBaseMoney(*instrument, *near);
        }
        c.days = instrument->GetRbRdExpirationDays();
        // A failure to get the session date leaves the default number of days in the year, and the
        // rest of the cell is still computed.
        try {
            int64_t date = 0;
            GetCurrentSessionDate(date);
            const time_t t = static_cast<time_t>(date);
            std::tm local{};
            // tm_year counts from 1900, so 124 stands for 2024, a year of 366 days.
            if (localtime_r(&t, &local)) c.year_days = DaysInYear(local.tm_year + 1900);
        } catch (...) {
        }
    }
    return c;
}

}  // namespace

std::string CMyFormView::QuoteText(int row, int column) const {
    try {
        // The kinds come from the common table of the mode, even when the form brings its own
        // columns for the headings. Such a table therefore has to keep the same columns in the
        // same order.
        const auto columns = QuoteColumns(m_mode);
        if (!m_trade_doc || !m_instrument || column < 0 ||
            column >= static_cast<int>(columns.size()))
            return {};
        const int kind = columns[static_cast<size_t>(column)].kind;
        const CellContext c = CellsOf(m_instrument, m_triads, kind, Settings(), m_form.sell_mark,
                                      [this](double price) { return MoneyOfPrice(price); });
        // Must live until the text is made, since level refers into the book it guards.
        auto reader = m_trade_doc->GetAggrReader();
        if (!reader) return {};
        const AggrBook& book = reader->GetBook(m_isin_id);
        const RowMap m = MapOf(book, m_mode, Settings() ? Settings()->isin_limit_orders_number : 50,
                               m_sort, PriceDesc(), m_instrument->price_dir);
        const QuoteRef q = m.QuoteAt(row);
        // The book may have shrunk since the row count was cached; a row past its end gives an
        // empty cell.
        if (!q.valid) return {};
        const AggrLevel& level = LevelOf(book, q);
        return QuoteCellText(
            kind, level.price, level.volume, q.offer,
            [this](double price) { return OwnAtPrice(price); }, c);
    } catch (...) {
        LogException("CMyFormView::OnLvnGetdispinfoSupplyListView(). Exception");
        return {};
    }
}

std::string CMyFormView::ClaimText(int row, int column) const {
    try {
        const auto columns = ClaimColumns(m_mode);
        if (!m_instrument || column < 0 || column >= static_cast<int>(columns.size())) return {};
        const int kind = columns[static_cast<size_t>(column)].kind;
        const CellContext c = CellsOf(m_instrument, m_triads, kind, Settings(), m_form.sell_mark,
                                      [this](double price) { return MoneyOfPrice(price); });
        // Here the list holds the sell side of the book, so its rows are mapped by OfferAt and
        // worded as quotes; the own-order branch below is for the other modes.
        if (IsTwoSided(m_mode)) {
            if (!m_trade_doc) return {};
            auto reader = m_trade_doc->GetAggrReader();
            if (!reader) return {};
            const AggrBook& book = reader->GetBook(m_isin_id);
            const RowMap m =
                MapOf(book, m_mode, Settings() ? Settings()->isin_limit_orders_number : 50, m_sort,
                      PriceDesc(), m_instrument->price_dir);
            const QuoteRef q = m.OfferAt(row);
            if (!q.valid) return {};
            const AggrLevel& level = LevelOf(book, q);
            return QuoteCellText(
                kind, level.price, level.volume, true,
                [this](double price) { return OwnAtPrice(price); }, c);
        }
        if (!HasFirm()) return {};
        const bool multileg = (m_instrument->signs & 0x100) != 0;
        const bool reversed = ClaimListReversed(multileg, m_instrument->price_dir, PriceDesc());
        const std::string firm = Firm(), code = OwnCodeFilter();
        const ClaimRow line =
            WithIndexes(Ctx(), multileg, [&](const ownorders::order_indexes& idx) {
                // Count and row are read under one lock, so they belong to the same state. When
                // reversed, the rows run from the end: with 5 orders, row 0 takes index 4 and row
                // 4 takes index 0.
                const int64_t n = GetClaimCount(idx, firm, m_isin_id, code);
                if (row < 0 || row >= n) return ClaimRow{};
                return GetClaimRow(idx, firm, m_isin_id, code, reversed ? n - 1 - row : row);
            });
        // Both empty code and zero amount mark the default line, returned for a row out of range
        // or when there is no store.
        if (line.code.empty() && line.amount == 0) return {};
        return ClaimCellText(kind, line, c);
    } catch (...) {
        LogException("CMyFormView::OnLvnGetdispinfoClaimListView(). Exception");
        return {};
    }
}

double CMyFormView::MoneyOfPrice(double price) const {
    return CalcContractValue(m_instrument, price);
}

// --- price order ----------------------------------------------------------

void CMyFormView::OnColumnClick(int column) {
    // Only the price column changes the order, and only where buys and sells share one list.
    if (IsTwoSided(m_mode) || !m_quotes || !m_instrument) return;
    const auto columns = QuoteColumns(m_mode);
    const int price = GetPriceColumn(m_mode, m_instrument->signs);
    // Columns are matched by kind, not by index, so another column of the same kind as the price
    // column would react too.
    if (column < 0 || column >= static_cast<int>(columns.size()) || price < 0 ||
        columns[static_cast<size_t>(column)].kind != columns[static_cast<size_t>(price)].kind)
        return;
    // Stored before the arrow and the repaint, which both depend on the new order.
    SetSortOrder(NextSortOrder(m_sort, PriceDesc()));
    m_quotes->SetSortArrow(column, m_sort);
    AutoSize(m_quotes);
    m_quotes->viewport()->update();
}

void CMyFormView::SetSortArrow() {
    if (m_quotes && m_instrument)
        m_quotes->SetSortArrow(GetPriceColumn(m_mode, m_instrument->signs), m_sort);
}

// Copies the state of the live lists into the layouts and hands them to the document. A list that
// does not exist leaves its layout as it was, so the widths of a switched-off claim list are kept.
void CMyFormView::StoreColumnWidths() {
    const auto store = [](qc::CListViewCtrl* list, CColumnLayout& layout) {
        if (!list) return;
        const int count = list->GetColumnCount();
        layout.SetSize(count);
        list->GetColumnState(layout, count);
        for (int i = 0; i < count; ++i) {
            // Qt reports a width of 0 for a hidden column; storing that would lose the width it
            // should have when shown again.
            const bool shown = list->Header()->IsColumnShown(i);
            layout.items[i].width =
                shown ? list->columnWidth(i) : list->Header()->RememberedWidth(i);
        }
    };
    store(m_claim, m_claim_layout);
    store(m_quotes, m_quote_layout);
    // Without a quote list the window was never filled, and its layouts must not replace the
    // stored ones.
    if (m_trade_doc && !m_key.empty() && m_quotes)
        m_trade_doc->SetViewColumns(m_key, m_claim_layout, m_quote_layout);
}

// --- own codes ------------------------------------------------------------

void CMyFormView::RestoreOwnCodeSelection() {
    if (!m_codes) return;
    CComboSelections* selections = Ctx().selections;
    const std::string text = selections ? selections->GetSelection(m_key, Firm()) : std::string();
    // Selecting by code would otherwise raise SelChange, and OnOwnCodeChanged would store the
    // choice again and refresh the window.
    const QSignalBlocker quiet(m_codes);
    // Nothing stored, or a stored code that is no longer in the list, falls back to the first
    // item.
    if (text.empty() || m_codes->FindAndSelect(-1, text.c_str()) < 0) m_codes->SelectSourceItem(0);
}

// Saves under the same window key and firm that RestoreOwnCodeSelection looks up, then refreshes
// at once, since the filter changes the claim rows.
void CMyFormView::OnOwnCodeChanged() {
    if (!m_codes) return;
    if (CComboSelections* selections = Ctx().selections)
        selections->SetSelection(m_key, Firm(), m_codes->GetSelectedText());
    OnUpdateView();
}

// --- selection and focus --------------------------------------------------

qc::CListViewCtrl* CMyFormView::FocusedList() const {
    // The claim list is returned only if it exists and holds the mark. The result is null when no
    // list has been made, so callers have to test it.
    if (m_claim && m_focus_mark == IDC_CLAIM) return m_claim;
    return m_quotes;
}

bool CMyFormView::HasSelection(qc::CListViewCtrl* list) {
    return list && list->selectionModel() && list->selectionModel()->hasSelection();
}

// Rows out of range are ignored, so callers may pass a row computed from an earlier state. Making
// the row current as well as selected lets the keyboard go on from it.
void CMyFormView::Select(qc::CListViewCtrl* list, int row) {
    if (!list || row < 0 || row >= list->GetItemCount()) return;
    const QModelIndex index = list->model()->index(row, 0);
    list->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

// Keeps the user's selection unless forced.
void CMyFormView::SelectFirstClaimRow(bool force) {
    try {
        if (!m_claim || m_claim->GetItemCount() == 0) return;
        if (!force && HasSelection(m_claim)) return;
        Select(m_claim, 0);
    } catch (...) {
    }
}

// An existing selection is kept only when neither force nor a side is given.
void CMyFormView::SelectBestQuote(bool force, int side) {
    try {
        if (!m_quotes || !(force || side != 0 || !HasSelection(m_quotes))) return;
        // Brings the list's row count up to date first; otherwise Select could refuse a row that
        // the book already has.
        OnUpdateView();
        if (IsTwoSided(m_mode)) {
            // The two-sided lists show one side each: side 2, the sells, is in the claim list, and
            // any other value takes the quotes. The best price is taken to be row 0 there.
            qc::CListViewCtrl* list =
                side == 2 ? m_claim.data() : static_cast<qc::CListViewCtrl*>(m_quotes);
            if (list && list->GetItemCount() > 0) Select(list, 0);
            return;
        }
        if (!m_trade_doc || !m_instrument) return;
        int row = -1;
        {
            // Released at the end of this block, before the selection changes, since that can make
            // the list ask QuoteText for texts with a reader of its own. Only the row number is
            // carried out.
            auto reader = m_trade_doc->GetAggrReader();
            if (!reader) return;
            const AggrBook& book = reader->GetBook(m_isin_id);
            const RowMap m =
                MapOf(book, m_mode, Settings() ? Settings()->isin_limit_orders_number : 50, m_sort,
                      PriceDesc(), m_instrument->price_dir);
            row = SelectBestQuoteRow(m, PriceDesc(),
                                     [&book](const QuoteRef& q) { return LevelOf(book, q).price; });
        }
        if (row < 0) return;
        m_quotes->clearSelection();
        Select(m_quotes, row);
    } catch (...) {
    }
}
