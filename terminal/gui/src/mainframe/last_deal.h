// CLastDeal: the strip in the main frame's top band that shows the newest
// deal of the trader's firm as one line of text and flashes the frame when
// a new one comes. Two combo boxes before the line choose which deals
// count: the client filter (500, bound to the deal-codes item source) and
// the underlying-asset filter (431). The main frame makes it when the
// last-deal option is on, keeps one pointer to it and calls NewDeal when the
// trade document reports a new deal. Escape switches the option off through
// the frame, which takes the strip out of the band and destroys it. The
// strip narrows with the frame down to its combos' least width and the
// line's text. GUI thread only.
#pragma once

#include <QFrame>
#include <functional>
#include <string>
#include <vector>

#include "controls/core/combo_data_source.h"

class CMainFrame;
class CTradeDoc;
class QAction;
class QLabel;
class QComboBox;
class QRect;
struct DealRecord;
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

    // A terminal variant's strip (the options terminal: contracts in place
    // of underlying assets); a null member keeps the futures strip's way.
    int client_combo_id = 500;
    int filter_combo_id = 431;
    // Fills the filter combo with its first item chosen.
    std::function<void(QComboBox* combo)> fill_filter;
    // The trade document's filter code of the filter combo's text (empty:
    // every deal).
    std::function<std::string(const std::string& text)> filter_code;
    // The line of a deal.
    std::function<std::string(const DealRecord& deal)> line;
    // The strip's left edge on the screen of a saved one, in a work area.
    std::function<int(int saved_left, const QRect& work_area)> place;
};

class CLastDeal : public QFrame {
    Q_OBJECT

  public:
    static constexpr int IDD = 233;
    static constexpr int kClientCombo = 500;
    static constexpr int kVcbCombo = 431;
    // The least width of each combo box, in characters of its text.
    static constexpr int kComboChars = 14;
    static constexpr char kSelectionKey[] = "LastDeal";

    CLastDeal(CMainFrame* frame, CLastDealContext context);
    ~CLastDeal() override;

    // Creates the strip (OnInitDialog): the combos bound and filled, the
    // filters applied, the strip put into the frame's top band and shown,
    // the prompt shown.
    bool Create();
    // The band's action that carries the strip (null outside a band);
    // removing and deleting it destroys the strip.
    QAction* Band() const { return m_band; }

    void NewDeal();
    // The filter combo filled again and applied (a change of firm).
    void RefillFilter();
    void OnSelchangeClient();
    void OnSelchangeCodeVcb();

    QorControls::CQorComboBoxDataBind* ClientCombo() const { return m_client; }
    QorControls::CQorComboBox* VcbCombo() const { return m_vcb; }
    // The deal line and the label that shows it.
    std::string Line() const;
    QLabel* LineLabel() const { return m_line; }

  public slots:
    // Enter does nothing; Escape switches the strip off.
    void accept() {}
    void reject();

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void ShowPrompt();
    void FillFilter();
    // The variant's placement of the saved left edge (the context's rule).
    void PlaceFromSaved();
    // The frame flashes and the new-deal sound plays when it is on.
    void Announce();
    void SetLine(const std::string& line);

    CMainFrame* m_frame;
    CLastDealContext m_ctx;
    QorControls::CQorComboBoxDataBind* m_client = nullptr;
    QorControls::CQorComboBox* m_vcb = nullptr;
    QLabel* m_line = nullptr;
    QAction* m_band = nullptr;
    bool m_closing = false;
};
