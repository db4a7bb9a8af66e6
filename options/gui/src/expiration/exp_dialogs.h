// The options expiration dialogs: the firm's expiration rules (CExpRulesDlg,
// dialog 279, command 353) and exercise prices (CExpPricesDlg, dialog 281),
// each an owner-data list over the options store's rows for the firm-code
// filter, refreshed on its own timer so the exchange's new rows show at the
// next tick, with their setting dialogs (CExpRulesSetDlg 280,
// CExpPricesSetDlg 282). The dialogs never change the store: every change is
// a wrapper's transaction, whose rows come back through the store.
//
// Locks: the rules, prices and series lists are read under the options
// store's lock, the futures store's taken inside it; no lock is held while
// a wrapper waits or a dialog runs. GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "controls/core/list_owner.h"

class QKeyEvent;
class QLineEdit;
class CZvOptSessContentsDataStream;
struct CTradeAppSettings;
struct ListColumnDef;
namespace ext {
class CZvFutSessContentsDataStream;
}
namespace QorControls {
class CListViewCtrl;
class CQorButton;
class CQorComboBox;
}  // namespace QorControls

namespace vireza {

// What the dialogs read and send through. The wrappers show their own
// errors and answer whether the exchange accepted.
struct ExpirationSources {
    CZvOptSessContentsDataStream* options = nullptr;
    ext::CZvFutSessContentsDataStream* futures = nullptr;
    // OptionNeedAlignColumns, OptionToolTip, OptionBeepAnyError and the
    // refresh period (the defaults without settings).
    const CTradeAppSettings* settings = nullptr;
    // The key of the firm's lists.
    std::function<std::string()> firm_filter;
    std::function<bool(const std::string& contract, const std::string& rule, int32_t deny,
                       int32_t status)>
        set_rule;
    std::function<bool(const std::string& contract)> delete_rule;
    std::function<bool(int32_t fut_isin_id, const std::string& price)> set_price;
    std::function<bool(int32_t fut_isin_id)> delete_price;
};
// The application's: its stores, settings and the options wrappers on its
// transaction connection (pumping while they wait).
ExpirationSources AppExpirationSources();

// The two lists' common behaviour; the rules and prices lists differ in
// their columns, rows and what a row gives the setting dialog and the
// deletion.
class CExpListDlg : public QDialog, public QorControls::IListOwnerData {
    Q_OBJECT

  public:
    static constexpr int kList = 386, kUpdate = 5130, kDelete = 5131, kExit = 2;

    ~CExpListDlg() override;
    int DoModal() { return exec(); }

    int ItemCount() const override;
    // Under the options store's lock.
    std::string CellText(int row, int column) const override;

    // The timer's tick: the dialog's own id refreshes; other ids do nothing.
    void OnTimer(uint32_t id);
    void OnUpdateQuery();
    void OnUpdate();
    void OnDeleteOrder();
    void reject() override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    int FocusedRow() const;
    const std::string& Firm() const { return m_firm; }

  protected:
    CExpListDlg(int idd, uint32_t timer_id, ExpirationSources sources, QWidget* parent);
    // Builds the list's columns and the first state; called by the derived
    // constructor once it can answer the virtuals.
    void OnInitDialog(ListColumnDef* columns, int count, bool first_refresh);
    void keyPressEvent(QKeyEvent* e) override;

    // The key of the firm's lists, read before the options store's lock is
    // taken (the reference-data store has its own) at each refresh.
    void ReadFirm();
    // The rows of the firm's list (the store's lock held).
    virtual int RowCount() const = 0;
    virtual std::string RowText(size_t row, int column) const = 0;
    // The setting dialog on the row (-1: none) and the row's deletion.
    virtual void RunSetDialog(int row) = 0;
    virtual void DeleteRow(int row) = 0;
    virtual const char* Name() const = 0;

    const ExpirationSources m_sources;
    std::string m_firm;

  private:
    const int m_idd;
    const uint32_t m_timer_id;
    QorControls::CListViewCtrl* m_list = nullptr;
    QTimer m_timer;
};

class CExpRulesDlg : public CExpListDlg {
    Q_OBJECT

  public:
    static constexpr int IDD = 279;
    static constexpr uint32_t kTimer = 0xABCD1012;

    explicit CExpRulesDlg(QWidget* parent = nullptr);
    CExpRulesDlg(ExpirationSources sources, QWidget* parent = nullptr);

    // The contract codes of the series, taken once when the dialog is made.
    const std::set<std::string>& Contracts() const { return m_contracts; }
    const ExpirationSources& Sources() const { return m_sources; }

  protected:
    int RowCount() const override;
    std::string RowText(size_t row, int column) const override;
    void RunSetDialog(int row) override;
    void DeleteRow(int row) override;
    const char* Name() const override { return "CExpRulesDlg"; }

  private:
    std::string CodeOf(int row) const;
    std::set<std::string> m_contracts;
};

class CExpPricesDlg : public CExpListDlg {
    Q_OBJECT

  public:
    static constexpr int IDD = 281;
    static constexpr uint32_t kTimer = 0xABCD1013;

    explicit CExpPricesDlg(QWidget* parent = nullptr);
    CExpPricesDlg(ExpirationSources sources, QWidget* parent = nullptr);
    const ExpirationSources& Sources() const { return m_sources; }

  protected:
    int RowCount() const override;
    std::string RowText(size_t row, int column) const override;
    void RunSetDialog(int row) override;
    void DeleteRow(int row) override;
    const char* Name() const override { return "CExpPricesDlg"; }

  private:
    int32_t FuturesOf(int row) const;
};

// Dialog 280: one rule, for a contract code or all contracts.
class CExpRulesSetDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 280;
    static constexpr int kContract = 391, kAllow = 5187, kProhibit = 5188, kOn = 5185, kOff = 5186,
                         kSet = 5180, kExit = 2;

    CExpRulesSetDlg(const CExpRulesDlg& parent, std::string code);
    int DoModal() { return exec(); }

    void OnCbnSelchangeContract();
    void FillRadioButton();
    void OnSet();

    QorControls::CQorComboBox* Combo() const { return m_combo; }
    QorControls::CQorButton* Button(int id) const;
    const std::string& Code() const { return m_code; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void FillCombo();

    const ExpirationSources& m_sources;
    const std::set<std::string>& m_contracts;
    const std::string m_firm;
    std::string m_code;
    QorControls::CQorComboBox* m_combo = nullptr;
    QorControls::CQorButton* m_allow = nullptr;
    QorControls::CQorButton* m_prohibit = nullptr;
    QorControls::CQorButton* m_on = nullptr;
    QorControls::CQorButton* m_off = nullptr;
    QorControls::CQorButton* m_set = nullptr;
};

// Dialog 282: the settlement price for exercise of the options on one
// futures contract.
class CExpPricesSetDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 282;
    static constexpr int kFutures = 391, kPrice = 5189, kSet = 5180, kExit = 2;
    static constexpr int kMaxPriceChars = 16;

    CExpPricesSetDlg(const ExpirationSources& sources, int32_t fut_isin_id,
                     QWidget* parent = nullptr);
    int DoModal() { return exec(); }

    void OnCbnSelchangeContract();
    void FillEditBox();
    void OnEnUpdatePrice();
    // The range check of the price; shows the range message when it fails.
    bool SaveData();
    void OnSet();

    QorControls::CQorComboBox* Combo() const { return m_combo; }
    QLineEdit* Price() const { return m_price; }
    int32_t Futures() const { return m_futures; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void FillCombo();
    int32_t FuturesOfCode(const std::string& code) const;

    const ExpirationSources& m_sources;
    std::string m_firm;
    int32_t m_futures;
    QorControls::CQorComboBox* m_combo = nullptr;
    QLineEdit* m_price = nullptr;
    QorControls::CQorButton* m_set = nullptr;
};

}  // namespace vireza
