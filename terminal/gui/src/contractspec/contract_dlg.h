// CContract, dialog 209, the contract's terms: the fields of a contract of
// the session and of its base futures, and for a bond-futures
// contract its deliverable bonds with their conversion factors; choosing a
// deliverable bond makes it the contract's base bond for the session. It
// only shows: nothing is sent.
//
// Made with an instrument id, which chooses the contract once; later
// changes of the base futures choose their first contract. An id the
// session does not know (the positions' total row passes -1) shows the
// empty record. Without any fut_vcb row the combos are empty and disabled
// and every field empty.
//
// Escape or "Exit" close it; the keys that arrive within 100 ms of closing
// are dropped, so the closing key does not reach the window below. GUI
// thread only; each look-up takes its store's lock, one at a time.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/contract_spec.h"
#include "mainframe/frame_commands.h"

class CBaseBondTable;
class CZvFutInfoDataStream;
class QLabel;
namespace ext {
class CZvFutSessContentsDataStream;
}
namespace QorControls {
class CQorButton;
class CQorComboBox;
class CQorEdit;
}  // namespace QorControls

// What the dialog reads and changes; the application sets it once its
// stores exist and clears it when they go.
struct ContractSources {
    CZvFutInfoDataStream* fut_info = nullptr;
    ext::CZvFutSessContentsDataStream* instruments = nullptr;
    CBaseBondTable* base_bonds = nullptr;
    // Every window refreshed (after a base bond changed).
    std::function<void()> refresh_all;
};
void SetContractSources(ContractSources sources);

class CContract : public QDialog, public IAdditionalProperties {
    Q_OBJECT

  public:
    static constexpr int IDD = 209;
    static constexpr int kVcbCombo = 431, kIsinCombo = 432, kBondCombo = 1343;
    static constexpr int kScalpedCheck = 593, kExit = 2;

    // Over the application's sources.
    explicit CContract(int32_t isin_id, QWidget* parent = nullptr);
    CContract(int32_t isin_id, ContractSources sources, QWidget* parent = nullptr);

    int DoModal() { return exec(); }

    // The font of the property set "CDialogWnd" on every control.
    void GetAdditionalProperties() override;

    // The handlers of the three combos (their user's choice calls them).
    void OnBaseFuturesChanged();
    void OnContractChanged();
    void OnUnderlyingAssetChanged();

    void reject() override;

  private:
    void OnInitDialog();
    QorControls::CQorEdit* Edit(int id) const;
    QLabel* Label(int id) const;
    void SetField(int id, const std::string& text);
    void EnableLabel(int id, bool on);
    void ClearContractFields();
    void FillBondCombo();
    void ShowConversionFactor();

    ContractSources m_sources;
    std::string m_code;  // the chosen base futures' code
    int32_t m_isin_id;   // chooses the contract once, then 0
    bool m_unknown_instrument = false;
    bool m_currency_rate = false;
    int32_t m_contract_id = 0;  // the shown contract's isin_id
    std::vector<BondRow> m_bonds;
    QorControls::CQorComboBox* m_vcb = nullptr;
    QorControls::CQorComboBox* m_isin = nullptr;
    QorControls::CQorComboBox* m_bond = nullptr;
    QorControls::CQorButton* m_scalped = nullptr;
    std::map<int, QorControls::CQorEdit*> m_edits;
    std::map<int, QLabel*> m_labels;
};

// Opens the dialog for the instrument, modal, over the application's
// sources: the list windows' contract specification commands and right
// double clicks.
void ShowContractSpecification(int32_t isin_id, QWidget* parent);
// A terminal variant's card, opened by ShowContractSpecification in place of
// this dialog when set (the options terminal's option card).
std::function<void(int32_t isin_id, QWidget* parent)>& VariantContractCard();
