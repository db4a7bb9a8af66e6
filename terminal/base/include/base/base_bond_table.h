// CBaseBondTable: the base bond chosen for each bond-futures contract
// (contract isin_id to bond_id), kept by the application and read by the
// "USD" column's value. The yield of a chosen bond is not computed yet:
// CalcValue answers false, so such a contract's value is 0.
//
// Threads: loaded and read on the GUI thread; a reader and a load take the
// table's own mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CZvFutInfoDataStream;

class CBaseBondTable {
  public:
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

    // Clears the table, then for each contract reads "BaseBond<isin_id>"
    // (default -1) and sets the contract's entry to the qualifying bond
    // equal to the saved value (any qualifying bond when -1: the last one
    // wins). A saved value no qualifying bond has leaves no entry.
    void LoadFromIni(const std::vector<Contract>& contracts, const IniReader& read);
    // The same from the futures reference data (the contracts of
    // fut_bond_isin, each bond qualifying when the bond map holds it as a
    // deliverable bond, bit 0x2 of bond_type) and
    // the ini file. The store's lock is held only while the contracts are
    // collected.
    void LoadFromIni(CZvFutInfoDataStream& store, const std::string& ini_file);
    static std::vector<Contract> BondContractsOf(CZvFutInfoDataStream& store);

    // Writes "BaseBond<isin_id>" = the chosen bond for every entry into the
    // section "Zezize" of the ini file (the other keys stay); false when the
    // file could not be written.
    bool SaveToIni(const std::string& ini_file) const;

    // True when the table holds an entry for the contract.
    bool IsBondContract(int32_t isin_id) const;
    // The chosen bond of the contract; false when there is none.
    bool GetBond(int32_t isin_id, int32_t& bond_id) const;
    // Makes the bond the contract's chosen one (kept for the session and
    // saved with the others).
    void SetBond(int32_t isin_id, int32_t bond_id);
    // The yield of the chosen bond at the futures price: not computed yet,
    // always false with `value` untouched.
    bool CalcValue(int32_t isin_id, double price, double& value) const;

  private:
    mutable std::mutex m_mutex;
    std::map<int32_t, int32_t> m_bonds;
};

// The application's table.
CBaseBondTable& GetBaseBondTable();
