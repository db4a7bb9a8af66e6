// vireza::CContract, dialog 209 of the options terminal: the read-only card
// of an options contract (its opt_vcb row) and of one of its series (an
// option of the session), with the series' premium limits, central strike
// and the quote of its underlying futures. The trader may choose another
// contract (391) and another series of it (392); nothing is sent.
//
// Made with an option id, which chooses the series once. An id the store
// does not know shows the contract of the list's first item; a series code
// the store does not know shows the empty record (zeros and empty texts).
// Escape or "Exit" close it; the keys arriving within 100 ms of closing are
// dropped. GUI thread only; each look-up takes its store's lock, one at a
// time.
#pragma once

#include <QDialog>
#include <cstdint>
#include <map>
#include <string>

class CZvOptSessContentsDataStream;
class QLabel;
namespace ext {
class IInstrumentLookup;
}
namespace QorControls {
class CQorButton;
class CQorComboBox;
class CQorEdit;
}  // namespace QorControls

namespace vireza {

// What the card reads: the options of the session and the futures whose
// quotes are the underlying's.
struct OptContractSources {
    CZvOptSessContentsDataStream* options = nullptr;
    ext::IInstrumentLookup* instruments = nullptr;
};

class CContract : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 209;
    static constexpr int kContractCombo = 391, kSeriesCombo = 392, kScalpedCheck = 554, kExit = 2;
    static constexpr int kExecType = 550, kUnit = 551, kTradeForm = 571;
    static constexpr int kName = 559, kExchPay = 552, kSettlement = 553, kOptionType = 572;
    static constexpr int kOptionStyle = 574, kStrike = 573, kCentralStrike = 576;
    static constexpr int kUnderlyingQuote = 575, kVolume = 560, kLastDay = 562;
    static constexpr int kExecBegin = 561, kExecEnd = 564, kLastQuote = 563, kStep = 565;
    static constexpr int kStepPrice = 566, kSyntheticMargin = 569, kBaseMargin = 570;
    static constexpr int kBuyMargin = 577, kLowerLimit = 567, kUpperLimit = 568;

    // Over the application's stores.
    explicit CContract(int32_t isin_id, QWidget* parent = nullptr);
    CContract(int32_t isin_id, OptContractSources sources, QWidget* parent = nullptr);

    int DoModal() { return exec(); }

    // The handlers of the two combos (their user's choice calls them).
    void OnContractChanged();
    void OnSeriesChanged();

    // The text of a field (empty for an unknown id).
    QString FieldText(int id) const;
    bool FeeScalped() const;

    void reject() override;

  private:
    void OnInitDialog();
    void SetField(int id, const std::string& text);
    void FillSeriesCombo(const std::string& contract);

    OptContractSources m_sources;
    int32_t m_isin_id;   // chooses the series once, then 0
    std::string m_code;  // the shown contract's code
    QorControls::CQorComboBox* m_contract = nullptr;
    QorControls::CQorComboBox* m_series = nullptr;
    QorControls::CQorButton* m_scalped = nullptr;
    std::map<int, QorControls::CQorEdit*> m_edits;
};

// Opens the card for the option, modal, over the application's stores: the
// options lists' contract specification commands and right double clicks.
void ShowOptContractSpecification(int32_t isin_id, QWidget* parent);

}  // namespace vireza
