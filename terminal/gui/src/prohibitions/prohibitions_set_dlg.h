// CProhibitionsSetDlg, dialog 266 "Prohibitions setup": sets one trading
// prohibition for a firm or one of its clients, futures or options, one
// base asset or all, one futures contract or all. It shows the prohibition
// the store holds for the chosen combination (so it adds and changes
// alike): a change of any combo replaces the radio buttons and the two
// expiration boxes with that prohibition's, or clears them when there is
// none. "Set" sends the chosen bits through the group's wrapper and closes
// with OK only when the exchange accepted; a refusal (shown by the wrapper)
// leaves it open for another try. The new prohibition reaches the list
// when the exchange replicates it.
//
// The client combo lists the dialog's firm's clients ("001 Name"), behind
// " On all Clients" when the firm has two or more; the entry chosen is the
// client sent, so a firm with one client cannot be chosen whole. The
// chief trader's box (8381) is enabled for options only for a user of more
// than one firm or of a settlement firm.
//
// Locks: each look-up takes one store's lock, never both. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "base/selections/client_sources.h"
#include "prohibitions/prohibition_sources.h"

class QKeyEvent;
namespace QorControls {
class CQorButton;
class CQorComboBox;
class CQorComboBoxDataBind;
}  // namespace QorControls

class CProhibitionsSetDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 266;
    static constexpr int kAsset = 8363, kFutures = 8364, kGroup = 8362, kFirm = 8365,
                         kClient = 500, kPermitted = 8371, kNoOpening = 8373, kNoOrders = 8372,
                         kNoSellOpening = 8374, kFirmExpiration = 8380, kChiefExpiration = 8381,
                         kSet = 8370, kExit = 2;

    // The values to start from; a group other than options becomes futures;
    // `current` the existing prohibition's type, -1 for none.
    CProhibitionsSetDlg(ProhibitionSources sources, std::string firm, std::string client,
                        std::string asset, std::string instrument, int64_t group,
                        int32_t current, QWidget* parent = nullptr);
    ~CProhibitionsSetDlg() override;

    int DoModal() { return exec(); }

    // The handlers (a user's choice calls them).
    void OnFirmChanged();
    void OnClientChanged();
    void OnAssetChanged();
    void OnFuturesChanged();
    void OnGroupChanged();
    void OnRadioClicked();
    void OnExpirationClicked();
    void OnSet();

    // What the dialog holds now.
    const std::string& Firm() const { return m_firm; }
    const std::string& Client() const { return m_client; }
    const std::string& Asset() const { return m_asset; }
    const std::string& Instrument() const { return m_instrument; }
    int64_t Group() const { return m_group; }
    int32_t Current() const { return m_current; }
    bool ChiefTrader() const { return m_chief; }

  protected:
    // Enter presses the default button "Set" while it is enabled.
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void OnInitDialog();
    void GetAdditionalProperties();
    void FindCurrentProhibition();
    void UpdateControls();
    // The futures combo for the base asset, `isin_id` chosen (else the
    // first entry).
    void FillFutures(int32_t isin_id);
    int32_t InstrumentId(const std::string& code) const;
    QorControls::CQorButton* CheckedRadio() const;

    ProhibitionSources m_sources;
    std::string m_firm;
    std::string m_client;
    std::string m_asset;
    std::string m_instrument;
    int64_t m_group;
    int32_t m_current;
    std::shared_ptr<IProhibitionInstruments> m_lookup;
    bool m_chief = false;
    QorControls::CQorComboBox* m_asset_combo = nullptr;
    QorControls::CQorComboBox* m_futures_combo = nullptr;
    QorControls::CQorComboBox* m_group_combo = nullptr;
    QorControls::CQorComboBox* m_firm_combo = nullptr;
    std::unique_ptr<CFirmCodesAllDataSource> m_client_source;
    QorControls::CQorComboBoxDataBind* m_client_combo = nullptr;
    QorControls::CQorButton* m_radios[4] = {};  // 8371, 8373, 8372, 8374: bits 0..3
    QorControls::CQorButton* m_firm_expiration = nullptr;
    QorControls::CQorButton* m_chief_expiration = nullptr;
    QorControls::CQorButton* m_set = nullptr;
    QorControls::CQorButton* m_exit = nullptr;
};
