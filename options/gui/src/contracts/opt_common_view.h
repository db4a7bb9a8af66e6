// COptCommonView: the options terminal's window of all traded option
// contracts (command 308, F12), the futures terminal's traded contracts
// pane with the options' own rows, 19 columns, cells and colours: one row
// per tradable option of the session (the view's filter, else every
// option) with its market data from the document's options stream, and a
// totals row. Column 0 keeps the central-strike colours while the option's
// strike is its series' central strike; price changes fade out over 10 s.
// Its filter dialog is COptCommonFilterDlg (7711). GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tradedcontracts/fut_common_filter_dlg.h"
#include "tradedcontracts/fut_common_view.h"
#include "vireza/opt_common_rows.h"

class COptCommonDoc;
class CZvOptSessContentsDataStream;

class COptCommonView : public CFutCommonView {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 7701;
    static constexpr uint32_t kTimerId = 0xABCD1002;

    // The view's options; `instruments` is not used. `now` is the clock
    // of the fading colours (seconds; the system's when null).
    struct OptOptions {
        Options view;
        CZvOptSessContentsDataStream* options = nullptr;
        std::function<int64_t()> now;
    };

    COptCommonView(COptCommonDoc* document, OptOptions options, QWidget* parent = nullptr);
    ~COptCommonView() override;

    static const char* GetViewKey() { return "OptCommonViewKey"; }

    void DetachDocument() override;
    std::string CellText(int row, int column) const override;
    bool CellColors(int row, int column, uint32_t& text, uint32_t& back) const override;
    // The left half of the frame's free area, a quarter of its height.
    void GetInitialRect(Docking::Rect& rect) const override;

  protected:
    std::vector<int32_t> MakeRows(bool period, bool show_all) const override;
    void KeepColumns() override;
    void KeepFilter() override;
    bool RunFilterDialog() override;
    int32_t FindByCode(const std::string& code, std::string* short_code) const override;
    const ColorEntry& UsualColors() const override;

  private:
    ext::ref_ptr<OptCommonRecord> Record(int row) const;

    COptCommonDoc* m_opt_doc;
    CZvOptSessContentsDataStream* m_store;
    std::function<int64_t()> m_now;
};

// Dialog 7711: the check list of the session's options and the boxes "Все
// PUT", "Все CALL", "PUT выше" and "CALL ниже" (puts whose strike is above
// their series' central strike, calls below it).
class COptCommonFilterDlg : public CFutCommonFilterDlg {
    Q_OBJECT

  public:
    static constexpr int IDD = 7711;
    static constexpr int kAllPuts = 7725, kAllCalls = 7726, kPutsAbove = 7727, kCallsBelow = 7728;

    COptCommonFilterDlg(std::vector<futcommon::FilterRow>* rows, bool* show_new,
                        CZvOptSessContentsDataStream* options, QWidget* parent = nullptr);
};
