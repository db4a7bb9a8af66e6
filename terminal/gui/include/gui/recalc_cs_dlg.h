// CRecalcCS: dialog 268, the market maker's request to recalculate the
// central strike. The list (426, owner data, several rows selectable) shows
// the market-maker document's cs_mm_rule records in the stream's order: the
// firm's code, the underlying futures' isin and its expiration
// ("%02d/%02d/%04d"), the last two from the reference data's first
// instrument row of the record's isin_id. "Пересчитать ЦС" (7770) sends
// OptRecalcCS with the user's firm code and the row's isin_id for each
// selected row in row order, one after the other; "В&ыход" (2) and Esc
// close it and drop the closing key. The list is refreshed every ReAskPeriod.
// Without any rule the box shows string 7777 and closes itself.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/core/list_owner.h"

class CMarketMakerDoc;
class CZvFutInfoDataStream;
namespace QorControls {
class CListViewCtrl;
class CQorButton;
}  // namespace QorControls

struct RecalcCSSources {
    CMarketMakerDoc* document = nullptr;
    CZvFutInfoDataStream* fut_info = nullptr;
    // Sends OptRecalcCS (firm code, isin_id) and answers its reply code and
    // text; throws ext::ZvTransactionError when the transaction fails.
    std::function<void(const std::string& firm, int32_t isin_id, int32_t& code, std::string& text)>
        send;
    // The user's firm code (g_szFirmCode when not given).
    std::function<std::string()> firm;
    int refresh_ms = 250;  // ReAskPeriod
};

class CRecalcCS : public QDialog, public QorControls::IListOwnerData {
    Q_OBJECT

  public:
    static constexpr int IDD = 268;
    static constexpr int IDC_LIST = 426;
    static constexpr int IDC_RECALC = 7770;
    static constexpr int IDC_EXIT = 2;
    static constexpr int kTimerId = static_cast<int>(0xABCD1005u);

    explicit CRecalcCS(RecalcCSSources sources, QWidget* parent = nullptr);
    ~CRecalcCS() override;

    // The dialog's set-up: false (after string 7777) when there is no rule.
    bool OnInitDialog();
    // The modal run: OnInitDialog, then the dialog's loop; QDialog::Rejected
    // at once without a rule. A caller holding the dialog as a QDialog runs
    // the same through exec().
    int DoModal();
    int exec() override;

    void RefreshList();
    // Sends OptRecalcCS for every selected row in row order.
    void OnRecalc();

    int ItemCount() const override;
    std::string CellText(int row, int column) const override;

    QorControls::CListViewCtrl* List() const { return m_list; }
    QTimer* RefreshTimer() { return &m_timer; }

  protected:
    void reject() override;

  private:
    RecalcCSSources m_sources;
    QorControls::CListViewCtrl* m_list = nullptr;
    QorControls::CQorButton* m_recalc = nullptr;
    QorControls::CQorButton* m_exit = nullptr;
    QTimer m_timer;
};
