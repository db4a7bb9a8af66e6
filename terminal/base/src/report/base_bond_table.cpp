/*
 * Works out the yield of the bond behind a bond futures contract from the contract's price. The
 * table holds one chosen bond per contract, read from and saved to an ini file, and gathers the
 * bond's terms from two data streams. The rate is found by halving an interval until the
 * discounted payments match the price, and the answer is cached by contract, bond and price. The
 * info stream's lock is taken before the table's own mutexes, and it must be re-entrant because
 * the inner steps take it again.
 */
#include "base/base_bond_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/contract_spec.h"
#include "base/format_helpers.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/records/time_value.h"
#include "ext/scoped_lock.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"
#include "zvsys/ini.h"

namespace t = futinfo::t;

namespace basebond {

namespace {

constexpr double kPriceEpsilon = 1.0 / (1 << 23);  // 2^-23
// Serves both as the rounding grid of prices and as the tolerance of the rate search.
constexpr double kStep = 1e-7;
// Fifty halvings narrow the interval from 0 to 20 down to about 2e-14.
constexpr int kMaxHalvings = 50;

bool ThirtySixty(int32_t bond_type) {
    return (bond_type & 0x18) != 0;
}

// Whole days from a to b by the bond's day count.
int64_t DaysBetween(int32_t bond_type, int64_t a, int64_t b) {
    // With bit 0x08 set the last argument is false; with 0x10 alone it is true.
    if (ThirtySixty(bond_type)) return Days360(a, b, (bond_type & 0x08) == 0);
    // The times are in seconds and part of a day is dropped: 90000 seconds make one day.
    return (b - a) / 86400;
}

// The discount factor of K years at the rate r.
double Discount(int32_t bond_type, double r, double years) {
    // These bonds compound twice a year: 8% over one year gives 1.04 * 1.04 = 1.0816, where the
    // yearly rule below gives 1.08.
    if (ThirtySixty(bond_type)) return std::pow(1 + r / 2, 2 * years);
    return std::pow(1 + r, years);
}

}  // namespace

double Round7(double v) {
    return std::floor(v / kStep + 0.5) * kStep;
}

// Turns the futures price into the bond price to be matched: coeff 1.1, price 10000 and a lot of
// 10 give 1100. A zero lot gives 0 in place of a division by zero.
double TargetOf(const BondTerms& terms) {
    if (terms.lot_volume == 0) return 0;
    return Round7(terms.coeff * terms.price / terms.lot_volume);
}

// Values the bond at contract expiration for the rate r: later payments are discounted back to
// that day and accrued interest is taken off. A face of 1000 due in two years without coupons
// gives 1000 / 1.21 = 826.446281 at r = 0.1. year_base must not be zero; SolveRate checks this
// first.
double PriceAtRate(const BondTerms& terms, double r) {
    const double yb = terms.year_base;
    double coupons = 0, accrued = 0;
    for (const DatedAmount& row : terms.nkd) {
        // Payments before expiration do not count towards the value on that day.
        if (row.date < terms.expiration) continue;
        if (row.coupon) {
            const double years = DaysBetween(terms.bond_type, terms.expiration, row.date) / yb;
            if (years >= 0) coupons += row.amount / Discount(terms.bond_type, r, years);
        } else {
            // A row that is not a coupon states accrued interest, which is taken as it is, without
            // discounting.
            accrued = row.amount;
        }
    }
    double principal = 0;
    // With this bit set the principal is the sum of the dated parts in `nominals`; otherwise the
    // whole face is due at redemption.
    if ((terms.bond_type & 0x04) != 0) {
        for (const DatedAmount& row : terms.nominals) {
            if (row.date < terms.expiration) continue;
            const double years = DaysBetween(terms.bond_type, terms.expiration, row.date) / yb;
            if (years >= 0) principal += row.amount / Discount(terms.bond_type, r, years);
        }
    } else {
        const double years = DaysBetween(terms.bond_type, terms.expiration, terms.redemption) / yb;
        principal = terms.face / Discount(terms.bond_type, r, years);
    }
    return Round7(principal + coupons - accrued);
}

// Returns the rate as a fraction, or nothing when no rate from 0 to 20 fits, as when the target
// lies above the bond's value at rate zero. `halvings` may be null; otherwise the steps are added
// to what it holds.
std::optional<double> SolveRate(const BondTerms& terms, uint64_t* halvings) {
    if (std::fabs(terms.price) <= kPriceEpsilon) return 0.0;
    if (terms.year_base <= 0) return std::nullopt;
    const double target = TargetOf(terms);
    double lo = 0, hi = 20;
    for (int i = 0; i < kMaxHalvings; ++i) {
        const double r = (lo + hi) / 2;
        if (halvings) ++*halvings;
        const double value = PriceAtRate(terms, r);
        if (std::fabs(value - target) < kStep) return r;
        // A higher rate lowers the value, so a value above the target moves the lower end up. For
        // the target 826.446281 of a two-year 1000 bond, r = 10 gives about 8.26, too low, so the
        // search goes on between 0 and 10.
        if (value > target)
            lo = r;
        else
            hi = r;
    }
    return std::nullopt;
}

}  // namespace basebond

namespace {

std::atomic<CBaseBondTable*> g_table{nullptr};

// For a contract with a positive expiration, a payment dated 0 falls before it and is left out of
// the valuation.
int64_t TimeOf(const ZvTIME& date) {
    try {
        return ext::TimeValueOf(date);
    } catch (const std::invalid_argument&) {
        return 0;  // a date the calendar cannot read counts as none
    }
}

}  // namespace

// The streams must drop their listener before the object goes. The global pointer is cleared just
// when it still names this table, so another one registered meanwhile stays in place.
CBaseBondTable::~CBaseBondTable() {
    Detach();
    CBaseBondTable* self = this;
    g_table.compare_exchange_strong(self, nullptr);
}

// Either stream may be null. Detaching first keeps the old streams from calling this table, and
// yields cached from their data no longer hold.
void CBaseBondTable::Attach(CZvFutInfoDataStream* info,
                            ext::CZvFutSessContentsDataStream* instruments) {
    Detach();
    m_info = info;
    m_instruments = instruments;
    if (m_info)
        static_cast<ext::CZvDataStreamBase&>(*m_info).AddDataEndListener(
            this, &CBaseBondTable::OnDataEnd);
    if (m_instruments)
        static_cast<ext::CZvDataStreamBase&>(*m_instruments)
            .AddDataEndListener(this, &CBaseBondTable::OnDataEnd);
    InvalidateCache();
}

void CBaseBondTable::Detach() {
    if (m_info) static_cast<ext::CZvDataStreamBase&>(*m_info).RemoveDataEndListener(this);
    if (m_instruments)
        static_cast<ext::CZvDataStreamBase&>(*m_instruments).RemoveDataEndListener(this);
    m_info = nullptr;
    m_instruments = nullptr;
}

// Chooses one bond per contract: the saved one if it is listed and qualifies, or the first that
// qualifies when nothing is saved. With bonds 5 and 7, a saved 7 gives 7, while a saved 9 leaves
// the contract without an entry.
void CBaseBondTable::LoadFromIni(const std::vector<Contract>& contracts, const IniReader& read) {
    std::map<int32_t, int32_t> bonds;
    for (const Contract& contract : contracts) {
        const int32_t saved = read("BaseBond" + std::to_string(contract.isin_id), -1);
        for (const Bond& bond : contract.bonds) {
            if (bond.qualifies && (saved == -1 || bond.bond_id == saved)) {
                bonds[contract.isin_id] = bond.bond_id;
                break;
            }
        }
    }
    // The new map is built without the mutex and replaces the old one whole, including choices
    // made through SetBond.
    std::lock_guard lock(m_mutex);
    m_bonds.swap(bonds);
}

std::vector<CBaseBondTable::Contract> CBaseBondTable::BondContractsOf(CZvFutInfoDataStream& store) {
    std::vector<Contract> contracts;
    ext::scoped_lock lock(store.GetLock());
    for (const auto& [isin_id, rows] : store.BondIsins()) {
        Contract contract{isin_id, {}};
        for (const auto& row : rows) {
            const int32_t bond_id = ext::ReadField(row->data(), t::fut_bond_isin::bond_id);
            const auto bond = store.BondMap().find(bond_id);
            // A listed bond without a registry row is kept in the list but cannot qualify.
            contract.bonds.push_back(
                {bond_id, bond != store.BondMap().end() && IsDeliverableBond(*bond->second)});
        }
        contracts.push_back(std::move(contract));
    }
    return contracts;
}

// Holds the store's lock across reading the contracts and choosing the bonds. When the file name
// is empty or the file does not open, each key answers with its default, so the first qualifying
// bond is chosen.
void CBaseBondTable::LoadFromIni(CZvFutInfoDataStream& store, const std::string& ini_file) {
    ext::scoped_lock lock(store.GetLock());
    const std::vector<Contract> contracts = BondContractsOf(store);
    ZvIniHandle ini = 0;
    const bool open = !ini_file.empty() && ZvIniCustOpen(&ini, ini_file.c_str()) == 0;
    LoadFromIni(contracts, [&](const std::string& key, int32_t def) {
        return open ? ZvIniCustGetInt(ini, "Zezize", key.c_str(), def) : def;
    });
    if (open) ZvIniCustClose(ini);
}

bool CBaseBondTable::SaveToIni(const std::string& ini_file) const {
    std::map<int32_t, int32_t> bonds;
    {
        // Works on a copy, so the table stays usable by other threads while the file is written.
        std::lock_guard lock(m_mutex);
        bonds = m_bonds;
    }
    if (ini_file.empty()) return false;
    NS_ZvSysIni::IniFile file(ini_file);
    return file.Modify([&](NS_ZvSysIni::IniText& text) {
        for (const auto& [isin_id, bond_id] : bonds) {
            const std::string value = std::to_string(bond_id);
            const std::string_view v(value);
            text.SetValue("Zezize", "BaseBond" + std::to_string(isin_id), &v);
        }
        return true;
    }) == zverr::COMMON_OK;
}

bool CBaseBondTable::IsBondContract(int32_t isin_id) const {
    std::lock_guard lock(m_mutex);
    return m_bonds.count(isin_id) != 0;
}

// bond_id keeps its value when the contract is not found.
bool CBaseBondTable::GetBond(int32_t isin_id, int32_t& bond_id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_bonds.find(isin_id);
    if (it == m_bonds.end()) return false;
    bond_id = it->second;
    return true;
}

// The bond is not checked here; GetBaseBondYield does that at use. Cached yields need no clearing,
// since the bond id is part of their key.
void CBaseBondTable::SetBond(int32_t isin_id, int32_t bond_id) {
    std::lock_guard lock(m_mutex);
    m_bonds[isin_id] = bond_id;
}

// The yield is in percent. False means that there is no stream, no chosen bond, no deliverable
// registry row or no fitting rate, and `yield` is then left alone.
bool CBaseBondTable::GetBaseBondYield(int32_t isin_id, double price, double& yield) {
    if (!m_info) return false;
    // Taken before the cache mutex, because SolveYield needs this lock while that mutex is held;
    // the opposite order in another thread could deadlock.
    ext::scoped_lock lock(m_info->GetLock());
    int32_t bond_id = 0;
    if (!GetBond(isin_id, bond_id)) return false;
    const auto bond = m_info->BondMap().find(bond_id);
    // The registry may have changed since the bond was chosen, so it is checked anew.
    if (bond == m_info->BondMap().end() || !IsDeliverableBond(*bond->second)) return false;
    const std::optional<double> value = GetCachedYield(isin_id, bond_id, price);
    if (!value) return false;
    yield = *value;
    return true;
}

size_t CBaseBondTable::KeyHash::operator()(const Key& key) const {
    // The ids are added as unsigned numbers, where overflow wraps instead of being undefined.
    // Contract 100, bond 5 and price 98.7 hash to 105 + 98 = 203.
    const int64_t sum = static_cast<int32_t>(static_cast<uint32_t>(key.isin_id) +
                                             static_cast<uint32_t>(key.bond_id));
    // The integer part of the price (truncated; 0 for what no 64-bit
    // integer holds).
    const int64_t whole = std::isfinite(key.price) && std::fabs(key.price) < 9.2e18
                              ? static_cast<int64_t>(key.price)
                              : 0;
    return static_cast<size_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(whole));
}

bool CBaseBondTable::KeyEqual::operator()(const Key& a, const Key& b) const {
    // Equal keys must hash alike: prices of other integer parts never match.
    return a.isin_id == b.isin_id && a.bond_id == b.bond_id &&
           std::fabs(a.price - b.price) < 1.0 / (1 << 23) && KeyHash{}(a) == KeyHash{}(b);
}

// Keeps failures as well as yields, so a price without a solution is not searched again. The mutex
// stays held while solving, which keeps two threads from working out the same key.
std::optional<double> CBaseBondTable::GetCachedYield(int32_t isin_id, int32_t bond_id,
                                                     double price) {
    std::lock_guard lock(m_cache_mutex);
    // The flag is taken down before solving, so one raised during the work still empties the cache
    // on the next call. A full cache is dropped whole.
    if (m_stale.exchange(false) || m_cache.size() >= kCacheLimit) m_cache.clear();
    const Key key{isin_id, bond_id, price};
    const auto hit = m_cache.find(key);
    if (hit != m_cache.end()) return hit->second;
    std::optional<double> value = SolveYield(isin_id, bond_id, price);
    // From a fraction to percent: 0.085 becomes 8.5.
    if (value) *value *= 100;
    m_cache.emplace(key, value);
    return value;
}

// Gathers the terms and solves for the rate. Data that is not there, such as a contract without
// listed bonds, gives 0.0; an empty answer comes from SolveRate when no rate fits.
std::optional<double> CBaseBondTable::SolveYield(int32_t isin_id, int32_t bond_id, double price) {
    basebond::BondTerms terms;
    terms.price = price;
    uint64_t halvings = 0;
    if (std::fabs(price) <= 1.0 / (1 << 23)) return 0.0;
    if (!m_info || !m_instruments) return 0.0;
    {
        const auto instrument = m_instruments->GetInstrument(isin_id);
        terms.lot_volume = instrument->lot_volume;
        terms.expiration = instrument->d_exp;
    }
    ext::scoped_lock lock(m_info->GetLock());
    const auto listed = m_info->BondIsins().find(isin_id);
    if (listed == m_info->BondIsins().end() || listed->second.size() == 0) return 0.0;
    bool found = false;
    for (const auto& row : listed->second) {
        if (ext::ReadField(row->data(), t::fut_bond_isin::bond_id) != bond_id) continue;
        // The conversion coefficient belongs to the pair of contract and bond, so it comes from
        // the listing row and not from the registry.
        terms.coeff = ext::ReadField(row->data(), t::fut_bond_isin::coeff_conversion);
        found = true;
        break;
    }
    if (!found) return 0.0;
    const auto bond = m_info->BondMap().find(bond_id);
    if (bond == m_info->BondMap().end()) return 0.0;
    const unsigned char* registry = bond->second->data();
    terms.face = ext::ReadField(registry, t::fut_bond_registry::nominal);
    terms.year_base = ext::ReadField(registry, t::fut_bond_registry::year_base);
    // The cast keeps the low eight bits, so the flags tested later lie between 0 and 255.
    terms.bond_type =
        static_cast<uint8_t>(ext::ReadField(registry, t::fut_bond_registry::bond_type));
    terms.redemption = TimeOf(ext::ReadField(registry, t::fut_bond_registry::date_redempt));
    // A bond without such rows is priced from its principal alone.
    if (const auto nkd = m_info->BondNkd().find(bond_id); nkd != m_info->BondNkd().end()) {
        for (const auto& row : nkd->second) {
            terms.nkd.push_back({TimeOf(ext::ReadField(row->data(), t::fut_bond_nkd::date)),
                                 ext::ReadField(row->data(), t::fut_bond_nkd::nkd),
                                 ext::ReadField(row->data(), t::fut_bond_nkd::is_cupon) != 0});
        }
    }
    if (const auto nominals = m_info->BondNominals().find(bond_id);
        nominals != m_info->BondNominals().end()) {
        for (const auto& row : nominals->second) {
            terms.nominals.push_back(
                {TimeOf(ext::ReadField(row->data(), t::fut_bond_nominal::date)),
                 ext::ReadField(row->data(), t::fut_bond_nominal::nominal), false});
        }
    }
    const std::optional<double> rate = basebond::SolveRate(terms, &halvings);
    m_halvings += halvings;
    return rate;
}

// The output is emptied first, so an early return leaves an empty list. Bonds without a registry
// row are passed over, and sorting waits until the store's lock is released.
void CBaseBondTable::ListContractBonds(int32_t isin_id, std::vector<BondRef>& bonds) {
    bonds.clear();
    if (!m_info) return;
    {
        ext::scoped_lock lock(m_info->GetLock());
        const auto listed = m_info->BondIsins().find(isin_id);
        if (listed == m_info->BondIsins().end()) return;
        for (const auto& row : listed->second) {
            const int32_t bond_id = ext::ReadField(row->data(), t::fut_bond_isin::bond_id);
            const auto bond = m_info->BondMap().find(bond_id);
            if (bond != m_info->BondMap().end()) bonds.push_back(bond->second);
        }
    }
    std::stable_sort(bonds.begin(), bonds.end(), &CompareBondNames);
}

// Compares by the collation of the current locale, so the listing order depends on it. Bonds of
// equal name keep their order from the store, as the sort is stable.
bool CBaseBondTable::CompareBondNames(const BondRef& a, const BondRef& b) {
    return std::strcoll(ext::ReadField(a->data(), t::fut_bond_registry::small_name).c_str(),
                        ext::ReadField(b->data(), t::fut_bond_registry::small_name).c_str()) < 0;
}

// Outdated entries are cleared first, so they are not counted.
size_t CBaseBondTable::CacheSize() {
    std::lock_guard lock(m_cache_mutex);
    if (m_stale.exchange(false)) m_cache.clear();
    return m_cache.size();
}

// A registered table takes precedence over the built-in one.
CBaseBondTable& GetBaseBondTable() {
    static CBaseBondTable table;
    CBaseBondTable* registered = g_table.load();
    return registered ? *registered : table;
}

// Takes no ownership. Null brings the built-in table back, and a registered table withdraws itself
// when destroyed.
void SetBaseBondTable(CBaseBondTable* table) {
    g_table.store(table);
}
