/*
 * Fills the options positions grid, its filter combos and its counters from shared stores, and
 * sends exercise cancellations. Data comes through PosContext() and PositionBook(), which are
 * asked again on each use, so the view keeps no copy of the rows. A futures choice goes into
 * m_futures_code and the book's filter, then narrows the series combo and ends in OnUpdateQuery,
 * which redraws the counters before the base class does its part. The grouping choice travels
 * through the settings, where Grouping() reads it back. Store records are read under the owning
 * store's lock, and handlers turn exceptions into protocol messages.
 */
#include "positions/opt_pos_view.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "docking/dock_view.h"
#include "ext/errors.h"
#include "ext/records/time_value.h"
#include "ext/scoped_lock.h"
#include "ext/stream_locker.h"
#include "gui/deal_views.h"
#include "positions/expirat_set_dlg.h"
#include "vireza/opt_trade_doc.h"

namespace qc = QorControls;

namespace vireza {

namespace {

namespace t = ext::schemes::opt_sess_contents;

// The futures view's columns with the options terminal's titles and tips:
// the option variation margin, the exercise requests and the exercised
// quantity in the last three.
ListColumnDef g_opt_pos_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 8100, 1, nullptr, 8120},
    {nullptr, qc::LVCFMT_RIGHT, 8101, 1, nullptr, 8121},
    {nullptr, qc::LVCFMT_CENTER, 8102, 1, nullptr, 8122},
    {nullptr, qc::LVCFMT_RIGHT, 48103, 1, nullptr, 48123},
    {nullptr, qc::LVCFMT_RIGHT, 48104, 1, nullptr, 48124},
    {nullptr, qc::LVCFMT_RIGHT, 48105, 1, nullptr, 48125},
    {nullptr, qc::LVCFMT_RIGHT, 8106, 1, nullptr, 48126},
    {nullptr, qc::LVCFMT_RIGHT, 48107, 1, nullptr, 48127},
    {nullptr, qc::LVCFMT_RIGHT, 48108, 1, nullptr, 48128},
    {nullptr, qc::LVCFMT_RIGHT, 48109, 1, nullptr, 8129},
    {nullptr, qc::LVCFMT_RIGHT, 48110, 1, nullptr, 48130},
    {nullptr, qc::LVCFMT_RIGHT, 8111, 1, nullptr, 48131},
    {nullptr, qc::LVCFMT_RIGHT, 48114, 1, nullptr, 48134},
    {nullptr, qc::LVCFMT_RIGHT, 8115, 1, nullptr, 8135},
    {nullptr, qc::LVCFMT_RIGHT, 8116, 1, nullptr, 8136},
    {nullptr, 0, 0, 0, nullptr, 0},
};

QString Res(int id) {
    return QString::fromStdString(LoadResString(static_cast<uint32_t>(id)));
}

// The resource text is itself the printf format, so it has to take exactly one int. Output beyond
// 255 bytes is cut.
std::string Format(int id, int value) {
    char text[256];
    std::snprintf(text, sizeof text, LoadResString(static_cast<uint32_t>(id)).c_str(), value);
    return text;
}

// Without settings the grouping is 1, while a stored number outside 0 to 3 falls back to 0; a
// stored 7, for example, reads as 0.
int ReadGroup(const CTradeAppSettings* settings) {
    const int group = settings ? settings->OptionPosGroup : 1;
    return group >= 0 && group <= 3 ? group : 0;
}

// An empty reference stands for a null store as well as for an unknown isin_id, so callers need a
// single test. The store's lock is held for the lookup only.
optstore::record_ref OptionOf(CZvOptSessContentsDataStream* options, int32_t isin_id) {
    if (!options) return {};
    ext::scoped_lock lock(options->GetLock());
    const auto it = options->IdMap().find(isin_id);
    return it == options->IdMap().end() ? optstore::record_ref() : it->second;
}

}  // namespace

// The context is built on the first call and the same object is returned from then on, so a field
// set by one caller is seen by the others at their next read.
OptPosContext& PosContext() {
    static OptPosContext context;
    return context;
}

COptPositionBook* PositionBook() {
    // A book set in the context wins over the trade document. If the document is null or of
    // another type, dynamic_cast yields null and so does this function.
    if (COptPositionBook* book = PosContext().book) return book;
    auto* doc = dynamic_cast<COptTradeDoc*>(DealViewsContext().trade_doc);
    return doc ? &doc->Positions() : nullptr;
}

// Orders are nested as firm, then client, then series, so a request for the whole firm has to walk
// its clients and look the series up in each. With amounts 3 and 5 for two clients, an empty
// client gives 8 and naming the first gives 3.
int32_t ExpirationAmount(CZvOptSessContentsDataStream* options, const std::string& firm,
                         const std::string& client, int32_t isin_id, bool applied) {
    if (!options) return 0;
    ext::scoped_lock lock(options->GetLock());
    const auto& orders = options->ExpirationOrders();
    const auto f = orders.find(firm);
    if (f == orders.end()) return 0;
    // A null row counts as 0, so it adds nothing to the sum.
    const auto read = [applied](const optstore::exp_order_ref& row) -> int64_t {
        if (!row) return 0;
        return applied ? ext::ReadField(row->data(), t::opt_exp_orders::amount_apply)
                       : ext::ReadField(row->data(), t::opt_exp_orders::amount);
    };
    int64_t sum = 0;
    for (const auto& [code, by_isin] : f->second) {
        if (!client.empty() && code != client) continue;
        const auto o = by_isin.find(isin_id);
        if (o != by_isin.end()) sum += read(o->second);
    }
    // The sum is kept in 64 bits and limited only here: two amounts of 2,000,000,000 add up to
    // 4,000,000,000 and come back as 2,147,483,647 instead of wrapping to a negative number.
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void ShowExpirationReply(int32_t code, const std::string& text) {
    if (code == 0) return;
    if (!text.empty()) {
        ProtocolMessageBox(1, text.c_str(), MB_OK);
        return;
    }
    // The fixed text is 50 characters and an int needs at most 11 more, so the line fits the
    // buffer with its terminator.
    char line[96];
    std::snprintf(line, sizeof line, "OptChangeExpiration no error message error_code = %d", code);
    ProtocolMessageBox(line);
}

void ShowExpirationError(int code) {
    // Codes 3 and 1 have texts of their own; the remaining codes share 6230.
    const uint32_t id = code == 3 ? 6231 : code == 1 ? 6232 : 6230;
    ProtocolMessageBox(1, LoadResString(id).c_str(), MB_OK);
}

// Inside this namespace plain CPosView means this class, so the base needs the leading "::".
// Dropping it in overrides such as RefreshView or OnUpdateQuery would make them call themselves
// without end.
CPosView::CPosView(QWidget* parent) : ::CPosView(parent) {}

const ListColumnDef* CPosView::ColumnTable() const {
    return g_opt_pos_columns;
}

// Translates the base view's control ids into this view's. The case labels are the base constants
// and the returned names are the ones that hide them here; other ids pass through unchanged.
int CPosView::ControlId(int id) const {
    switch (id) {
        case ::CPosView::IDC_LIST:
            return IDC_LIST;
        case ::CPosView::IDC_ISIN:
            return IDC_ISIN;
        case ::CPosView::IDC_CLIENT:
            return IDC_CLIENT;
        default:
            return id;
    }
}

std::vector<int> CPosView::SortStrings() const {
    return {48143, 48144, 48145};
}

// Four texts for the four choices 0 to 3 that ReadGroup accepts and OnSelchangeGroupCombo stores;
// the three places have to change together.
std::vector<int> CPosView::GroupStrings() const {
    return {8147, 48146, 62504, 62505};
}

// Read from the settings on each call, so a new choice takes effect at the next query without
// being copied into the view.
int CPosView::Grouping() const {
    return ReadGroup(DealViewsContext().settings);
}

void CPosView::CreateExtraChildren() {
    m_futures = new qc::CQorComboBox(this);
    m_futures->setObjectName(QString::number(IDC_FUTURES));
    m_fut_buy = new QLabel(this);
    m_fut_buy->setObjectName(QString::number(IDC_FUT_BUY));
    m_fut_sell = new QLabel(this);
    m_fut_sell->setObjectName(QString::number(IDC_FUT_SELL));
    m_exercise = new QPushButton(Res(IDS_EXERCISE), this);
    m_exercise->setObjectName(QString::number(IDC_EXERCISE));
    m_cancel = new QPushButton(Res(IDS_CANCEL_EXERCISE), this);
    m_cancel->setObjectName(QString::number(IDC_CANCEL_EXERCISE));
    // QComboBox emits activated only for a user's choice. The setCurrentIndex call in
    // RefillFuturesCombo therefore does not come back through OnFuturesChange.
    connect(m_futures, &QComboBox::activated, this, [this] { OnFuturesChange(); });
    connect(m_exercise, &QPushButton::clicked, this, [this] { OnExercise(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancelExercise(); });
    RefillFuturesCombo();
}

// With r = 10, a width of 203 and a height of 300, h is 15, the five rows end at 75, the bottom
// row starts at 285 and the list gets the 210 pixels between them. The cells are 50 wide and the
// last one 53.
void CPosView::PlaceChildren(int r) {
    // Five rows at the top over the full width, the list below them, the
    // bottom row in four cells: the two buttons and the two mode combos.
    const int h = std::max((3 * r) / 2, 1);
    const int w = width();
    int y = 0;
    for (QWidget* child : {static_cast<QWidget*>(m_futures), static_cast<QWidget*>(m_fut_buy),
                           static_cast<QWidget*>(m_fut_sell), static_cast<QWidget*>(m_isin),
                           static_cast<QWidget*>(m_client)}) {
        if (child) child->setGeometry(0, y, w, h);
        // The offset advances for a missing child too, so the controls below keep their places.
        y += h;
    }
    // In a window too low for all rows the bottom row stays directly under the top five, and the
    // list shrinks to height 0 instead of going negative.
    const int bottom = std::max(height() - h, y);
    m_list->setGeometry(0, y, w, std::max(bottom - y, 0));
    const int cell = w / 4;
    int x = 0;
    for (QWidget* child : {static_cast<QWidget*>(m_exercise), static_cast<QWidget*>(m_cancel),
                           static_cast<QWidget*>(m_sort), static_cast<QWidget*>(m_group)}) {
        // The last cell takes what the division by 4 left over, so the row reaches the right edge.
        const int cw = child == m_group ? w - x : cell;
        if (child) child->setGeometry(x, bottom, cw, h);
        x += cell;
    }
    for (QComboBox* combo : {static_cast<QComboBox*>(m_sort), static_cast<QComboBox*>(m_group)})
        if (combo) combo->setMaxVisibleItems(3);
}

void CPosView::ApplyProperties() {
    ::CPosView::ApplyProperties();
    if (!HasViewFont()) return;
    // Only the five controls created by CreateExtraChildren are set here; they may still be null
    // if the properties are applied earlier.
    for (QWidget* child : {static_cast<QWidget*>(m_futures), static_cast<QWidget*>(m_fut_buy),
                           static_cast<QWidget*>(m_fut_sell), static_cast<QWidget*>(m_exercise),
                           static_cast<QWidget*>(m_cancel)})
        if (child) child->setFont(ViewFont());
}

QComboBox* CPosView::FuturesCombo() const {
    return m_futures;
}

const COptPositionBook::pos_list* CPosView::ShownList(COptPositionBook& book, int grouping) {
    // A set filter decides alone; the grouping argument is not looked at in that case.
    if (book.HasPosFilter()) return &book.Filtered();
    const COptPositionBook::pos_map& map = grouping == 1 ? book.Sums() : book.ByFirm();
    const auto it = map.find(g_szFirmCode.Get());
    // The pointer leads into the book's own map, so it may be used only while the caller holds the
    // book's lock. Null means the firm has no entry.
    return it == map.end() ? nullptr : &it->second;
}

CZvLock* CPosView::PositionsLock() const {
    COptPositionBook* book = PositionBook();
    return book ? &book->PositionsLock() : nullptr;
}

size_t CPosView::ViewSize() const {
    COptPositionBook* book = PositionBook();
    const COptPositionBook::pos_list* list = book ? ShownList(*book, Grouping()) : nullptr;
    return list ? list->size() : 0;
}

ext::ref_ptr<PositionRecord> CPosView::ViewAt(size_t index) const {
    COptPositionBook* book = PositionBook();
    const COptPositionBook::pos_list* list = book ? ShownList(*book, Grouping()) : nullptr;
    // The list is looked up afresh for each row, so the index is checked against its present size.
    // An index past the end or a null entry gives an empty reference.
    if (!list || index >= list->size() || !(*list)[index]) return {};
    return ext::ref_ptr<PositionRecord>((*list)[index]);
}

void CPosView::SetInstrumentFilter(const std::string& text) {
    if (COptPositionBook* book = PositionBook()) book->SetPosFilterInstrument(text);
}

void CPosView::SetClientFilter(const std::string& text) {
    if (COptPositionBook* book = PositionBook()) book->SetPosFilterClient(text);
}

void CPosView::ResortDocument() {
    if (COptPositionBook* book = PositionBook()) {
        const CTradeAppSettings* settings = DealViewsContext().settings;
        // Without settings the book is sorted by 1.
        book->ResortPositions(settings ? settings->pos_sort : 1);
    }
}

std::string CPosView::InstrumentName(int32_t isin_id) const {
    const auto option = OptionOf(PosContext().options.get(), isin_id);
    if (!option) return {};
    return g_bFullIsin.load() ? option->isin : option->short_isin;
}

std::string CPosView::InstrumentDate(int32_t isin_id) const {
    const auto option = OptionOf(PosContext().options.get(), isin_id);
    if (!option) return {};
    return FormatShortDate(option->d_pg);
}

// Handles columns 12 to 14 itself and leaves the others to the base class. A missing store, firm,
// series or client shows as 0. An empty p.client marks a row for the whole firm, which changes
// where the value is taken from.
double CPosView::ColumnValue(const PositionRecord& p, int column) const {
    const OptPosContext& context = PosContext();
    const std::string firm = g_szFirmCode.Get();
    switch (column) {
        case 12: {
            // A margin store in the context takes precedence over the one of the deal views.
            const auto vm = context.vm ? context.vm : DealViewsContext().vm;
            if (!vm) return 0;
            ext::scoped_lock lock(vm->GetLock());
            if (p.client.empty()) {
                const auto& totals = vm->OptionsTotals();
                const auto f = totals.find(firm);
                if (f == totals.end()) return 0;
                const auto i = f->second.find(p.isin_id);
                return i == f->second.end() ? 0 : i->second.vm;
            }
            // Margins are nested as firm, series, client, unlike the exercise orders, which have
            // the client before the series.
            const auto& clients = vm->OptionsByClient();
            const auto f = clients.find(firm);
            if (f == clients.end()) return 0;
            const auto i = f->second.find(p.isin_id);
            if (i == f->second.end()) return 0;
            const auto c = i->second.find(p.client);
            return c == i->second.end() || !c->second ? 0 : c->second->vm;
        }
        case 13:
        case 14:
            // Column 14 asks for the applied amount and column 13 for the requested one.
            // ExpirationAmount takes the options store's lock itself.
            return ExpirationAmount(context.options.get(), firm, p.client, p.isin_id, column == 14);
        default:
            return ::CPosView::ColumnValue(p, column);
    }
}

// Rebuilds the combo and the code-to-id map together, then restores the choice from the book. The
// map must match the items, because the choice is kept as text and turned into an id through it.
void CPosView::RefillFuturesCombo() {
    if (!m_futures) return;
    m_futures->clear();
    m_futures->addItem(Res(IDS_ALL_CONTRACTS));
    m_futures_ids.clear();
    // Codes are copied under the store's lock and the widget is filled after its release, so the
    // lock is not held during GUI work.
    std::vector<std::pair<std::string, int32_t>> codes;
    if (const auto& futures = PosContext().futures) {
        ext::scoped_lock lock(futures->GetLock());
        for (const auto& record : futures->GetInstruments())
            if (record) codes.emplace_back(record->short_isin, record->isin_id);
    }
    for (const auto& [code, id] : codes) {
        // The first id seen for a short code wins and later ones are skipped. If one code comes
        // with ids 10 and 12, the combo shows it once and it maps to 10.
        if (!m_futures_ids.emplace(code, id).second) continue;
        m_futures->addItem(QString::fromStdString(code));
    }
    COptPositionBook* book = PositionBook();
    const std::string remembered = book ? book->PosFilterFutures() : std::string();
    // findText returns -1 for a code that is no longer listed, which the next step turns into item
    // 0, the entry for all contracts.
    const int index =
        remembered.empty() ? 0 : m_futures->findText(QString::fromStdString(remembered));
    m_futures->setCurrentIndex(index < 0 ? 0 : index);
    m_futures_code =
        m_futures->currentIndex() <= 0 ? std::string() : m_futures->currentText().toStdString();
    // Written back because the choice may just have fallen to item 0; the book's filter is then
    // emptied as well and agrees with the combo.
    if (book) book->SetPosFilterFutures(m_futures_code);
}

void CPosView::OnFuturesChange() {
    try {
        if (!m_futures) return;
        // Item 0 and "nothing selected" (-1) both become the empty code, which means no futures
        // filter.
        m_futures_code =
            m_futures->currentIndex() <= 0 ? std::string() : m_futures->currentText().toStdString();
        if (COptPositionBook* book = PositionBook()) book->SetPosFilterFutures(m_futures_code);
        // The order matters: RefillIsinCombo reads m_futures_code, so the code has to be stored
        // first, and the query runs last to pick up the new filters.
        RefillIsinCombo();
        OnUpdateQuery();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnFuturesChange(). Exception", MB_OK);
    }
}

void CPosView::RefillIsinCombo() {
    if (!m_isin) return;
    // The options of the session, of the chosen futures only when one is.
    const auto found = m_futures_ids.find(m_futures_code);
    // 0 means no restriction. It is also the result when the chosen code is not in the map, so all
    // series are then offered.
    const int32_t fut_id =
        m_futures_code.empty() || found == m_futures_ids.end() ? 0 : found->second;
    std::vector<std::pair<std::string, int32_t>> shown;
    if (const auto& options = PosContext().options) {
        const bool full = g_bFullIsin.load();
        ext::scoped_lock lock(options->GetLock());
        for (const auto& option : options->Options()) {
            if (!option || (fut_id != 0 && option->fut_isin_id != fut_id)) continue;
            shown.emplace_back(full ? option->isin : option->short_isin, option->isin_id);
        }
    }
    // Sorted by the displayed code; series with equal codes keep the store's order.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_isin->clear();
    m_isin->addItem(Res(1431), -1);
    int index = 0;
    for (const auto& [code, id] : shown) {
        m_isin->addItem(QString::fromStdString(code), id);
        // The item was just appended, so its index is count() - 1. If the series selected before
        // is not among the new items, index stays 0 and the entry added first is selected.
        if (id == m_isin_id) index = m_isin->count() - 1;
    }
    m_isin->setCurrentIndex(index);
    // Called directly, so it runs even if the refill left the same series selected.
    OnAuctionChange();
}

void CPosView::RefreshView() {
    try {
        // The futures come before the base refresh, since RefillIsinCombo and
        // UpdateFuturesCounters depend on the code and the map set here.
        if (m_futures) {
            const bool was = updatesEnabled();
            setUpdatesEnabled(false);
            RefillFuturesCombo();
            setUpdatesEnabled(was);
        }
        ::CPosView::RefreshView();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::RefreshView(). Exception", MB_OK);
    }
}

// Shows the chosen futures' long and short quantities, for the whole firm or for one client. Both
// start at 0 and the labels are written in every case, so with no futures chosen, or no counter
// found, old numbers are replaced by zeros.
void CPosView::UpdateFuturesCounters() {
    int64_t buy = 0, sell = 0;
    COptPositionBook* book = PositionBook();
    const auto found = m_futures_ids.find(m_futures_code);
    if (book && !m_futures_code.empty() && found != m_futures_ids.end()) {
        const std::string firm = g_szFirmCode.Get();
        const std::string text = m_client ? m_client->GetSelectedText() : std::string();
        const bool all_codes = text.empty() || text == LoadResString(IDS_ALL_CODES);
        // The first three characters of the combo text are the client key: a text beginning "A07"
        // looks up "A07".
        const std::string client = all_codes ? std::string() : text.substr(0, 3);
        CZvLockGuard lock(book->PositionsLock());
        if (all_codes) {
            const auto f = book->FutFirmCounters().find(firm);
            if (f != book->FutFirmCounters().end()) {
                const auto i = f->second.find(found->second);
                if (i != f->second.end()) buy = i->second.long_qty, sell = i->second.short_qty;
            }
        } else {
            const auto f = book->FutClientCounters().find(firm);
            if (f != book->FutClientCounters().end()) {
                const auto i = f->second.find(found->second);
                if (i != f->second.end()) {
                    const auto c = i->second.find(client);
                    if (c != i->second.end()) buy = c->second.long_qty, sell = c->second.short_qty;
                }
            }
        }
    }
    if (m_fut_buy)
        m_fut_buy->setText(QString::fromStdString(Format(IDS_FUT_BUY, static_cast<int>(buy))));
    if (m_fut_sell)
        m_fut_sell->setText(QString::fromStdString(Format(IDS_FUT_SELL, static_cast<int>(sell))));
}

int CPosView::OnUpdateQuery() {
    try {
        // A failure in the counters is reported here and the base update still runs. The book's
        // lock taken for the counters is already released by then.
        UpdateFuturesCounters();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnUpdateQuery(). Exception", MB_OK);
    }
    return ::CPosView::OnUpdateQuery();
}

void CPosView::OnSelchangeGroupCombo() {
    try {
        if (!m_group) return;
        // An empty selection (-1) is treated as choice 0.
        const int choice = std::clamp(m_group->currentIndex(), 0, 3);
        if (CTradeAppSettings* settings = DealViewsContext().settings)
            settings->OptionPosGroup = choice;
        // Choices 0 and 1 set the same mode in the book. They differ only in ShownList, which
        // takes the sums for 1, so the setting must be stored before OnUpdateQuery runs.
        if (COptPositionBook* book = PositionBook()) {
            if (choice == 2)
                book->SetPosGroupHolders();
            else if (choice == 3)
                book->SetPosGroupExpOrders();
            else
                book->SetPosGroupAll();
        }
        OnUpdateQuery();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnSelchangeGroupComboBox(). Exception", MB_OK);
    }
}

// Both exercise commands start here, so neither can act on the totals row or without a selection.
ext::ref_ptr<PositionRecord> CPosView::SelectedPosition() const {
    const int row = SelectedRow();
    if (row < 0) return {};
    const auto position = GetPositionAt(row);
    if (!position || IsTotalRow(position)) return {};
    return position;
}

void CPosView::OnExercise() {
    try {
        const auto position = SelectedPosition();
        if (!position) return;
        const OptPosContext& context = PosContext();
        // A handler in the context replaces the built-in dialog entirely. The client may be empty
        // for a summed row and is passed on as it is.
        if (context.exercise) {
            context.exercise(position->isin_id, position->client, this);
            return;
        }
        CExpiratSetDlg dialog(position->isin_id, position->client, this);
        dialog.exec();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnExercise(). Exception", MB_OK);
    }
}

void CPosView::OnCancelExercise() {
    try {
        const auto position = SelectedPosition();
        // A summed row has no client code, and a cancellation is sent for one client only.
        if (!position || position->client.empty()) return;
        const OptPosContext& context = PosContext();
        const std::string firm = g_szFirmCode.Get();
        // The final false selects the requested amount, not the applied one, so a request of 0
        // sends nothing.
        if (ExpirationAmount(context.options.get(), firm, position->client, position->isin_id,
                             false) <= 0)
            return;
        const auto option = OptionOf(context.options.get(), position->isin_id);
        // The series is sent by its full code whatever name the grid shows; it is empty if the
        // store does not know the series.
        ExpirationRequest request{firm, 11, position->client, option ? option->isin : "", 0};
        int32_t code = 0;
        std::string text;
        // The inner handler gives transaction errors their own texts; other exceptions go on to
        // the outer one and its general message.
        try {
            // A missing sender is raised as a transaction error, so the user gets the same kind of
            // message as for a failed send.
            if (!context.change_expiration)
                throw ext::ZvTransactionError(ext::kTxSystemError, "no connection");
            context.change_expiration(request, code, text);
        } catch (const ext::ZvTransactionError& e) {
            ShowExpirationError(e.code());
            return;
        }
        ShowExpirationReply(code, text);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CPosView::OnCancelExercise(). Exception", MB_OK);
    }
}

bool CPosView::eventFilter(QObject* watched, QEvent* e) {
    // Mouse events of an item view arrive at its viewport, so that is the object compared, and the
    // event position is already in the coordinates indexAt expects.
    if (m_list && watched == m_list->viewport() && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        const QModelIndex at = m_list->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        // The row under the cursor is made current first, because OnExercise works on the
        // selection and not on the click position.
        if (at.isValid()) m_list->setCurrentIndex(at);
        OnExercise();
        // The double click is consumed here, so the list does not handle it as well.
        return true;
    }
    return ::CPosView::eventFilter(watched, e);
}

bool RegisterOptPosView() {
    // The string is the class name under which docking finds the view, while the unqualified
    // CPosView in the factory is the options view of this namespace.
    return Docking::RegisterDockViewClass("CPosView",
                                          [](QWidget* parent) { return new CPosView(parent); });
}

}  // namespace vireza
