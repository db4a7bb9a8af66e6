// CBaseBondTable: the base bond chosen for each bond-futures contract
// (contract isin_id to bond_id), kept by the application, saved in the
// settings file, and the yield of that bond at a futures price, which the
// "USD" column shows for such a contract.
//
// The yield: target = R(coeff_conversion x price / lot_volume), R rounding
// to 1e-7; the bisection on [0, 20] (at most 50 halvings) looks for the rate
// r at which R(P + C - A) meets the target within 1e-7, where C discounts
// the coupons of fut_bond_nkd dated at or after the contract's expiration,
// A is the last accrued interest row at or after it, and P discounts the
// nominal at date_redempt, or the repayments of fut_bond_nominal when bit
// 0x04 of bond_type is set. Bits 0x08 (US rule) and 0x10 (European rule,
// without 0x08) count 30/360 days and compound semi-annually; without them
// actual days and annual compounding. Days are divided by year_base.
// A bisection that never meets the target gives no yield.
//
// Every result (yield or none) is cached by (isin_id, bond_id, price), a
// price matching within 2^-23; the cache is emptied whenever the reference
// data or the session's instruments end a block of data (a coupon or an
// instrument row changed), and when it grows past kCacheLimit entries.
//
// Threads and locks: the map is used on the GUI thread (its own mutex keeps
// a reader from another thread safe). A yield takes the reference-data
// store's lock, then the cache's mutex, then (for the instrument) the
// instruments store's lock, the innermost of the terminal. The stores'
// data-end listeners only raise a flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/stores/store_rows.h"
#include "ext/schemes/fut_info.h"

class CZvFutInfoDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}

namespace basebond {

// One dated amount of a bond: a coupon or accrued interest (fut_bond_nkd)
// or a repayment of nominal (fut_bond_nominal); dates are time values.
struct DatedAmount {
    int64_t date = 0;
    double amount = 0;
    bool coupon = false;
};

// What the yield of one bond at one futures price is computed from.
struct BondTerms {
    double price = 0;        // the futures price
    double coeff = 0;        // coeff_conversion
    double lot_volume = 0;   // the contract's lot_volume
    int64_t expiration = 0;  // the contract's d_exp
    double face = 0;         // the registry's nominal
    int64_t redemption = 0;  // date_redempt
    int32_t year_base = 0;
    int32_t bond_type = 0;
    std::vector<DatedAmount> nkd;       // in arrival order
    std::vector<DatedAmount> nominals;  // in arrival order
};

// R(v): v rounded to a multiple of 1e-7.
double Round7(double v);
// The target of the bisection: R(coeff x price / lot_volume); 0 without a
// lot volume.
double TargetOf(const BondTerms& terms);
// R(P + C - A) at the rate r (a fraction).
double PriceAtRate(const BondTerms& terms, double r);
// The rate (a fraction) at which PriceAtRate meets TargetOf; 0 for a price
// within 2^-23 of 0 (no halving); nothing when 50 halvings do not meet it or
// year_base is not positive. `halvings`, when given, is increased by the
// halvings run.
std::optional<double> SolveRate(const BondTerms& terms, uint64_t* halvings = nullptr);

}  // namespace basebond

class CBaseBondTable {
  public:
    using BondRef = stores::row_ref<ext::schemes::fut_info::fut_bond_registry>;
    // More entries than this and the cache starts again empty.
    static constexpr size_t kCacheLimit = 100000;

    // A bond-futures contract with its bonds in list order; `qualifies`
    // tells whether the bond is in the bond map with the flag that lets it
    // be a base bond.
    struct Bond {
        int32_t bond_id = 0;
        bool qualifies = false;
    };
    struct Contract {
        int32_t isin_id = 0;
        std::vector<Bond> bonds;
    };
    // Reads an ini value of section "Zezize" with its default.
    using IniReader = std::function<int32_t(const std::string& key, int32_t def)>;

    CBaseBondTable() = default;
    ~CBaseBondTable();
    CBaseBondTable(const CBaseBondTable&) = delete;
    CBaseBondTable& operator=(const CBaseBondTable&) = delete;

    // The stores the yields are computed from (either may be null: then no
    // yield). Listens to both stores' data ends until detached or destroyed;
    // the stores must outlive the attachment.
    void Attach(CZvFutInfoDataStream* info, ext::CZvFutSessContentsDataStream* instruments);
    void Detach();

    // Clears the table, then for each contract reads "BaseBond<isin_id>"
    // (default -1) and sets the contract's entry to its first qualifying
    // bond, in list order, that equals the saved value (any when -1). A saved
    // value no qualifying bond has leaves no entry.
    void LoadFromIni(const std::vector<Contract>& contracts, const IniReader& read);
    // The same from the futures reference data (the contracts of
    // fut_bond_isin in ascending isin_id, their rows in arrival order, a bond
    // qualifying when the bond map holds it with bit 0x2 of bond_type) and
    // the ini file, under the store's lock.
    void LoadFromIni(CZvFutInfoDataStream& store, const std::string& ini_file);
    static std::vector<Contract> BondContractsOf(CZvFutInfoDataStream& store);

    // Writes "BaseBond<isin_id>" = the chosen bond for every entry into the
    // section "Zezize" of the ini file at once (the other keys stay; keys of
    // contracts no longer in the table stay too); false when the file could
    // not be written.
    bool SaveToIni(const std::string& ini_file) const;

    // True when the table holds an entry for the contract.
    bool IsBondContract(int32_t isin_id) const;
    // The chosen bond of the contract; false when there is none.
    bool GetBond(int32_t isin_id, int32_t& bond_id) const;
    // Makes the bond the contract's chosen one (kept for the session and
    // saved with the others).
    void SetBond(int32_t isin_id, int32_t bond_id);

    // The yield in percent of the contract's base bond at the futures price;
    // false (yield untouched) without an entry, without the bond in the
    // registry or with the bond no longer eligible, and when the bond has no
    // yield at that price.
    bool GetBaseBondYield(int32_t isin_id, double price, double& yield);
    // The cached yield in percent of the bond, computed on a miss; nothing
    // when there is none.
    std::optional<double> GetCachedYield(int32_t isin_id, int32_t bond_id, double price);
    // The computation (a fraction); 0 for a contract, bond or instrument
    // without data.
    std::optional<double> SolveYield(int32_t isin_id, int32_t bond_id, double price);
    // The old name of GetBaseBondYield, for the value functions.
    bool CalcValue(int32_t isin_id, double price, double& value) {
        return GetBaseBondYield(isin_id, price, value);
    }

    // The registry rows of the contract's bonds (every bond its fut_bond_isin
    // rows name that the registry holds), stably sorted by CompareBondNames.
    void ListContractBonds(int32_t isin_id, std::vector<BondRef>& bonds);
    // small_name of `a` before that of `b` in the user's collation.
    static bool CompareBondNames(const BondRef& a, const BondRef& b);

    // Drops every cached yield at the next request.
    void InvalidateCache() { m_stale.store(true); }
    // For tests: the cached entries, and the halvings run so far.
    size_t CacheSize();
    uint64_t Halvings() const { return m_halvings.load(); }

  private:
    struct Key {
        int32_t isin_id;
        int32_t bond_id;
        double price;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct KeyEqual {
        bool operator()(const Key& a, const Key& b) const;
    };
    void OnDataEnd() { InvalidateCache(); }

    mutable std::mutex m_mutex;  // the map
    std::map<int32_t, int32_t> m_bonds;
    std::mutex m_cache_mutex;
    std::unordered_map<Key, std::optional<double>, KeyHash, KeyEqual> m_cache{10};
    std::atomic<bool> m_stale{false};
    std::atomic<uint64_t> m_halvings{0};
    CZvFutInfoDataStream* m_info = nullptr;
    ext::CZvFutSessContentsDataStream* m_instruments = nullptr;
};

// The application's table: the one the application registered, else a
// table of the process.
CBaseBondTable& GetBaseBondTable();
void SetBaseBondTable(CBaseBondTable* table);
