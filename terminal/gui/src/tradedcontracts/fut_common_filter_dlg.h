// CFutCommonFilterDlg, dialog 7710 "Filter": which instruments one traded
// contracts pane shows. Every instrument of the session is listed with a
// check (the filter's rows first, in their order, then the others
// unchecked; no filter: all checked); four tri-state boxes check or clear
// a whole kind at once (futures 7721, standard 7722, multileg 7723, money
// 7724, the kind tried multileg, money, standard, futures) and show
// whether its entries are all, some or none checked; 7720 shows the
// instruments that come later. OK writes every entry into the rows (in
// list order) and the show-new flag; "Clear" empties the rows; Cancel
// changes nothing. Enter presses OK (the in-house buttons are no Qt default
// buttons). GUI thread only.
#pragma once

#include <QDialog>
#include <vector>

#include "base/futcommon/fut_common_rows.h"

namespace ext {
class CZvFutSessContentsDataStream;
}
namespace QorControls {
class CQorButton;
class CQorChooserListCtrl;
}  // namespace QorControls

class CFutCommonFilterDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 7710;
    static constexpr int kShowNew = 7720, kFutures = 7721, kStandard = 7722, kMultileg = 7723,
                         kMoney = 7724, kClear = 7712, kList = 1;
    static constexpr int kMinWidth = 300, kMinHeight = 450;

    CFutCommonFilterDlg(std::vector<futcommon::FilterRow>* rows, bool* show_new,
                        ext::CZvFutSessContentsDataStream* instruments, QWidget* parent = nullptr);

    // The group boxes from the entries' checks.
    void SetGroupChecks();
    void LayoutControls();
    QorControls::CQorChooserListCtrl* List() const { return m_list; }

    void accept() override;

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void OnGroupClicked(int box);
    void OnClear();
    int KindOf(int row) const;

    std::vector<futcommon::FilterRow>* m_rows;
    bool m_show_new;
    bool* m_result;
    ext::CZvFutSessContentsDataStream* m_instruments;
    std::vector<uint32_t> m_signs;  // of each entry
    QorControls::CQorChooserListCtrl* m_list = nullptr;
    QorControls::CQorButton* m_boxes[5] = {};  // 7720 .. 7724
    QorControls::CQorButton* m_ok = nullptr;
    QorControls::CQorButton* m_cancel = nullptr;
    QorControls::CQorButton* m_clear = nullptr;
};
