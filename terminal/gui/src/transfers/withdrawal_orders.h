// What the withdrawal orders dialog works out without its widgets: the sum
// edit's filter, the list of orders with its exact total, the order text
// that goes out, the clients a settlement account admits and the
// account's texts. Qt-free.
//
// Sums are exact decimals of two places (the base library's decimal):
// a typed sum is read as text, never through a double, and a total is the
// exact sum of its orders, which the exchange compares with the lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ext/tx_values.h"
#include "zvsys/bcd.h"

class CZvFutInfoDataStream;

namespace transfers {

// The sum edit: at most this many characters, and this many without a
// point.
inline constexpr size_t kSumEditChars = 17;
inline constexpr size_t kSumDigits = 14;

// The sum edit's text filtered: only digits and the first point stay, at
// most two digits after the point, at most kSumDigits characters without
// one. `bad` (when given) tells whether a character that does not belong
// was dropped.
std::string FilterSumText(const std::string& text, bool* bad = nullptr);

// A sum typed into the edit, read exactly: false for an empty or
// unreadable text, a sum of more than two decimals or one not above 0.
bool ParseSum(const std::string& text, ZvBCDII* sum);
// A decimal as "%.2f" would print it (two places, rounded half up).
std::string SumText(const ZvBCDII& sum);
// The exact sum of the amounts, "%.2f"; "0.00" for none. An amount that
// does not read counts as 0.
std::string TotalText(std::span<const ext::WithdrawalRow> rows);

// The dialog's list: orders by code (byte-wise), an order going before any
// order of an equal code.
class WithdrawalOrders {
  public:
    // Inserts the order; answers its index.
    size_t Add(const std::string& code, const ZvBCDII& sum);
    // False for an index the list lacks.
    bool Delete(size_t index);
    // The first `n` orders gone.
    void DropFront(size_t n);
    void Clear() { m_rows.clear(); }

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const ext::WithdrawalRow& at(size_t i) const { return m_rows[i]; }
    std::span<const ext::WithdrawalRow> rows() const { return m_rows; }
    // The first four characters of the first order's code; empty for an
    // empty list.
    std::string Firm() const;
    std::string Total() const { return TotalText(m_rows); }

  private:
    std::vector<ext::WithdrawalRow> m_rows;
};

// The order text of a FutReturnMoney: the lines of the first orders that
// fit kWithdrawalListLimit characters, with the exact total of those.
ext::WithdrawalList OrderText(std::span<const ext::WithdrawalRow> rows);

// The texts of a settlement account (UTF-8) and its replID.
struct AccountTexts {
    int64_t repl_id = -1;
    std::string code, name, tn_account, bank, corr_account, bic, vatin;
};

// The message fields the account's texts must fit, in CP1251 characters.
inline constexpr size_t kTnAccountChars = 20, kCorrAccountChars = 20, kVatinChars = 12;
// The label (dialog 271) of the first of the settlement account,
// correspondent account and tax number that is longer than its message
// field, with the field's width; 0 when all fit.
struct TooLong {
    uint32_t label = 0;
    size_t chars = 0;
};
TooLong CheckAccountWidths(const AccountTexts& account);

// The reference data the dialog reads, each call under the store's lock.
// Account `index` of trf_accounts: its texts; false for an index the
// table lacks.
bool ReadAccount(CZvFutInfoDataStream& store, int index, AccountTexts* out);
// The accounts' combo entries: "[", code, "] ", tn_account, in the store's
// order.
std::vector<std::string> AccountEntries(CZvFutInfoDataStream& store);
// The index of the account of the replID, -1 for none.
int FindAccount(CZvFutInfoDataStream& store, int64_t repl_id);

// The client combo's entries ("<code> <name>") that account `index`
// admits: with is_multicode the clients trf_accounts_map lists for its
// tn_account; otherwise the clients whose code starts with the account's
// pattern (its code; "000" at its end leaves the first 4 characters, and
// "00" at their end the first 2, which leaves out a client of status bit
// 0x2 or of a firm whose diler row has it). With `list_firm` only that
// firm's clients.
std::vector<std::string> ClientEntries(CZvFutInfoDataStream& store, int index,
                                       const std::string& list_firm);

}  // namespace transfers
