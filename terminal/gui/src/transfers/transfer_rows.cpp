/*
 * Keeps one set of shared row objects under three orders (replID, revision, display order) and
 * turns a row into the texts of its cells. Apply takes each row of the stream and sends it through
 * Insert, Remove or a swap in place, so that the three containers always hold the same rows. Find
 * bisects the display vector by client code and replID, so a row must not change its code while it
 * is in there. The class takes no lock itself.
 */
#include "transfers/transfer_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/res_string.h"
#include "zvsys/bcd.h"
#include "zvsys/print.h"

namespace transfers {

namespace {

using mt = money_transfers;

int64_t Id(const row& r) { return ext::ReadField(r.data(), mt::replID); }
int64_t Rev(const row& r) { return ext::ReadField(r.data(), mt::replRev); }
std::string_view Code(const row& r) { return ext::TextView(r.data(), mt::client_code); }

// The list's order: client_code byte-wise, then replID.
bool Before(const row& a, const row& b) {
    const std::string_view ca = Code(a), cb = Code(b);
    if (ca != cb) return ca < cb;
    return Id(a) < Id(b);
}

std::string Amount(const row& r) {
    ZvBCDII value{};
    std::memcpy(&value, r.data() + mt::amount.offset, mt::amount.size());
    char text[100];
    if (ZvSysSNPrintf(text, sizeof text, "%B", &value) < 0) return std::string();
    return text;
}

std::string TimeOfDay(const row& r) {
    const ZvTIME t = ext::ReadField(r.data(), mt::moment);
    char text[16];
    // The remainders hold each part to two digits, so the text fits the buffer whatever bytes the
    // row brings.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{t.hour} % 100u,
                  unsigned{t.minute} % 100u, unsigned{t.second} % 100u);
    return text;
}

}  // namespace

bool IsUnrealized(const void* data) {
    return ext::ReadField(data, mt::state) == 0 && ext::ReadField(data, mt::type) == 0;
}

uint32_t StateStringId(int32_t state, int8_t type) {
    switch (state) {
        // State 0 with type 0 is the order IsUnrealized accepts; it has no string, and its cell
        // stays empty.
        case 0: return type != 0 ? 7637 : 0;
        case 1: return 7630;
        case 2: return 7631;
        case 3: return 7632;
        case 4: return 7633;
        case 5: return 7634;
        case 12:
        case 13:
        case -1:
        case -11:
        case -13: return 7635;
        case 22:
        case 23: return 7638;
        default: return 7636;
    }
}

std::string CellText(const row& r, int column) {
    const unsigned char* d = r.data();
    switch (column) {
        case 0: return ext::ReadField(d, mt::client_code);
        case 1: return Amount(r);
        case 2: return TimeOfDay(r);
        case 3: {
            const uint32_t id = StateStringId(ext::ReadField(d, mt::state), ext::ReadField(d, mt::type));
            return id == 0 ? std::string() : LoadResString(id);
        }
        case 4: return ext::ReadField(d, mt::rcv_name);
        case 5: return ext::ReadField(d, mt::tn_account);
        case 6: return ext::ReadField(d, mt::bank);
        case 7: return ext::ReadField(d, mt::corr_account);
        case 8: return ext::ReadField(d, mt::bic);
        case 9: return ext::ReadField(d, mt::vatin);
        default: return std::string();
    }
}

bool MoneyTransferRows::Apply(const void* data) {
    const int64_t id = ext::ReadField(data, mt::replID);
    const auto found = m_by_id.find(id);
    if (ext::ReadField(data, mt::replAct) != 0) {
        // The copied reference keeps the row alive while Remove erases the map entries that own it
        // and still reads its keys.
        if (found != m_by_id.end()) Remove(row_ref(found->second));
        return false;
    }
    row_ref n(new row);
    std::memcpy(n->data(), data, row::kSize);
    if (found == m_by_id.end()) {
        Insert(n);
    } else if (Code(*found->second) != Code(*n)) {
        // Its place in the list changes with its code.
        Remove(row_ref(found->second));
        Insert(n);
    } else {
        const row_ref o = found->second;
        // Code and replID are unchanged here, so the row keeps its place and only the object is
        // swapped. The old revision is erased before the new one is entered, so an equal revision
        // is not lost.
        m_by_rev.erase(Rev(*o));
        m_by_rev[Rev(*n)] = n;
        const auto at = Find(*o);
        if (at != m_shown.end()) *at = n;
        found->second = n;
    }
    return IsUnrealized(data);
}

void MoneyTransferRows::Clear() {
    m_by_id.clear();
    m_by_rev.clear();
    m_shown.clear();
}

void MoneyTransferRows::ClearBelow(int64_t revision) {
    // The lowest revision is at the front, so the loop stops at the first row to keep. With
    // revisions 5, 7 and 9 and a bound of 7, only 5 goes.
    while (!m_by_rev.empty() && m_by_rev.begin()->first < revision)
        Remove(row_ref(m_by_rev.begin()->second));
}

void MoneyTransferRows::Insert(const row_ref& n) {
    m_by_id[Id(*n)] = n;
    m_by_rev[Rev(*n)] = n;
    const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), n,
                                     [](const row_ref& a, const row_ref& b) { return Before(*a, *b); });
    m_shown.insert(at, n);
}

void MoneyTransferRows::Remove(const row_ref& o) {
    m_by_rev.erase(Rev(*o));
    const auto at = Find(*o);
    if (at != m_shown.end()) m_shown.erase(at);
    m_by_id.erase(Id(*o));
}

std::vector<row_ref>::iterator MoneyTransferRows::Find(const row& r) {
    const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), r,
                                     [](const row_ref& a, const row& b) { return Before(*a, b); });
    // The bisection gives the first row not ordered before r, which may be another one; the replID
    // tells whether it is the row sought.
    return at != m_shown.end() && Id(**at) == Id(r) ? at : m_shown.end();
}

}  // namespace transfers
