#include "base/base_bond_table.h"

#include "base/contract_spec.h"
#include "base/stores/fut_info_store.h"
#include "ext/scoped_lock.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"
#include "zvsys/ini.h"

void CBaseBondTable::LoadFromIni(const std::vector<Contract>& contracts, const IniReader& read) {
    std::map<int32_t, int32_t> bonds;
    for (const Contract& contract : contracts) {
        const int32_t saved = read("BaseBond" + std::to_string(contract.isin_id), -1);
        for (const Bond& bond : contract.bonds) {
            if (bond.qualifies && (saved == -1 || bond.bond_id == saved))
                bonds[contract.isin_id] = bond.bond_id;
        }
    }
    std::lock_guard lock(m_mutex);
    m_bonds.swap(bonds);
}

std::vector<CBaseBondTable::Contract> CBaseBondTable::BondContractsOf(CZvFutInfoDataStream& store) {
    namespace t = futinfo::t;
    std::vector<Contract> contracts;
    ext::scoped_lock lock(store.GetLock());
    for (const auto& [isin_id, rows] : store.BondIsins()) {
        Contract contract{isin_id, {}};
        for (const auto& row : rows) {
            const int32_t bond_id = ext::ReadField(row->data(), t::fut_bond_isin::bond_id);
            const auto bond = store.BondMap().find(bond_id);
            contract.bonds.push_back(
                {bond_id, bond != store.BondMap().end() && IsDeliverableBond(*bond->second)});
        }
        contracts.push_back(std::move(contract));
    }
    return contracts;
}

void CBaseBondTable::LoadFromIni(CZvFutInfoDataStream& store, const std::string& ini_file) {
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

bool CBaseBondTable::GetBond(int32_t isin_id, int32_t& bond_id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_bonds.find(isin_id);
    if (it == m_bonds.end()) return false;
    bond_id = it->second;
    return true;
}

void CBaseBondTable::SetBond(int32_t isin_id, int32_t bond_id) {
    std::lock_guard lock(m_mutex);
    m_bonds[isin_id] = bond_id;
}

bool CBaseBondTable::CalcValue(int32_t, double, double&) const {
    return false;
}

CBaseBondTable& GetBaseBondTable() {
    static CBaseBondTable table;
    return table;
}
