/*
 * Builds the options instrument window on top of the futures one by supplying a form of ids and
 * titles, a context of callbacks and a few overrides. MakeOptFormWindow starts it: it finds the
 * option's record, hands the view the shared context and sources, restores the saved layout and
 * places the view in the main frame. From then on the base window reads options, best prices and
 * own orders through the context, and sends deletions and order entry through it. The form,
 * context and sources are made once, on first use, and live as long as the program.
 */
#include "instruments/opt_form_view.h"

#include <QRect>
#include <array>
#include <span>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/trade/trade_doc.h"
#include "contracts/opt_common_app_doc.h"
#include "controls/message_event.h"
#include "ext/records/common_records.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "instruments/inst_rows.h"
#include "mainframe/main_frame.h"
#include "vireza/opt_app_transactions.h"
#include "vireza/opt_common_doc.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_order_entry.h"

namespace vireza {

namespace {

using instwnd::ColumnDef;
using instwnd::kCenter;
using instwnd::kRight;

// The column titles of the options window; the kinds are the futures
// tables' of the same mode. The own-count titles are 50000 above their
// numbers (the table's ids end at 65535).
constexpr ColumnDef kClaim0[] = {
    {63368, kRight, 4}, {56200, kRight, 27}, {63370, kRight, 1}, {63371, kRight, 0}};
// One table for modes 1 and 2; ClaimColumns returns it for both.
constexpr ColumnDef kClaim12[] = {{63382, kRight, 0},
                                  {63383, kRight, 1},
                                  {63384, kCenter, 2},
                                  {63385, kCenter, 3},
                                  {63386, kRight, 4}};
constexpr ColumnDef kQuote0[] = {
    {63375, kRight, 0}, {63376, kRight, 1}, {56201, kRight, 27}, {63378, kRight, 4}};
constexpr ColumnDef kQuote1[] = {{63387, kRight, 0},
                                 {63388, kRight, 1},
                                 {56202, kRight, 27},
                                 {63389, kCenter, 3},
                                 {63390, kRight, 4}};
constexpr ColumnDef kQuote2[] = {{56204, kRight, 28}, {63396, kRight, 20}, {63397, kRight, 0},
                                 {63398, kRight, 4},  {63399, kRight, 21}, {56205, kRight, 29}};

// The spans point at constant tables, so they stay valid after the call. A mode outside 0 to 2
// gets an empty span, meaning no columns.
std::span<const ColumnDef> ClaimColumns(int mode) {
    switch (mode) {
        case 0:
            return kClaim0;
        case 1:
        case 2:
            return kClaim12;
        default:
            return {};
    }
}

std::span<const ColumnDef> QuoteColumns(int mode) {
    switch (mode) {
        case 0:
            return kQuote0;
        case 1:
            return kQuote1;
        case 2:
            return kQuote2;
        default:
            return {};
    }
}

constexpr uint32_t k410Right[] = {63357, 63358, 63359};
// The first two titles change places and the third stays.
constexpr uint32_t k410Left[] = {63358, 63357, 63359};
constexpr uint32_t k422Right[] = {63360, 63361, 63362, 63363, 63364};
// Here the outer two titles change places and the middle three stay, unlike the 410 grid.
constexpr uint32_t k422Left[] = {63364, 63361, 63362, 63363, 63360};

std::span<const uint32_t> Grid410Titles(bool buy_right) {
    return buy_right ? std::span<const uint32_t>(k410Right) : std::span<const uint32_t>(k410Left);
}
std::span<const uint32_t> Grid422Titles(bool buy_right) {
    return buy_right ? std::span<const uint32_t>(k422Right) : std::span<const uint32_t>(k422Left);
}

// Gives the base window the ids of the options dialog in place of the futures ones. Fields not
// assigned here keep the defaults of CMyFormForm.
CMyFormForm MakeForm() {
    CMyFormForm f;
    f.claim = 413;
    f.quotes = 414;
    f.edit = 421;
    f.remove = 418;
    f.add = 420;
    f.codes = 436;
    f.limits = 435;
    f.divider = 467;
    f.grid1 = 410;
    f.grid2 = 422;
    f.menu = 474;
    f.timer = 0xABCD100E;
    f.first_key_command = 423;
    // Ctrl+1 all own orders, Ctrl+3 the market maker's obligations, Ctrl+4
    // a frame command; no Ctrl+2.
    f.frame_keys[0] = 337;
    f.frame_keys[1] = 0;
    f.frame_keys[2] = 340;
    f.frame_keys[3] = 351;
    f.button_texts[0] = 63330;
    f.button_texts[1] = 63331;
    f.button_texts[2] = 63332;
    f.first_hint = 63333;
    f.delete_question = kOptDeleteQuestion;
    f.delete_price = kOptDeletePrice;
    f.delete_code = kOptDeleteCode;
    // "Прод" is the futures terminal's word; "Купля" and "Продажа" the
    // order entry's.
    f.sell_mark = 1434;
    f.buy_word = 62006;
    f.sell_word = 62005;
    f.many_input = kOptManyInput;
    f.no_marked = kOptNoMarked;
    f.no_orders = kOptNoOrders;
    f.claim_columns = &ClaimColumns;
    f.quote_columns = &QuoteColumns;
    // The field names carry the numbers 470 and 482, but in this window they serve grids 410 and
    // 422, set as grid1 and grid2 above.
    f.grid470_titles = &Grid410Titles;
    f.grid482_titles = &Grid422Titles;
    f.strip_follows_limits = true;
    return f;
}

// The kinds of each table are the futures ones: the window finds its
// columns by the futures tables.
bool SameKinds(std::span<const ColumnDef> a, std::span<const ColumnDef> b) {
    // Kind, alignment, count and order must agree. The titles aren't compared, because they are
    // what the two windows differ in.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].align != b[i].align) return false;
    return true;
}

// Removes trailing spaces only, so "12.50  " becomes "12.50"; an empty text or one of spaces alone
// gives an empty string.
std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// Made at the first call and returned by reference, so the windows share one form. The column
// check runs just that once; a mismatch shows a message, and the form is still returned.
const CMyFormForm& OptFormForm() {
    static const CMyFormForm form = [] {
        for (int mode = 0; mode < 3; ++mode)
            if (!SameKinds(ClaimColumns(mode), instwnd::ClaimColumns(mode)) ||
                !SameKinds(QuoteColumns(mode), instwnd::QuoteColumns(mode)))
                ProtocolMessageBox(0, "CMyFormView: the options column tables differ", 0);
        return MakeForm();
    }();
    return form;
}

// The conversion gives a record of another type, so the option itself isn't changed. The mask
// clears four bits and keeps the rest: signs 0x105 become 0x1.
ext::ref_ptr<FutSessContentsRecord> OptionAsInstrument(const OptSessContentsRecord& option) {
    ext::ref_ptr<FutSessContentsRecord> r = COptInstrumentLookup::FromOption(option, nullptr);
    // Multi-leg, spot, rate-quoted and closing-base signs mean other things
    // for an option.
    r->signs &= ~(0x4u | 0x100u | 0x1000u | 0x10000u);
    r->price_dir = 0;
    return r;
}

// The upper limit comes first. Each side is trimmed, so padding from the formatting doesn't stand
// before the colon: limits 120 and 80 without decimals read "120 : 80".
std::string OptPriceLimitText(const OptSessContentsRecord& option) {
    if (!option.is_limited) return {};
    return TrimRight(option.FormatPrice(GetOptPremiumLimit(option, true))) + " : " +
           TrimRight(option.FormatPrice(GetOptPremiumLimit(option, false)));
}

// Stricter than the text: a limited option with a negative old_kotir has a limit text, yet its
// line stays hidden.
bool OptPriceLimitShown(const OptSessContentsRecord& option) {
    return option.is_limited != 0 && option.old_kotir >= 0;
}

// A premium worth 900 in money at a rate of 90 gives 10. The test for 0 covers the time before a
// rate is known and avoids the division.
double OptPremiumUsd(const FutSessContentsRecord& instrument, double premium, double usd_rate) {
    if (usd_rate == 0) return 0;
    return instrument.PriceToMoney(premium) / usd_rate;
}

// --- the window --------------------------------------------------------------

CMyFormView::CMyFormView(optstore::record_ref option, const CMyFormContext* context,
                         const OptFormSources* sources, QWidget* parent)
    : ::CMyFormView(option ? option->isin_id : 0, OptFormForm(), context, parent),
      m_option(std::move(option)),
      m_sources(sources) {
    // The base class is initialised before `option` is moved from, so its id can still be read
    // there. A null option gives id 0 and this empty record, so m_option isn't null once the
    // window is made.
    if (!m_option) m_option = optstore::record_ref(new OptSessContentsRecord(nullptr));
}

namespace {

// The option's record now (a new revision may have new limits).
optstore::record_ref Current(const optstore::record_ref& made, const OptFormSources* sources) {
    // Falls back to the record the window was made with when there is no source or the store
    // doesn't know the id, which shows as null or as a record with id 0.
    if (sources && sources->option && made)
        if (optstore::record_ref now = sources->option(made->isin_id); now && now->isin_id != 0)
            return now;
    return made;
}

}  // namespace

std::string CMyFormView::PriceLimitText() const {
    // Looked up again at each call, so the line follows limits that change while the window is
    // open.
    const optstore::record_ref option = Current(m_option, m_sources);
    return option ? OptPriceLimitText(*option) : std::string();
}

bool CMyFormView::PriceLimitShown() const {
    const optstore::record_ref option = Current(m_option, m_sources);
    return option && OptPriceLimitShown(*option);
}

double CMyFormView::MoneyOfPrice(double price) const {
    // With no source the rate is 0, and OptPremiumUsd then returns 0 as well.
    const double rate = m_sources && m_sources->usd_rate ? m_sources->usd_rate() : 0;
    return Instrument() ? OptPremiumUsd(*Instrument(), price, rate) : 0;
}

std::string CMyFormView::OrderPriceText(int32_t, double price) const {
    // The id is ignored, since the window has a single option; the format comes from the record it
    // was made with.
    return m_option ? m_option->FormatPrice(price) : std::string();
}

// Direction 1 is buy and 2 is sell; any other value gives false. The counters belong to the shared
// order memory and not to this window.
bool CMyFormView::EntryOpen(int direction) const {
    const OptOrderMemory& memory = OrderMemory();
    return (direction == 1 && memory.open_buy > 0) || (direction == 2 && memory.open_sell > 0);
}

// Counts orders and not their quantity: one order for 10 contracts adds 1. The firm is compared as
// a prefix, so firm "AB12" takes in an order of "AB12001". An empty client code lets all the
// firm's codes through.
int64_t CMyFormView::OwnAtPrice(double price) const {
    const CMyFormContext& c = Ctx();
    if (!HasFirm() || !c.order_book) return 0;
    const std::string firm = Firm(), code = OwnCodeFilter();
    int64_t count = 0;
    if (auto reader = c.order_book())
        for (const auto& order : reader->GetAllOrders())
            if (order && order->isin_id() == IsinId() && order->price == price &&
                order->firm_code().substr(0, firm.size()) == firm &&
                (code.empty() || order->client_key() == code))
                ++count;
    return count;
}

std::string CMyFormView::DefaultClientCode() const {
    return IsAllOwnCodes() ? std::string() : OwnCodeFilter();
}

bool CMyFormView::DeleteOrderForChange(int64_t order_id, const std::string& text, bool confirm,
                                       int32_t& quantity) {
    // The two functions take `confirm` and `text` in opposite order.
    return DeleteOrderForReplacement(order_id, confirm, text, quantity);
}

// Asks every time, with no extra text, and drops the deleted quantity.
bool CMyFormView::DeleteOwnOrder(int64_t order_id) {
    int32_t deleted = 0;
    return DeleteOrderForReplacement(order_id, true, std::string(), deleted);
}

// --- the options order entry ---------------------------------------------------

void OpenOptOrderEntry(int32_t direction, int32_t is_new, QWidget* opener, int64_t order_id) {
    // Everything is copied into the memory before the dialog is made, so its constructor can
    // already find the values there. Without an opener the premium, quantity, comment and expiry
    // start blank, while the client code is taken over in both cases.
    OptOrderMemory& memory = OrderMemory();
    memory.side = direction;
    memory.is_new = is_new;
    memory.current_isin_id = g_nCurrentIsinId;
    memory.premium = opener ? g_dOrderPrice : NoPremium();
    memory.quantity = opener ? g_nOrderAmount : 0;
    memory.client_code = g_strOrderClientCode;
    memory.comment = opener ? g_strOrderComment : std::string();
    memory.expiry = opener ? g_strOrderExpiry : std::string();
    auto* dialog = new CInputClaimDlg(direction, is_new, opener, 0, order_id);
    // show() returns at once, so the caller goes on while the entry is open.
    dialog->show();
}

// --- the application's context ----------------------------------------------------

const OptFormSources* OptFormSourcesOf(CZvOptSessContentsDataStream* options) {
    static OptFormSources sources;
    static bool made = false;
    // Later calls return the sources of the first one and ignore their argument, so callers have
    // to pass the same stream.
    if (made) return &sources;
    made = true;
    sources.option = [options](int32_t isin_id) {
        return options ? options->GetRecord(isin_id) : optstore::record_ref();
    };
    // Loaded at each use, so the windows follow the rate as it changes.
    sources.usd_rate = [] { return g_dUsdRate.load(); };
    return &sources;
}

const CMyFormContext* OptFormContext(CZvOptSessContentsDataStream* options) {
    // Made once: a window's call may be running in it when another window
    // is made.
    static CMyFormContext context;
    static bool made = false;
    if (made) return &context;
    made = true;
    // A copy of the futures context with some entries replaced below. The application must have
    // set that context up before the first call, because later changes to it don't reach this
    // copy.
    context = MyFormContext();
    // These two would otherwise keep the futures terminal's values.
    context.instruments = {};
    context.multileg_orders = nullptr;
    context.instrument = [options](int32_t isin_id) {
        const optstore::record_ref option =
            options ? options->GetRecord(isin_id) : optstore::record_ref();
        // An unknown id gives an instrument made from an empty record instead of null.
        return option ? OptionAsInstrument(*option)
                      : OptionAsInstrument(OptSessContentsRecord(nullptr));
    };
    // Returns false and leaves `deleted` alone when there is no application or no transactions
    // object.
    context.delete_order = [](int64_t id_ord, int32_t& deleted) {
        CTradeApp* app = CTradeApp::Instance();
        CTradeTransactions* base = app ? app->Transactions() : nullptr;
        if (!base) return false;
        // Built for each deletion from the current connection and firm code, so it uses the firm
        // chosen at that moment.
        COptTradeTransactions transactions(base->GetConnection(), base->GetFirmCode());
        transactions.SetWaitCallback([] { WaitPump(); });
        return transactions.ExecOptDelOrder(id_ord, deleted);
    };
    // The unnamed bool isn't passed on; the options order entry has no use for it.
    context.open_order_entry = [](int32_t direction, int32_t is_new, QWidget* opener, bool,
                                  int64_t id) { OpenOptOrderEntry(direction, is_new, opener, id); };
    // The pair is best sell, then best buy. It is 0 and 0 when there is no contracts document, no
    // stream or no entry for the id.
    context.best_prices = [](int32_t isin_id) {
        CTradeApp* app = CTradeApp::Instance();
        CAppCommands* commands = app ? app->Commands() : nullptr;
        auto* doc = commands ? dynamic_cast<COptCommonAppDocument*>(commands->Context().common_doc)
                             : nullptr;
        CZvOptCommonDataStream* stream = doc ? doc->Document().OptCommon() : nullptr;
        if (!stream) return std::pair<double, double>{};
        // Held until the return, so both prices are copied out of the entry while it is locked.
        ext::scoped_lock lock(stream->GetLock());
        const auto it = stream->GetIdMap().find(isin_id);
        return it == stream->GetIdMap().end() || !it->second
                   ? std::pair<double, double>{}
                   : std::pair<double, double>{it->second->best_sell, it->second->best_buy};
    };
    return &context;
}

QWidget* MakeOptFormWindow(const OptSessContentsRecord& option, const std::string& key,
                           CZvOptSessContentsDataStream* options) {
    CMainFrame* frame = g_pMainFrame;
    if (!frame) return nullptr;
    optstore::record_ref record =
        options ? options->GetRecord(option.isin_id) : optstore::record_ref();
    // If the store has no record for this id, or returns one with another id, the window gets its
    // own copy of the option passed in.
    if (!record || record->isin_id != option.isin_id)
        record = optstore::record_ref(new OptSessContentsRecord(option));
    auto* view = new CMyFormView(record, OptFormContext(options), OptFormSourcesOf(options));
    // The frame becomes the view's parent and so deletes it with its other children.
    view->setParent(frame);
    view->setProperty("windowId", CAppCommands::kViewId);
    CTradeApp* app = CTradeApp::Instance();
    CTradeDoc* doc = app && app->Commands() ? app->Commands()->Context().trade_doc : nullptr;
    // The document, key, sort order and columns are set before WM_INITIALUPDATE below, so the
    // first update already has the saved layout.
    if (doc) view->AttachDocument(doc);
    view->SetViewKey(key);
    if (doc) {
        // A saved order of 0 is skipped, which leaves the window's own order.
        if (const int32_t sort = doc->GetViewSort(key)) view->SetSortOrder(sort);
        if (const auto* columns = doc->GetViewColumns(key))
            view->SetColumns(columns->first, columns->second);
    }
    QorControls::SendMessage(view, WM_INITIALUPDATE, 0, 0);
    // At the left edge of the free area, its bottom on the area's bottom.
    const QRect area = frame->GetFreeClientRect();
    const QPoint top_left = frame->mapToGlobal(area.topLeft());
    const QPoint bottom_right = frame->mapToGlobal(area.bottomRight());
    int width = 0, height = 0;
    CalcMyFormWindowSize(width, height);
    // The top is counted up from the bottom edge: a bottom at 900 and a height of 400 put it at
    // 500.
    view->setGeometry(top_left.x(), bottom_right.y() - height, width, height);
    frame->AddView(key, view, option.short_isin);
    // This call gets only the key, so the view is added under that key first.
    frame->SetPaneOnCurrentDesk(key);
    return view;
}

}  // namespace vireza
