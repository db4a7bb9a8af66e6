/*
 * Keeps the latest money rows of firms and clients and sums them as they change. Stream listeners
 * bring rows in; OnNewRecord sends each to Insert, Replace or Remove, which update the indexes by
 * id, revision and code and adjust the totals by the difference. Client rows add up to a total per
 * firm, and firm rows to one grand total. The indexes and totals change under m_lock, and a timer
 * asks the open windows to refresh once data has changed. MoneyCellText turns a row into the text
 * of one table cell.
 */
#include "base/money/money_doc.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/trade/close_wait.h"
#include "base/protocol.h"
#include "base/settings.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/streams/window_streams.h"
#include "ext/timer_queue_timer.h"
#include "zvsys/bcd.h"
#include "zvsys/print.h"
#include "zvsys/trace.h"

namespace {

using money::part;
using money::row;
using money::row_ref;
using ext::decimal_field;

// Lower limit for the refresh timer: a configured period of 0 becomes 1 ms.
constexpr uint32_t kMinPeriodMs = 1;
constexpr int32_t kRight = 1;

// The fourteen fields a firm total sums.
constexpr decimal_field kFirmSummed[] = {
    part::money_old,    part::money_amount,  part::money_free,    part::money_blocked,
    part::pledge_old,   part::pledge_amount, part::pledge_free,   part::pledge_blocked,
    part::vm_reserve,   part::vm_intercl,    part::fee,           part::fee_reserve,
    part::balance_money, part::money_pledge_amount};
// The ten fields the grand total sums by the firm's rule.
constexpr decimal_field kGrandRuled[] = {
    part::money_amount,  part::money_free,    part::money_old,       part::money_blocked,
    part::pledge_amount, part::pledge_free,   part::pledge_old,      part::pledge_blocked,
    part::vm_reserve,    part::money_pledge_amount};
// And the two it always sums.
constexpr decimal_field kGrandAlways[] = {part::vm_intercl, part::balance_money};

int TypeOf(const decimal_field& f) { return ZV_BCD_TYPE(f.precision, f.scale); }

// A decimal field starts with its two-byte type word, as SetType writes it, and the digits follow.
uint8_t* Digits(row& r, const decimal_field& f) { return r.data() + f.offset + 2; }
const uint8_t* Digits(const row& r, const decimal_field& f) { return r.data() + f.offset + 2; }

// total.f += r.f (or -=), in the field's own type, into the total's field.
void Step(row& total, const row& r, const decimal_field& f, bool subtract) {
    const int type = TypeOf(f);
    // The total's digits are both an operand and the result, so the sum is updated in place.
    uint8_t* into = Digits(total, f);
    if (subtract)
        ZvBCDIISubTL(into, type, into, type, Digits(r, f), type, ZV_BCD_ROUND_HALF_UP);
    else
        ZvBCDIIAddTL(into, type, into, type, Digits(r, f), type, ZV_BCD_ROUND_HALF_UP);
}

// The field's type word as the scheme gives it: a total's sums are made in
// that type, whatever word the row it was copied from carried.
void SetType(row& r, const decimal_field& f) {
    const int type = TypeOf(f);
    // Low byte first, written byte by byte, so neither the field's alignment nor the machine's
    // byte order matters.
    r.data()[f.offset] = static_cast<uint8_t>(type & 0xFF);
    r.data()[f.offset + 1] = static_cast<uint8_t>((type >> 8) & 0xFF);
}

void SetZero(row& r, const decimal_field& f) {
    SetType(r, f);
    ZvBCDIISetZeroTL(Digits(r, f), TypeOf(f));
}

template <class T>
void SetInt(row& r, ext::int_field<T> f, T value) {
    // Copied as bytes because a field's offset in the row need not suit the alignment of T.
    std::memcpy(r.data() + f.offset, &value, sizeof value);
}

void SetCode(row& r, const char* code) {
    // Clears the whole field first, so a shorter code leaves no tail of the one copied from the
    // source row. A longer code is cut at the field's character count.
    std::memset(r.data() + part::client_code.offset, 0, part::client_code.size());
    std::memcpy(r.data() + part::client_code.offset, code,
                std::min<size_t>(std::strlen(code), part::client_code.chars));
}

int64_t Id(const row& r) { return ext::ReadField(r.data(), part::replID); }
int64_t Rev(const row& r) { return ext::ReadField(r.data(), part::replRev); }

// The position of a code in a firm's sorted client rows (lower bound).
std::vector<row_ref>::iterator LowerBound(std::vector<row_ref>& rows, std::string_view code) {
    // Works only while the rows are sorted by client code, which Insert and Replace preserve. The
    // result may be the next higher code or the end, so a caller that needs an exact match has to
    // compare.
    return std::lower_bound(rows.begin(), rows.end(), code,
                            [](const row_ref& a, std::string_view c) {
                                return money::ClientCode(*a) < c;
                            });
}

ListColumnDef g_money_columns[] = {
    {nullptr, kRight, 1741, 1, nullptr, 2750}, {nullptr, kRight, 1742, 1, nullptr, 2751},
    {nullptr, kRight, 1743, 1, nullptr, 2752}, {nullptr, kRight, 1745, 1, nullptr, 2754},
    {nullptr, kRight, 1746, 1, nullptr, 2755}, {nullptr, kRight, 1747, 1, nullptr, 2756},
    {nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

namespace money {

// A view into the row's bytes, not a copy: it must not outlive the row.
std::string_view ClientCode(const row& r) { return ext::TextView(r.data(), part::client_code); }

// The first four characters: "AB01234" belongs to firm "AB01". A shorter code is returned whole.
std::string_view FirmCode(const row& r) { return ClientCode(r).substr(0, 4); }

// The length of the code tells the two kinds apart: up to four characters is a firm, an empty code
// included, and longer is a client.
bool IsFirmRow(const row& r) { return ClientCode(r).size() <= 4; }

}  // namespace money

bool CompareMoneyRowsByCode(const row_ref& a, const row_ref& b) {
    return money::ClientCode(*a) < money::ClientCode(*b);
}

// Row 0 is money, 1 is pledges and 2 is both together; a null row or a position outside the 3 by 6
// table gives empty text. For row 2, column 1 the sum is money_free, money_blocked, vm_reserve,
// pledge_free and pledge_blocked.
std::string MoneyCellText(const row* r, int row_index, int column, bool copecks) {
    if (r == nullptr || row_index < 0 || row_index > 2 || column < 0 || column > 5)
        return std::string();
    // The fields each cell sums, by column: money row, pledges row.
    static const std::vector<decimal_field> kMoney[6] = {
        {part::money_amount},
        {part::money_free, part::money_blocked, part::vm_reserve},
        {part::money_blocked, part::vm_reserve},
        {part::vm_reserve},
        {part::money_free},
        {part::money_pledge_amount}};
    static const std::vector<decimal_field> kPledges[6] = {
        {part::pledge_amount}, {part::pledge_free, part::pledge_blocked}, {part::pledge_blocked},
        {},                    {part::pledge_free},                         {}};
    std::string text;
    // Pledges have no fields for columns 3 and 5, so their texts are fixed here: a zero in one and
    // nothing in the other. Both still pass through FormatMoneyText.
    if (row_index == 1 && column == 3) {
        text = "0";
    } else if (row_index == 1 && column == 5) {
        // Empty text.
    } else {
        constexpr int kType = ZV_BCD_TYPE(26, 2);
        ZvBCDII sum{};
        // The type word is set to match kType, so that printing reads the digits with the same
        // scale as the additions wrote them.
        sum.type[0] = static_cast<uint8_t>(kType & 0xFF);
        sum.type[1] = static_cast<uint8_t>(kType >> 8);
        ZvBCDIISetZero(&sum);
        const auto add = [&](const std::vector<decimal_field>& fields) {
            for (const decimal_field& f : fields)
                ZvBCDIIAddTL(sum.data, kType, sum.data, kType, Digits(*r, f), TypeOf(f),
                             ZV_BCD_ROUND_HALF_UP);
        };
        if (row_index != 1) add(kMoney[column]);
        // The total row adds the pledges to the money (column 3 and 5 have
        // none of their own).
        if (row_index != 0) add(kPledges[column]);
        char buffer[100];
        ZvSysSNPrintf(buffer, sizeof buffer, "%B", &sum);
        text = buffer;
    }
    return FormatMoneyText(text, copecks ? 1 : 0);
}

ListColumnDef* GetMoneyColumnTable() {
    // A function-local static registers the table once, on the first call, even when several
    // threads arrive together. The result serves just to run the call.
    static const bool registered = CLanguageModules::Instance().RegisterColumnTable(g_money_columns);
    (void)registered;
    return g_money_columns;
}

// The timer gets a plain pointer to this document, so it must be gone before the members are; the
// destructor resets it first for that reason.
CMoneyDoc::CMoneyDoc(CMoneyDocSettings settings) : m_settings(std::move(settings)) {
    m_timer = std::make_unique<CTimerQueueTimer>(std::max(m_settings.re_ask_period, kMinPeriodMs),
                                                 &CMoneyDoc::PartUpdateCallback, this);
}

CMoneyDoc::~CMoneyDoc() {
    // Raised first, so a record that arrives during the shutdown returns before it takes the
    // document's lock.
    m_closing.store(true, std::memory_order_release);
    // No refresh runs after this.
    m_timer.reset();
    if (!m_stream) return;
    // The removal takes the stream's lock: a listener under way ends first.
    // The document's lock is not held while the stream closes.
    m_stream->RemoveAllListeners(this);
    m_stream->RequestClose();
    WaitStreamRemoved(*m_stream, m_settings.pump, m_settings.close_wait_ms, "CMoneyDoc");
}

bool CMoneyDoc::OnNewDocument() {
    try {
        if (!CZvDocument::OnNewDocument()) return false;
        if (m_settings.connection == nullptr) throw std::runtime_error("no connection \"base\"");
        ext::ref_ptr<CZvPartDataStream> stream(new CZvPartDataStream(m_settings.connection));
        // Attaches the listeners before the connection gets the stream, so the first rows are not
        // missed.
        UseStream(stream);
        m_settings.connection->AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(stream));
        return true;
    } catch (const std::exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CMoneyDoc::OnNewDocument() Runtime error : '%s'", e.what());
        return false;
    }
}

// Takes the listeners off the old stream without closing it and puts them on the new one. Null
// leaves the document without a stream.
void CMoneyDoc::UseStream(ext::ref_ptr<CZvPartDataStream> stream) {
    if (m_stream) m_stream->RemoveAllListeners(this);
    m_stream = std::move(stream);
    if (!m_stream) return;
    m_stream->AddRecordListener(this, &CMoneyDoc::OnNewRecord);
    m_stream->AddLifeNumListener(this, &CMoneyDoc::OnPartLifeNumChanged);
    m_stream->AddClearDeletedListener(this, &CMoneyDoc::OnPartClearDeleted);
}

// The reference to the stream is kept, so the destructor can still wait for its removal.
void CMoneyDoc::DetachFromStream() {
    if (!m_stream) return;
    m_stream->RequestClose();
    m_stream->RemoveAllListeners(this);
}

void CMoneyDoc::OnNewRecord(const void* data) {
    if (m_closing.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        const int64_t id = ext::ReadField(data, part::replID);
        // A nonzero replAct marks a deletion. An id that was never stored has nothing to remove
        // and is passed over.
        if (ext::ReadField(data, part::replAct) != 0) {
            const auto found = m_by_id.find(id);
            // The copy of the reference matters: Remove erases the map entries, and without it the
            // row could be freed while Remove still reads it.
            if (found != m_by_id.end()) Remove(row_ref(found->second));
        } else {
            row_ref n(new row);
            // The row gets its own copy of the bytes, so the indexes do not depend on the stream's
            // buffer after the call. Here data must hold at least row::kSize bytes.
            std::memcpy(n->data(), data, row::kSize);
            const auto found = m_by_id.find(id);
            if (found == m_by_id.end())
                Insert(n);
            else
                Replace(row_ref(found->second), n);
        }
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CMoneyDoc::OnNewRecord(). Exception", MB_OK);
    }
    // Set after any accepted call, including a deletion of an unknown id or a handled exception,
    // so the windows may refresh without a visible change.
    m_data_arrived.store(true, std::memory_order_release);
    m_changed.store(true, std::memory_order_release);
}

// Rows, indexes and totals are dropped together. Totals change only by differences, so one left
// behind would count its rows twice when they come in again.
void CMoneyDoc::OnPartLifeNumChanged(uint32_t /*life_num*/) {
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnPartLifeNumChanged()");
    std::lock_guard<std::mutex> guard(m_lock);
    m_by_id.clear();
    m_by_rev.clear();
    m_clients.clear();
    m_firms.clear();
    m_firm_totals.clear();
    m_grand_total.reset();
    m_data_arrived.store(true, std::memory_order_release);
    m_changed.store(true, std::memory_order_release);
}

void CMoneyDoc::OnPartClearDeleted(uint32_t table, int64_t revision) {
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnPartClearDeleted(%d, %I64d)",
             static_cast<int>(table), revision);
    std::lock_guard<std::mutex> guard(m_lock);
    if (table != part::kIndex) return;
    // The revision index is walked from its lowest entry. Remove erases that entry, which moves
    // the loop on, and it also takes the row out of the totals. The reference is copied because
    // the map's own one disappears on Remove's first step.
    while (!m_by_rev.empty() && m_by_rev.begin()->first <= revision)
        Remove(row_ref(m_by_rev.begin()->second));
    m_data_arrived.store(true, std::memory_order_release);
    m_changed.store(true, std::memory_order_release);
}

// A plain function for the timer, which hands back the document pointer given at construction.
void CMoneyDoc::PartUpdateCallback(void* document) {
    if (document != nullptr) static_cast<CMoneyDoc*>(document)->Update();
}

void CMoneyDoc::Update() {
    // A cheap test without the lock, so idle timer ticks do not hold up the listeners.
    if (!m_changed.load(std::memory_order_acquire)) return;
    IUiPoster* const ui = m_settings.poster;
    if (ui == nullptr) return;
    try {
        // The lock is held through the posts and the dialog_shown callback. It is a std::mutex, so
        // the callback must not call anything in the document that takes it again.
        std::lock_guard<std::mutex> guard(m_lock);
        if (ui->Exists(ui_target::money_view))
            ui->Post(ui_target::money_view, kWmRefreshView, 0, 0);
        for (const ui_target dialog : {ui_target::limit_client_dialog, ui_target::limit_firm_dialog,
                                       ui_target::limit_firm_vcb_dialog}) {
            // When the settings supply dialog_shown, its answer replaces the poster's own check.
            const bool shown =
                m_settings.dialog_shown ? m_settings.dialog_shown(dialog) : ui->Exists(dialog);
            if (shown) ui->Post(dialog, kWmRefreshView, 0, 0);
        }
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CMoneyDoc::PartUpdateCallback(). Exception", MB_OK);
    }
}

// Expects an id that is not stored yet, which OnNewRecord checks; a stored row has to go through
// Replace, or its old values would stay in the totals.
void CMoneyDoc::Insert(const row_ref& n) {
    m_by_id[Id(*n)] = n;
    m_by_rev[Rev(*n)] = n;
    const std::string firm(money::FirmCode(*n));
    if (money::IsFirmRow(*n)) {
        m_firms[firm] = n;
    } else {
        std::vector<row_ref>& rows = m_clients[firm];
        // Inserting at the lower bound keeps the firm's clients sorted, which the binary searches
        // rely on.
        rows.insert(LowerBound(rows, money::ClientCode(*n)), n);
    }
    AddToTotals(*n);
}

void CMoneyDoc::Replace(const row_ref& o, const row_ref& n) {
    // With another code the row may belong to another firm or change between firm and client, so
    // an update in place would leave it filed and summed in the wrong spot.
    if (money::ClientCode(*o) != money::ClientCode(*n)) {
        // Filed under another code: out of the old place, into the new one.
        Remove(o);
        Insert(n);
        return;
    }
    // The old revision is erased before the new one is stored: if both are equal, the other order
    // would delete the new entry.
    m_by_rev.erase(Rev(*o));
    m_by_rev[Rev(*n)] = n;
    const std::string firm(money::FirmCode(*o));
    if (money::IsFirmRow(*o)) {
        m_firms[firm] = n;
    } else {
        std::vector<row_ref>& rows = m_clients[firm];
        // Both rows have the same code here, so putting the new one in the old one's slot cannot
        // disturb the order.
        const auto at = LowerBound(rows, money::ClientCode(*o));
        if (at != rows.end()) *at = n;
    }
    // Totals move by the difference: a firm total of 500 with a client going from 200 to 250
    // becomes 300 and then 550.
    SubtractFromTotals(*o);
    AddToTotals(*n);
    m_by_id[Id(*n)] = n;
}

// Undoes Insert in the indexes and the totals. The caller must hold its own reference, since the
// index entries that refer to the row are erased while it is still being read.
void CMoneyDoc::Remove(const row_ref& o) {
    m_by_rev.erase(Rev(*o));
    const std::string firm(money::FirmCode(*o));
    if (money::IsFirmRow(*o)) {
        m_firms.erase(firm);
    } else {
        const auto rows = m_clients.find(firm);
        if (rows != m_clients.end()) {
            const auto at = LowerBound(rows->second, money::ClientCode(*o));
            // The lower bound may be the next client when the code is absent, so the code is
            // compared before anything is erased.
            if (at != rows->second.end() && money::ClientCode(**at) == money::ClientCode(*o))
                rows->second.erase(at);
        }
    }
    SubtractFromTotals(*o);
    m_by_id.erase(Id(*o));
}

// Firm rows go into the grand total and client rows into their firm's total, so neither sum counts
// the same money at both levels.
void CMoneyDoc::AddToTotals(const row& r) {
    const std::string firm(money::FirmCode(r));
    if (money::IsFirmRow(r)) {
        if (!m_grand_total) {
            // The first firm row serves as a template for the fields that are not reset. The
            // summed fields start from zero and the row is then added by GrandTotalStep, because
            // the firm's status may keep some of its values out.
            row_ref total(new row(r));
            SetCode(*total, money::kGrandTotalCode);
            for (const decimal_field& f : kGrandRuled) SetZero(*total, f);
            for (const decimal_field& f : kGrandAlways) SetZero(*total, f);
            for (const decimal_field& f : {part::coeff_go, part::coeff_liquidity,
                                           part::limit_spot_buy, part::limit_spot_buy_used,
                                           part::fee, part::fee_reserve})
                SetZero(*total, f);
            SetInt<int8_t>(*total, part::is_auto_update_limit, 0);
            SetInt<int8_t>(*total, part::is_auto_update_spot_limit, 0);
            SetInt<int8_t>(*total, part::no_fut_discount, 0);
            // Marks the total as having limits; a row with bit 0 clear is treated by the limit
            // texts as having none.
            SetInt<int8_t>(*total, part::limits_set, 1);
            m_grand_total = total;
        }
        GrandTotalStep(r, false);
        return;
    }
    const auto found = m_firm_totals.find(firm);
    if (found == m_firm_totals.end()) {
        // A copy of the first client row already is the sum of one row, so only the type words are
        // set. The early return below keeps it from being added a second time.
        row_ref total(new row(r));
        SetCode(*total, money::kFirmTotalCode);
        for (const decimal_field& f : kFirmSummed) SetType(*total, f);
        for (const decimal_field& f : {part::coeff_go, part::coeff_liquidity, part::limit_spot_buy,
                                       part::limit_spot_buy_used})
            SetZero(*total, f);
        SetInt<int8_t>(*total, part::is_auto_update_limit, 0);
        SetInt<int8_t>(*total, part::is_auto_update_spot_limit, 0);
        SetInt<int8_t>(*total, part::no_fut_discount, 0);
        SetInt<int8_t>(*total, part::limits_set, 1);
        m_firm_totals.emplace(firm, total);
        return;
    }
    for (const decimal_field& f : kFirmSummed) Step(*found->second, r, f, false);
}

// Without a total there is nothing to take away. A firm's total stays in the map after its last
// client has been subtracted.
void CMoneyDoc::SubtractFromTotals(const row& r) {
    if (money::IsFirmRow(r)) {
        if (m_grand_total) GrandTotalStep(r, true);
        return;
    }
    const auto found = m_firm_totals.find(std::string(money::FirmCode(r)));
    if (found == m_firm_totals.end()) return;
    for (const decimal_field& f : kFirmSummed) Step(*found->second, r, f, true);
}

// For a firm whose status has bit 0 or 1 set, the ruled fields count only when negative: with
// status 2, a money_free of -50 is summed and a money_amount of 300 is not. vm_intercl and
// balance_money are summed whatever the status. Requires an existing grand total, which both
// callers ensure.
void CMoneyDoc::GrandTotalStep(const row& r, bool subtract) {
    const bool negative_only = (FirmStatus(money::FirmCode(r)) & 3) != 0;
    for (const decimal_field& f : kGrandRuled)
        if (!negative_only || ext::ReadField(r.data(), f) < 0) Step(*m_grand_total, r, f, subtract);
    for (const decimal_field& f : kGrandAlways) Step(*m_grand_total, r, f, subtract);
}

// Asks for the status under the firm code with "000" added, so "AB01" becomes "AB01000". Without a
// callback the status is 0 and values of either sign are summed. The row listeners reach this with
// m_lock held, so the callback must not enter the document again.
int32_t CMoneyDoc::FirmStatus(std::string_view firm) {
    if (!m_settings.firm_status) return 0;
    return m_settings.firm_status(std::string(firm) + "000");
}

// Ignores null and views already listed. The document does not own the views, so each must be
// removed before it is destroyed.
void CMoneyDoc::AddMoneyView(IMoneyView* view) {
    if (view != nullptr && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CMoneyDoc::RemoveMoneyView(IMoneyView* view) { std::erase(m_views, view); }

void CMoneyDoc::ApplyViewProperties() {
    for (IMoneyView* view : m_views) view->ApplyProperties();
}

// Finds a client's row by exact code for a client user, otherwise the firm's own row, and returns
// an empty reference when there is none. It takes no lock itself, so the caller has to hold m_lock
// while listeners can change the maps; the returned reference keeps the row alive afterwards.
row_ref CMoneyDoc::ShownRow(const std::string& firm_code, bool client_user,
                            const std::string& client_code) {
    if (client_user) {
        const auto rows = m_clients.find(firm_code);
        if (rows == m_clients.end()) return row_ref();
        const auto at = LowerBound(rows->second, client_code);
        // The search stops at the first code not below the wanted one, so a different code there
        // means that the client is absent.
        if (at == rows->second.end() || money::ClientCode(**at) != client_code) return row_ref();
        return *at;
    }
    const auto found = m_firms.find(firm_code);
    return found != m_firms.end() ? found->second : row_ref();
}
