/*
 * Supplies the common part of the dockable deal lists: an instrument combo on top, an optional
 * second combo below it, and a list that asks its owner for text cell by cell. A derived view
 * creates these children once, on the initial update message, then counts its deals and passes the
 * number on as the row count. Painting afterwards goes through CellText, which fetches one record
 * by row and formats one field. Settings, stores and hooks come from one shared context, with
 * fallback values while no settings object is set. The frame classes at the end work out a
 * starting rectangle.
 */
#include <QApplication>
#include "base/terminal_names.h"
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/deal_record.h"
#include "controls/core/qor_properties.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "base/selections/combo_selections.h"
#include "gui/combo_fillers.h"
#include "gui/deal_views.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"

namespace qc = QorControls;

namespace {

constexpr uint32_t kWmInitialUpdate = 0x0364;

}  // namespace

// Takes the moment as seconds since the epoch and prints it in local time, so 3661 gives 01:01:01
// in a UTC zone. A moment that localtime_r cannot convert gives an empty string.
std::string DealTimeText(int64_t moment) {
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    char text[32];
    // strftime returns the number of characters written, which becomes the length of the string.
    return std::string(text, std::strftime(text, sizeof text, "%H:%M:%S", &tm));
}

// The context is built on the first call and returned by reference, so a hook or store set in it
// is seen by the next caller.
CDealViewsContext& DealViewsContext() {
    static CDealViewsContext context;
    return context;
}

// The saved text is looked up by view key and firm code. An empty text, or one that the combo no
// longer holds, falls back to the first source item.
void RestoreClientChoice(qc::CQorComboBoxDataBind* combo, const char* key) {
    if (!combo) return;
    CComboSelections* selections = DealViewsContext().selections;
    const std::string text = selections ? selections->GetSelection(key, g_szFirmCode.Get()) : "";
    // The own views save the selection in their SelChange handlers. With signals on, the fallback
    // to the first item would overwrite the saved choice.
    const QSignalBlocker quiet(combo);
    if (text.empty() || combo->FindAndSelect(-1, text.c_str()) < 0) combo->SelectSourceItem(0);
}

CDealsViewBase::CDealsViewBase(const Ids& ids, CColumnLayout& layout, QWidget* parent)
    : CMenuDockView(parent), m_ids(ids), m_layout(layout) {
    setFocusPolicy(Qt::StrongFocus);
}

CDealsViewBase::~CDealsViewBase() = default;

// The option is named by a pointer to member, so callers need no null test of their own. The
// fallback applies only while there is no settings object; a stored 0 is returned as 0.
int CDealsViewBase::Setting(int32_t CTradeAppSettings::* field, int fallback) const {
    const CTradeAppSettings* settings = DealViewsContext().settings;
    return settings != nullptr ? settings->*field : fallback;
}

std::string CDealsViewBase::Firm() const {
    return g_szFirmCode.Get();
}

// The hook, when set, wins over the global count.
int CDealsViewBase::FirmCount() const {
    const CDealViewsContext& context = DealViewsContext();
    return context.firm_count ? context.firm_count() : g_nFirmCount;
}

void CDealsViewBase::ShowStatus(const QString& text) const {
    const CDealViewsContext& context = DealViewsContext();
    if (context.show_status) {
        context.show_status(text);
    } else if (QMainWindow* frame = g_pMainFrame; frame && frame->statusBar()) {
        frame->statusBar()->showMessage(text);
    }
}

QComboBox* CDealsViewBase::IsinCombo() const {
    return m_isin;
}

// Must run before the views touch m_list. event() takes a non-null m_list as the sign that the
// view is set up, and the combo is made before the list, so ApplyProperties can use m_isin once it
// has found a list.
void CDealsViewBase::CreateChildren(ListColumnDef* table, int count) {
    m_count = count;
    m_isin = new qc::CQorComboBox(this);
    m_isin->setObjectName(QString::number(IDC_ISIN));
    m_isin->setMaxVisibleItems(25);
    m_list = new qc::CListViewCtrl(static_cast<qc::IListOwnerData*>(this), this);
    m_list->setObjectName(QString::number(IDC_LIST));
    // No row is ever drawn focused or selected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->InsertColumns(table, count);
    m_list->ResetHeaderItemFlags();
    // The layout is brought to the table's column count before the list reads order and visibility
    // from it.
    m_layout.SetSize(count);
    m_list->SetColumnOrderAndVisibility(m_layout);
    qc::CListViewCtrl::EnableHeaderToolTips(Setting(&CTradeAppSettings::OptionToolTip, 1) != 0);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates. Each action carries its command id as data; a
    // menu closed without a choice returns null and runs nothing.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        FillContextMenu(menu);
        if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at)))
            OnCommand(chosen->data().toInt());
    });
    // Focus events go to the list itself and mouse events to its viewport, so eventFilter has to
    // watch both.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
}

// A filler supplied by the form replaces the standard one. It is not given the flags, so it has to
// pick the instruments by itself.
void CDealsViewBase::FillInstruments(uint32_t flags, int32_t selected) {
    if (!m_isin) return;
    const CDealViewsContext& context = DealViewsContext();
    if (context.form && context.form->fill_isin)
        context.form->fill_isin(m_isin, selected);
    else
        ::FillIsinCombo(m_isin, context.instruments.get(), flags, selected);
}

// The count is kept even before the list exists, and a negative one becomes 0. It is stored first
// because the views check requested rows against m_row_count when the list asks for cells.
void CDealsViewBase::SetRowCount(int count) {
    m_row_count = std::max(count, 0);
    if (!m_list) return;
    m_list->SetItemCount(m_row_count);
    if (Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0)
        m_list->AutoSizeColumns(Setting(&CTradeAppSettings::DealsQuickAutoSize, 1) != 0, -1);
    m_list->Refresh();
    m_list->viewport()->update();
}

// An option of 0 switches the limit off. Otherwise a limit of 0 or less is replaced by the
// fallback and a large one is cut to 100000. With 2500 deals and a fallback of 500, a limit of 0
// gives 500 rows, while a limit of 250000 gives 2500.
size_t CDealsViewBase::Limited(size_t count, int32_t CTradeAppSettings::* option,
                               int32_t CTradeAppSettings::* limit, int32_t fallback) const {
    if (Setting(option, 1) == 0) return count;
    int32_t most = Setting(limit, fallback);
    most = most <= 0 ? fallback : std::min(most, 100000);
    return std::min(count, static_cast<size_t>(most));
}

void CDealsViewBase::SetLimitedRowCount(size_t count, bool own) {
    const size_t rows =
        own ? Limited(count, &CTradeAppSettings::OptionLimitOwnDealCount,
                      &CTradeAppSettings::LimitOwnDealCount, 500)
            : Limited(count, &CTradeAppSettings::OptionLimitDealCount,
                      &CTradeAppSettings::LimitDealCount, 100);
    // This bound matters when the limit option is off; with a limit, rows is at most 100000 and
    // fits an int.
    SetRowCount(static_cast<int>(std::min<size_t>(rows, INT32_MAX)));
}

int CDealsViewBase::ItemCount() const {
    return m_row_count;
}

std::string CDealsViewBase::CellText(int row, int column) const {
    try {
        if (column < 0 || column >= m_count) return {};
        // The reference keeps the record alive while its text is being built.
        const ext::ref_ptr<DealRecord> held = DealAt(row);
        if (!held) return {};
        const DealRecord& deal = *held;
        const CDealViewsContext& context = DealViewsContext();
        char text[64];
        // ColumnOf turns the list's column into a field number, so the cases below number fields
        // and not screen positions.
        switch (ColumnOf(column)) {
            case 0:
                if (context.form && context.form->name) return context.form->name(deal.isin_id);
                return context.instruments ? context.instruments->GetInstrumentName(deal.isin_id)
                                           : std::string();
            case 1: {
                // The form's price text takes the place of PriceText, and the triads are applied
                // to either of them.
                std::string price = context.form && context.form->price ? context.form->price(deal)
                                                                        : PriceText(deal);
                if (m_triads) DivideOnTriads(price);
                return price;
            }
            case 2:
                std::snprintf(text, sizeof text, "%d", deal.amount);
                return text;
            // A client code is shown only on the side that belongs to the current firm. When both
            // sides are the firm's own, both cells are filled.
            case 3:
                return deal.seller_firm == Firm() ? deal.seller_client : std::string();
            case 4:
                return deal.buyer_firm == Firm() ? deal.buyer_client : std::string();
            case 5:
                return DealTimeText(deal.moment);
            case 6: {
                // The format must suit a single double. Without settings, 1.5 is printed as 1.500.
                const CTradeAppSettings* settings = context.settings;
                const std::string format = settings ? settings->profit_format : "%.3f";
                const double value = context.form && context.form->value
                                         ? context.form->value(deal)
                                         : CalcContractValueById(deal.isin_id, deal.price);
                std::snprintf(text, sizeof text, format.c_str(), value);
                return text;
            }
            case 7:
                return deal.kind;
            default:
                return {};
        }
    } catch (const std::exception&) {
        // A cell is painted often: the protocol gets the line, no box opens.
        ProtocolMessageBox(std::string(ClassName()) + "::OnLvnGetdispinfoListView(). Exception");
        return {};
    }
}

// Grid commands are tried first; when OnGridCommand returns true, the ids of this view are not
// looked at.
void CDealsViewBase::OnCommand(int id) {
    if (!m_list || OnGridCommand(id, m_ids.first_grid, *m_list)) return;
    if (id == m_ids.columns) {
        ChooseColumns(*m_list, m_layout);
        if (Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0)
            m_list->AutoSizeColumns(Setting(&CTradeAppSettings::DealsQuickAutoSize, 1) != 0, -1);
    } else if (id == m_ids.triads) {
        OnDivideOnTriads();
    } else if (id == m_ids.options) {
        if (DealViewsContext().show_options) DealViewsContext().show_options(m_ids.options_group);
    }
}

// ToggleTriads gets m_triads to change in place, and CellText reads that flag, so Recount comes
// after it.
void CDealsViewBase::OnDivideOnTriads() {
    try {
        ToggleTriads(m_triads);
        Recount();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, (std::string(ClassName()) + "::OnDivideOnTriads(). Exception").c_str(),
                           MB_OK);
    }
}

// The four grid items use consecutive ids from first_grid, the same base that OnCommand hands to
// OnGridCommand; keep them in this order when ids change. The check marks are worked out afresh
// each time the menu is filled.
void CDealsViewBase::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(m_ids.menu));
    menu.setTitle(QString::fromStdString(LoadResMenuText(m_ids.menu, 0)));
    // Before the list exists the style counts as 0, so the grid items appear unchecked.
    const int style = m_list ? m_list->GetGridStyle() : 0;
    const int g = m_ids.first_grid;
    const struct {
        int id;
        int bit;  // -1: the triads; 0: no check mark
    } items[] = {{g, qc::PROP_GRID_HORZ},      {g + 1, qc::PROP_GRID_VERT},
                 {g + 2, qc::PROP_ZEBRA_ROWS}, {g + 3, qc::PROP_ZEBRA_COLUMNS},
                 {m_ids.columns, 0},           {m_ids.triads, -1},
                 {0, 0},                       {m_ids.options, 0}};
    for (const auto& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(
            QString::fromStdString(LoadResMenuText(m_ids.menu, static_cast<uint32_t>(item.id))));
        action->setData(item.id);
        if (item.bit != 0) {
            action->setCheckable(true);
            action->setChecked(item.bit < 0 ? m_triads : (style & item.bit) != 0);
        }
    }
    SetMenuStripIcons(menu, screen(), {m_ids.options});
}

// An id of -1 stands for no single instrument, so there is no contract to show.
void CDealsViewBase::ViewInfContract() {
    if (m_isin_id != -1 && DealViewsContext().show_contract)
        DealViewsContext().show_contract(m_isin_id);
}

// ApplyAppearance returns the triads flag of the properties, and Recount runs only when it differs
// from the current one. The children are placed again at the end because a new font can change the
// combo's height.
void CDealsViewBase::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (!m_list) return;
    const QFont* font = HasViewFont() ? &ViewFont() : nullptr;
    const bool triads = m_list->ApplyAppearance(Properties(), font);
    if (font) m_isin->setFont(*font);
    if (triads != m_triads) {
        m_triads = triads;
        Recount();
    }
    PlaceChildren();
}

// Both combos get the height of the first one's size hint, and the list takes the rest. With a
// hint of 24 and a view 300 high, the list starts at 27 and is 273 high; with a second combo
// placed at 25, it starts at 52 and is 248 high. Updates are off meanwhile, so the steps in
// between are not painted.
void CDealsViewBase::PlaceChildren() {
    if (!m_list || !m_isin) return;
    setUpdatesEnabled(false);
    const int h = m_isin->sizeHint().height();
    m_isin->setGeometry(0, 0, width(), h);
    int top = h;
    if (QWidget* second = SecondCombo()) {
        second->setGeometry(0, h + 1, width(), h);
        top = 2 * h + 1;
    }
    m_list->setGeometry(0, top + 3, width(), std::max(height() - top - 3, 0));
    // The columns are sized after the list has its new width.
    if (Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0)
        m_list->AutoSizeColumns(Setting(&CTradeAppSettings::DealsQuickAutoSize, 1) != 0, -1);
    setUpdatesEnabled(true);
    update();
}

// Items are matched by their data when the form fills the combo, otherwise by the full or the
// short instrument name. An id that is not found selects the first item.
void CDealsViewBase::SelectIsinItem(int32_t isin_id) {
    if (!m_isin) return;
    int found = 0;
    const CDealViewsContext& context = DealViewsContext();
    const auto& instruments = context.instruments;
    if (context.form && context.form->fill_isin) {
        // The variant's combo carries the instrument ids.
        found = isin_id == -1 ? 0 : std::max(m_isin->findData(isin_id), 0);
    } else if (isin_id != -1 && instruments) {
        const auto instrument = instruments->GetInstrument(isin_id);
        for (int i = 0; i < m_isin->count(); ++i) {
            const std::string text = m_isin->itemText(i).toStdString();
            if (instrument->isin_id != 0 &&
                (text == instrument->isin || text == instrument->short_isin)) {
                found = i;
                break;
            }
        }
    }
    // An index set from code does not emit QComboBox::activated, the signal the views listen to,
    // so this does not start their change handlers. An empty combo gets -1.
    m_isin->setCurrentIndex(m_isin->count() > 0 ? found : -1);
}

// Called from the views' destructors, so that the widths set by the user reach the layout. The
// loop stops at the smaller of the two column counts.
void CDealsViewBase::StoreColumnWidths() {
    if (!m_list) return;
    m_layout.SetSize(m_count);
    for (int i = 0; i < m_count && i < m_list->GetColumnCount(); ++i)
        m_layout.items[i].width = m_list->columnWidth(i);
}

void CDealsViewBase::GetInitialRect(Docking::Rect& rect) const {
    // The right quarter of the working area, a quarter high.
    const QRect working = Docking::FrameWorkingArea(g_pMainFrame, Docking::WorkingArea::FreeClient);
    const int quarter_w = working.width() / 4, quarter_h = working.height() / 4;
    // QRect::right() would give one less, because it names the last pixel inside.
    const int right = working.left() + working.width();
    const int left = std::max(0, right - quarter_w);
    // In a working area of 1600 by 800 at the origin, quarter 1 gives left 1200, top 200, right
    // 1600 and bottom 400.
    const int top = working.top() + m_ids.initial_quarter * quarter_h;
    rect = {left, top, right, top + quarter_h};
}

// Limits the width to what the visible columns need and leaves the height alone. Columns of 100,
// 60 and 40 with a 16 pixel scroll bar and no border give 220. With no columns, or with hidden
// ones only, the limit comes back unchanged.
QSize CDealsViewBase::MaxTrackSize(const QSize& limit) const {
    if (!m_list || m_list->GetColumnCount() == 0) return limit;
    int width = 0;
    for (int i = 0; i < m_list->GetColumnCount(); ++i)
        if (!m_list->isColumnHidden(i)) width += m_list->columnWidth(i);
    if (width == 0) return limit;
    if (BorderInTrackSize() && (m_list->GetGridStyle() & 0x800000)) width += 1;
    if (m_list->GetCountPerPage() < m_row_count)
        width += m_list->verticalScrollBar()->sizeHint().width();
    return QSize(std::min(width + 4, limit.width()), limit.height());
}

// A repeated initial update is swallowed without building the children twice. The update query
// answers with the result of OnUpdateQuery.
bool CDealsViewBase::event(QEvent* e) {
    if (auto* message = qc::CMessageEvent::From(e)) {
        if (message->Message() == kWmInitialUpdate) {
            if (!m_list) OnInitialUpdate();
            return true;
        }
        if (message->Message() == 0x0A01) {
            message->result = OnUpdateQuery();
            return true;
        }
        // The low 32 bits of wParam are read as a signed id, so -1 survives the trip. When
        // OnCurrentIsin returns false, the message goes on to the base class.
        if (message->Message() == kWmCurrentIsinChanged &&
            OnCurrentIsin(static_cast<int32_t>(static_cast<uint32_t>(message->wParam)))) {
            message->result = 0;
            return true;
        }
    }
    return CMenuDockView::event(e);
}

void CDealsViewBase::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    PlaceChildren();
}

void CDealsViewBase::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    ShowStatus(QString::fromStdString(LoadResString(static_cast<uint32_t>(m_ids.status))));
}

// Focus is only noted and passed on, so the list still reacts to it. A double click of the right
// button is consumed here after the contract is shown.
bool CDealsViewBase::eventFilter(QObject* watched, QEvent* e) {
    if (m_list && watched == m_list && e->type() == QEvent::FocusIn)
        ShowStatus(QString::fromStdString(LoadResString(static_cast<uint32_t>(m_ids.status))));
    if (m_list && watched == m_list->viewport() && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        ViewInfContract();
        return true;
    }
    return CMenuDockView::eventFilter(watched, e);
}

// --- CMDIDealChildWnd ---------------------------------------------------------

CDealsChildWnd::CDealsChildWnd(const char* window_class, int quarters, QWidget* parent)
    : CNoMaxMDIChildWnd(parent), m_quarters(quarters) {
    setObjectName(window_class);
}

// Works out a window 310 wide near the right edge and a quarter of the screen high, before the
// base class sees it. On a 1920 by 1040 screen, quarter 1 gives left 1606, top 260, right 1916 and
// bottom 520.
bool CDealsChildWnd::PreCreateWindow(WinRect& rect, uint32_t& style) {
    QScreen* primary = QApplication::primaryScreen();
    const QSize screen = primary != nullptr ? primary->availableGeometry().size() : QSize();
    constexpr int kWidth = 310, kFrame = 4;
    rect.left = std::max(0, screen.width() - kWidth - kFrame);
    rect.top = m_quarters * screen.height() / 4;
    rect.right = rect.left + kWidth;
    rect.bottom = rect.top + screen.height() / 4;
    return CNoMaxMDIChildWnd::PreCreateWindow(rect, style);
}

// The temporary string behind c_str() lives until the base constructor returns, and by then the
// name has been copied into the object name.
CMDIDealChildWnd::CMDIDealChildWnd(QWidget* parent)
    : CDealsChildWnd(TerminalWindowClass("DEAL_MDI_CHILD_WND").c_str(), 0, parent) {}
