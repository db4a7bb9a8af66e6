// CLastDeal: the small modeless window that shows the newest deal of the
// trader's firm as one line in its title and flashes when a new one comes.
// Two combo boxes choose which deals count: the client filter (500, bound to
// the deal-codes item source) and the underlying-asset filter (431). The
// main frame makes it when the last-deal option is on, keeps one pointer to
// it and calls NewDeal when the trade document reports a new deal. Escape
// and the close box switch the option off through the frame, which destroys
// the strip. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "controls/core/combo_data_source.h"

class CMainFrame;
class CTradeDoc;
class CZvFutInfoDataStream;
struct CTradeAppSettings;
class CTerminalSettings;
namespace ext {
class IInstrumentLookup;
}
namespace QorControls {
class CQorComboBox;
class CQorComboBoxDataBind;
}  // namespace QorControls

// The deal-codes item source until the application's own: " Все сделки"
// (string 1433), " Все свои коды" (1432) when the firm has more than one
// client code, then each code with a blank and the client's name.
class CDealCodesSource : public QorControls::CComboDataSource {
  public:
    struct Client {
        std::string code;
        std::string name;
    };
    void SetClients(std::vector<Client> clients);
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    std::string GetText(int index) const override;
    int IsSorted() const override { return 0; }

  private:
    std::vector<std::string> m_items;
};

// What the strip reads: each may be null (no trade document: the line stays
// as it is; no reference data: no assets, no names).
struct CLastDealContext {
    CTradeDoc* trade_doc = nullptr;
    ext::IInstrumentLookup* instruments = nullptr;
    CZvFutInfoDataStream* fut_info = nullptr;
    QorControls::CComboDataSource* deal_codes = nullptr;
    // The combo selections remembered per key and firm.
    std::function<std::string(const std::string& key, const std::string& firm)> load_selection;
    std::function<void(const std::string& key, const std::string& firm, const std::string& text)>
        save_selection;
};

class CLastDeal : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 233;
    static constexpr int kClientCombo = 500;
    static constexpr int kVcbCombo = 431;
    // The dialog's size in dialog units.
    static constexpr int kWidthUnits = 191, kHeightUnits = 26;
    static constexpr char kSelectionKey[] = "LastDeal";

    CLastDeal(CMainFrame* frame, CLastDealContext context);
    ~CLastDeal() override;

    // Creates the window (OnInitDialog): the combos bound and filled, the
    // filters applied, the placement read and corrected, the prompt shown.
    bool Create();

    void NewDeal();
    void OnSelchangeClient();
    void OnSelchangeCodeVcb();

    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }
    QorControls::CQorComboBox* VcbCombo() const { return m_vcb; }
    // The deal line (the window text).
    std::string Line() const;

    // The placement read from `rect` (left, top, right, bottom) kept inside
    // the work area.
    static void CorrectPlacement(int32_t rect[4], int32_t area_left, int32_t area_top,
                                 int32_t area_right, int32_t area_bottom);

  public slots:
    // Enter does nothing; Escape switches the strip off.
    void accept() override {}
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void ShowPrompt();
    void SetLine(const std::string& line);

    CMainFrame* m_frame;
    CLastDealContext m_ctx;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorComboBox* m_vcb = nullptr;
    bool m_closing = false;
};
