// vireza::CPosView: the options terminal's positions view, the futures
// positions view (gui/pos_view.h) over the options trade document's
// positions (COptPositionBook) with what the options terminal adds:
//   - the underlying-futures combo (391) that filters the positions by their
//     futures and the firm's futures counters of the chosen futures in two
//     static texts (798 buy, 797 sell);
//   - the columns of the options: option variation margin (12), the
//     quantity in exercise requests (13) and the exercised quantity (14)
//     from the options store's opt_exp_orders, per client or summed over
//     the firm's clients for a row without a client code;
//   - four grouping choices (per client, summed per instrument, holder
//     positions only, rows with exercise requests only);
//   - "Исполнить опцион" (8190, or a double click) opening the expiration
//     request dialog for the selected row and "Отменить исполнение" (8191)
//     withdrawing the row's standing exercise request (OptChangeExpiration,
//     action 11, quantity 0).
// Its run-time class stays "CPosView", its columns "PosView". GUI thread;
// the positions are read under the book's lock, the margin and exercise
// figures under their stores' locks, one store at a time.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "gui/pos_view.h"
#include "vireza/opt_trade_doc_positions.h"

class QLabel;
class QPushButton;
class QWidget;

namespace vireza {

// OptChangeExpiration's fields as the positions view and the expiration
// dialog fill them (the firm code is the user's).
struct ExpirationRequest {
    std::string firm_code;
    int32_t action = 0;  // 12 set, 11 cancel
    std::string client_code;
    std::string isin;  // the series' full code
    int32_t amount = 0;
};

struct OptPosContext {
    // Null: the view shows the totals row alone.
    COptPositionBook* book = nullptr;
    ext::ref_ptr<CZvOptSessContentsDataStream> options;
    // The futures of the futures combo.
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures;
    ext::ref_ptr<CZvVMDataStream> vm;
    // Sends the request and waits for the reply (code and text); throws
    // ext::ZvTransactionError. Null: nothing can be sent (a failure).
    std::function<void(const ExpirationRequest&, int32_t& code, std::string& text)>
        change_expiration;
    // Runs the expiration request dialog modally for a series and a client
    // (null: the dialog of this program).
    std::function<void(int32_t isin_id, const std::string& client, QWidget* parent)> exercise;
};
// The process-wide context the view and the dialog read.
OptPosContext& PosContext();
// The context's positions, else the options trade document's (the deal
// views' document), else null.
COptPositionBook* PositionBook();

// The exercise figures of a firm's client (all clients when `client` is
// empty) in a series: the request amount or the amount applied; 0 when
// there is none. Takes the options store's lock.
int32_t ExpirationAmount(CZvOptSessContentsDataStream* options, const std::string& firm,
                         const std::string& client, int32_t isin_id, bool applied);

// Shows a reply of OptChangeExpiration other than 0 (its text in the
// protocol box, else only a protocol line) and the texts of a transaction
// error; the protocol box everywhere.
void ShowExpirationReply(int32_t code, const std::string& text);
void ShowExpirationError(int code);

class CPosView : public ::CPosView {
    Q_OBJECT

  public:
    static constexpr int IDC_LIST = 386, IDC_ISIN = 392, IDC_CLIENT = 436, IDC_FUTURES = 391,
                         IDC_FUT_BUY = 798, IDC_FUT_SELL = 797, IDC_EXERCISE = 8190,
                         IDC_CANCEL_EXERCISE = 8191;
    static constexpr int IDS_FUT_BUY = 7230, IDS_FUT_SELL = 7231, IDS_EXERCISE = 8180,
                         IDS_CANCEL_EXERCISE = 8181, IDS_ALL_CONTRACTS = 1430;

    explicit CPosView(QWidget* parent = nullptr);

    int OnUpdateQuery() override;
    void RefreshView() override;
    void RefillIsinCombo() override;
    void OnSelchangeGroupCombo() override;
    void RefillFuturesCombo();
    void OnFuturesChange();
    // 8190 and a double click: the expiration dialog for the first selected
    // row; nothing for none or the totals row.
    void OnExercise();
    // 8191: the standing request of the first selected row withdrawn;
    // nothing without a client code or a request above 0.
    void OnCancelExercise();

    QComboBox* FuturesCombo() const;
    QLabel* FuturesBuyText() const { return m_fut_buy; }
    QLabel* FuturesSellText() const { return m_fut_sell; }
    QPushButton* ExerciseButton() const { return m_exercise; }
    QPushButton* CancelExerciseButton() const { return m_cancel; }
    const std::string& SelectedFutures() const { return m_futures_code; }
    void ApplyProperties() override;

    // The list the view shows (the book's lock held): the filtered list
    // when a filter is set, else the firm's rows, or its per-instrument sums
    // with grouping 1.
    static const COptPositionBook::pos_list* ShownList(COptPositionBook& book, int grouping);

  protected:
    const ListColumnDef* ColumnTable() const override;
    int ControlId(int id) const override;
    std::vector<int> SortStrings() const override;
    std::vector<int> GroupStrings() const override;
    void CreateExtraChildren() override;
    void PlaceChildren(int row_height) override;
    int Grouping() const override;
    CZvLock* PositionsLock() const override;
    size_t ViewSize() const override;
    ext::ref_ptr<PositionRecord> ViewAt(size_t index) const override;
    void SetInstrumentFilter(const std::string& text) override;
    void SetClientFilter(const std::string& text) override;
    void ResortDocument() override;
    double ColumnValue(const PositionRecord& p, int column) const override;
    bool IsCountColumn(int column) const override { return column <= 10 || column >= 13; }
    std::string InstrumentName(int32_t isin_id) const override;
    std::string InstrumentDate(int32_t isin_id) const override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void UpdateFuturesCounters();
    // The first selected row's position (not the totals row), or empty.
    ext::ref_ptr<PositionRecord> SelectedPosition() const;

    QorControls::CQorComboBox* m_futures = nullptr;
    QLabel* m_fut_buy = nullptr;
    QLabel* m_fut_sell = nullptr;
    QPushButton* m_exercise = nullptr;
    QPushButton* m_cancel = nullptr;
    std::map<std::string, int32_t> m_futures_ids;
    std::string m_futures_code;
};

// Registers the options view under "CPosView" (before the futures one);
// false when the name was taken.
bool RegisterOptPosView();

}  // namespace vireza
