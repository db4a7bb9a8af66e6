/*
 * Does the arithmetic and the reference data lookups behind the withdrawal dialog. A typed sum
 * passes FilterSumText and ParseSum, WithdrawalOrders keeps it as text in code order, and
 * OrderText builds the outgoing list with a total worked out in decimals. The account and client
 * functions take the store's lock for the length of one call and hand back copies, so their
 * results can be used after the lock is gone. An account index, though, is only as good as the
 * table it was read from.
 */
#include "transfers/withdrawal_orders.h"

#include <algorithm>
#include <string_view>

#include "base/order_send.h"
#include "base/stores/fut_info_store.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"

namespace transfers {

namespace {

namespace t = futinfo::t;

// Room for every typed sum (kSumDigits before the point) and for the total
// of a list of them.
constexpr int kSumType = ZV_BCD_TYPE(20, 2);
constexpr int kTotalType = ZV_BCD_TYPE(40, 2);

// Inexact counts as bad, so a text with more decimals than the type has is refused and not
// rounded.
constexpr uint32_t kBadStatus =
    ZV_BCD_OVERFLOW | ZV_BCD_FAILED | ZV_BCD_INVALID | ZV_BCD_INEXACT | ZV_BCD_NAN;

// The type code is split over the value's two type bytes, low byte first, before the value is
// zeroed.
ZvBCDII Typed(int type) {
    ZvBCDII v{};
    v.type[0] = static_cast<uint8_t>(type & 0xFF);
    v.type[1] = static_cast<uint8_t>((type >> 8) & 0xFF);
    ZvBCDIISetZero(&v);
    return v;
}

}  // namespace

std::string FilterSumText(const std::string& text, bool* bad) {
    std::string out = text;
    bool dropped = false;
    // Each pass drops the first bad character and scans again, so whether a point belongs is
    // judged on the text left so far.
    for (size_t at; (at = FirstBadNumericChar(out, false, false)) != std::string::npos;) {
        out.erase(at, 1);
        dropped = true;
    }
    // The point and two digits after it stay: "1234.567" has its point at 4 and is cut to 7
    // characters, "1234.56". Cutting for length does not set `bad`; only a dropped character does.
    const size_t point = out.find('.');
    if (point != std::string::npos)
        out.resize(std::min(out.size(), point + 3));
    else if (out.size() > kSumDigits)
        out.resize(kSumDigits);
    if (bad != nullptr) *bad = dropped;
    return out;
}

bool ParseSum(const std::string& text, ZvBCDII* sum) {
    if (text.empty() || text.size() > kSumEditChars) return false;
    ZvBCDII v = Typed(kSumType);
    char* end = nullptr;
    // The rounding mode has no effect on an accepted sum: "1.005" comes back inexact and is
    // refused below. The end pointer catches text left over after a readable number. `sum` is
    // written only on success.
    const uint32_t status = ZvBCDIIGetFromStrEx(&v, text.c_str(), ZV_BCD_ROUND_HALF_UP, &end);
    if ((status & (kBadStatus | ZV_BCD_ZERO | ZV_BCD_NEGATIVE)) != 0) return false;
    if (end == nullptr || *end != '\0') return false;
    *sum = v;
    return true;
}

std::string SumText(const ZvBCDII& sum) {
    char text[96];
    if (ZvBCDIIFormat(text, &sum, 2, 0) != 0) return std::string();
    return text;
}

std::string TotalText(std::span<const ext::WithdrawalRow> rows) {
    // The total has a wider type than the amounts, which leaves room for the sum of many large
    // orders.
    ZvBCDII total = Typed(kTotalType);
    for (const ext::WithdrawalRow& row : rows) {
        ZvBCDII amount = Typed(kSumType);
        if ((ZvBCDIIGetFromStr(&amount, row.amount.c_str()) & kBadStatus) != 0) continue;
        ZvBCDIIAdd(&total, &total, &amount);
    }
    return SumText(total);
}

size_t WithdrawalOrders::Add(const std::string& code, const ZvBCDII& sum) {
    // The lower bound puts the new order before those of an equal code: adding B to A, B, B
    // answers index 1.
    const auto at = std::lower_bound(
        m_rows.begin(), m_rows.end(), code,
        [](const ext::WithdrawalRow& r, const std::string& c) { return r.code < c; });
    const size_t index = static_cast<size_t>(at - m_rows.begin());
    m_rows.insert(at, ext::WithdrawalRow{code, SumText(sum)});
    return index;
}

bool WithdrawalOrders::Delete(size_t index) {
    if (index >= m_rows.size()) return false;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void WithdrawalOrders::DropFront(size_t n) {
    // The clamp makes an n larger than the list empty it and not run past its end.
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(n, m_rows.size())));
}

std::string WithdrawalOrders::Firm() const {
    return m_rows.empty() ? std::string() : m_rows.front().code.substr(0, 4);
}

ext::WithdrawalList OrderText(std::span<const ext::WithdrawalRow> rows) {
    // list.rows is the number of leading orders that fit, and the total must cover just those.
    // With 100.00, 50.00 and 25.00 of which two fit, it is "150.00".
    ext::WithdrawalList list = ext::BuildWithdrawalList(rows);
    // The list's own total adds doubles; the exchange wants the exact sum.
    list.total = TotalText(rows.first(list.rows));
    return list;
}

TooLong CheckAccountWidths(const AccountTexts& a) {
    struct Field {
        const std::string& text;
        uint32_t label;
        size_t chars;
    };
    const Field fields[] = {{a.tn_account, 842, kTnAccountChars},
                            {a.corr_account, 843, kCorrAccountChars},
                            {a.vatin, 846, kVatinChars}};
    for (const Field& f : fields) {
        // The width is counted in the one-byte characters of the wire text, since a Cyrillic
        // letter takes two bytes in UTF-8.
        std::string wire;
        // A text CP1251 cannot hold is refused by the sending itself.
        const size_t n = ext::ToWireText(f.text, &wire) ? wire.size() : f.text.size();
        // A text that fills its field exactly still passes; the first field that is too long ends
        // the check.
        if (n > f.chars) return {f.label, f.chars};
    }
    return {};
}

bool ReadAccount(CZvFutInfoDataStream& store, int index, AccountTexts* out) {
    // The row's memory is read under the lock and copied out as strings. A bad index leaves `out`
    // untouched.
    ext::scoped_lock lock(store.GetLock());
    const auto& accounts = store.TransferAccounts();
    if (index < 0 || static_cast<size_t>(index) >= accounts.size()) return false;
    const unsigned char* d = accounts[static_cast<size_t>(index)]->data();
    out->repl_id = ext::ReadField(d, t::trf_accounts::replID);
    out->code = ext::ReadField(d, t::trf_accounts::client_code);
    out->name = ext::ReadField(d, t::trf_accounts::name);
    out->tn_account = ext::ReadField(d, t::trf_accounts::tn_account);
    out->bank = ext::ReadField(d, t::trf_accounts::bank);
    out->corr_account = ext::ReadField(d, t::trf_accounts::corr_account);
    out->bic = ext::ReadField(d, t::trf_accounts::bic);
    out->vatin = ext::ReadField(d, t::trf_accounts::vatin);
    return true;
}

std::vector<std::string> AccountEntries(CZvFutInfoDataStream& store) {
    ext::scoped_lock lock(store.GetLock());
    std::vector<std::string> out;
    for (const auto& a : store.TransferAccounts())
        out.push_back("[" + ext::ReadField(a->data(), t::trf_accounts::client_code) + "] " +
                      ext::ReadField(a->data(), t::trf_accounts::tn_account));
    return out;
}

int FindAccount(CZvFutInfoDataStream& store, int64_t repl_id) {
    // The lock ends with the call, so the index may be stale once the table changes; the replID is
    // what identifies the account.
    ext::scoped_lock lock(store.GetLock());
    const auto& accounts = store.TransferAccounts();
    for (size_t i = 0; i < accounts.size(); ++i)
        if (ext::ReadField(accounts[i]->data(), t::trf_accounts::replID) == repl_id)
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> ClientEntries(CZvFutInfoDataStream& store, int index,
                                       const std::string& list_firm) {
    ext::scoped_lock lock(store.GetLock());
    std::vector<std::string> out;
    const auto& accounts = store.TransferAccounts();
    if (index < 0 || static_cast<size_t>(index) >= accounts.size()) return out;
    const unsigned char* account = accounts[static_cast<size_t>(index)]->data();
    const auto& clients = store.AllClients();
    const auto entry = [&](const unsigned char* client) {
        out.push_back(ext::ReadField(client, t::investr::client_code) + " " +
                      ext::ReadField(client, t::investr::name));
    };
    if (ext::ReadField(account, t::trf_accounts::is_multicode) != 0) {
        const std::string_view tn = ext::TextView(account, t::trf_accounts::tn_account);
        for (const auto& m : store.TransferAccountMap()) {
            if (ext::TextView(m->data(), t::trf_accounts_map::tn_account) != tn) continue;
            const std::string_view code = ext::TextView(m->data(), t::trf_accounts_map::client_code);
            // The lower bound may land on the next code when the mapped client is absent, so the
            // code is compared before the client is taken. Clients come out in the order of the
            // map table.
            const auto found = clients.lower_bound(code);
            if (found == clients.end() ||
                ext::TextView((*found)->data(), t::investr::client_code) != code)
                continue;
            if (list_firm.empty() || code.starts_with(list_firm)) entry((*found)->data());
        }
        return out;
    }
    // The pattern shortens in two steps: "AB00000" becomes "AB00" and then "AB", "AB01000" stops
    // at "AB01", and "AB01005" stays whole and matches as a prefix.
    std::string_view pattern = ext::TextView(account, t::trf_accounts::client_code);
    if (pattern.ends_with("000")) {
        pattern = pattern.substr(0, 4);
        if (pattern.ends_with("00")) pattern = pattern.substr(0, 2);
    }
    for (const auto& c : clients) {
        const std::string_view code = ext::TextView(c->data(), t::investr::client_code);
        if (!code.starts_with(pattern)) continue;
        // This narrows the pattern's matches to the firm of the orders already in the list; an
        // empty list_firm lets every firm through.
        if (!list_firm.empty() && code.substr(0, 4) != list_firm) continue;
        // The status bits count only for the two-character pattern, which spans several firms. The
        // firm's row is looked up by the client's first four characters plus "000".
        if (pattern.size() == 2) {
            if ((ext::ReadField(c->data(), t::investr::status) & 0x2) != 0) continue;
            // GetDiler answers a firm it does not hold with a row it does not
            // store: such a client is listed.
            const auto firm = store.GetDiler(std::string(code.substr(0, 4)) + "000");
            if ((ext::ReadField(firm->data(), t::diler::status) & 0x2) != 0) continue;
        }
        entry(c->data());
    }
    return out;
}

}  // namespace transfers
