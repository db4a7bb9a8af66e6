/*
 * Gives the common contracts list its options side: columns, rows, cell texts and colours, and the
 * filter dialog. Rows() holds only option ids; for each cell Record finds the trading record by id
 * in the document's stream, while descriptive data comes from m_store. One more row, just past the
 * last option, shows the totals. Filter and column layout are kept in the document's settings
 * under the view's settings key. DetachDocument nulls both sources, after which option cells come
 * out blank and nothing more is kept.
 */
#include "opt_common_view.h"

#include <QMainWindow>
#include <ctime>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/language_modules.h"
#include "base/res_string.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "docking/dock_view.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "tradedcontracts/fut_common_filter_dlg.h"
#include "vireza/opt_common_doc.h"

namespace qc = QorControls;

namespace {

// The 19 columns: option, ask, its USD, bid, its USD, last, trend, size,
// low, high, average, previous quotation, deals, volume, interest, the
// order sizes.
ListColumnDef g_opt_common_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 8220, 1, nullptr, 8250},
    {nullptr, qc::LVCFMT_RIGHT, 8222, 1, nullptr, 8252},
    {nullptr, qc::LVCFMT_RIGHT, 8223, 1, nullptr, 8253},
    {nullptr, qc::LVCFMT_RIGHT, 8224, 1, nullptr, 8254},
    {nullptr, qc::LVCFMT_RIGHT, 8225, 1, nullptr, 8255},
    {nullptr, qc::LVCFMT_RIGHT, 8226, 1, nullptr, 8256},
    {nullptr, qc::LVCFMT_RIGHT, 8227, 1, nullptr, 8257},
    {nullptr, qc::LVCFMT_RIGHT, 8228, 1, nullptr, 8258},
    {nullptr, qc::LVCFMT_RIGHT, 8229, 1, nullptr, 8259},
    {nullptr, qc::LVCFMT_RIGHT, 8230, 1, nullptr, 8260},
    {nullptr, qc::LVCFMT_RIGHT, 8231, 1, nullptr, 8261},
    {nullptr, qc::LVCFMT_RIGHT, 8232, 1, nullptr, 8262},
    {nullptr, qc::LVCFMT_RIGHT, 8234, 1, nullptr, 8264},
    {nullptr, qc::LVCFMT_RIGHT, 8235, 1, nullptr, 8265},
    {nullptr, qc::LVCFMT_RIGHT, 8236, 1, nullptr, 8266},
    {nullptr, qc::LVCFMT_RIGHT, 8237, 1, nullptr, 8267},
    {nullptr, qc::LVCFMT_RIGHT, 8238, 1, nullptr, 8268},
    {nullptr, qc::LVCFMT_RIGHT, 8239, 1, nullptr, 8269},
    {nullptr, qc::LVCFMT_RIGHT, 8240, 1, nullptr, 8270},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Clears the futures instruments in the caller's options before copying out the view part. The
// constructor takes its options by value, so the change stays local to it, and the other fields
// are still intact for the members initialised afterwards.
CFutCommonView::Options ViewOf(COptCommonView::OptOptions& options) {
    options.view.instruments = nullptr;
    return options.view;
}

// The four group controls stand in the order of the bits the dialog below sets: 1 for puts, 2 for
// calls, 4 for puts above the central strike, 8 for calls below it.
constexpr CFutCommonFilterDlg::Form kOptionsForm{
    COptCommonFilterDlg::IDD,
    "COptCommonFilterDlg",
    {COptCommonFilterDlg::kAllPuts, COptCommonFilterDlg::kAllCalls, COptCommonFilterDlg::kPutsAbove,
     COptCommonFilterDlg::kCallsBelow}};

// Copies the ids under the store's lock, so the dialog can work through them without holding it. A
// null store gives an empty list.
std::vector<int32_t> AllOptions(CZvOptSessContentsDataStream* options) {
    std::vector<int32_t> ids;
    if (!options) return ids;
    ext::scoped_lock lock(options->GetLock());
    for (const auto& option : options->Options()) ids.push_back(option->isin_id);
    return ids;
}

}  // namespace

COptCommonView::COptCommonView(COptCommonDoc* document, OptOptions options, QWidget* parent)
    : CFutCommonView(ViewOf(options), g_opt_common_columns, optcommon::kColumnCount,
                     "COptCommonView", GetViewKey(), parent),
      m_opt_doc(document),
      m_store(options.options),
      m_now(std::move(options.now)) {}

COptCommonView::~COptCommonView() {
    // Must come before the pointer is cleared, as KeepColumns does nothing without a document.
    StoreColumnWidths();
    m_opt_doc = nullptr;
}

// Widths are stored while the document is still there. Both pointers are then cleared before the
// rows go and the view updates, so that update no longer reaches the document or the store.
void COptCommonView::DetachDocument() {
    StoreColumnWidths();
    m_opt_doc = nullptr;
    m_store = nullptr;
    ClearRows();
    OnUpdate();
}

std::vector<int32_t> COptCommonView::MakeRows(bool period, bool show_all) const {
    return optcommon::BuildRows(Filter(), m_store, period, show_all);
}

// After DetachDocument there is nowhere to keep the layout, so the call is quietly ignored;
// KeepFilter behaves the same way.
void COptCommonView::KeepColumns() {
    if (m_opt_doc) m_opt_doc->Settings().SetViewColumns(GetSettingsKey(), Layout());
}

void COptCommonView::KeepFilter() {
    if (m_opt_doc) m_opt_doc->Settings().SetFilter(GetSettingsKey(), Filter());
}

// The dialog works directly on the view's own filter rows and show-new flag, not on copies. The
// result only tells whether it was accepted.
bool COptCommonView::RunFilterDialog() {
    COptCommonFilterDlg dialog(Filter().rows.get(), &Filter().show_new, m_store, this);
    return dialog.exec() == QDialog::Accepted;
}

int32_t COptCommonView::FindByCode(const std::string& code, std::string* short_code) const {
    const int32_t id = optcommon::FindOptionByCode(m_store, code);
    // Without a store short_code is left as it was.
    if (short_code && m_store) *short_code = m_store->GetRecord(id)->short_isin;
    return id;
}

const ColorEntry& COptCommonView::UsualColors() const {
    return g_ColorTable.entries[optcommon::kStrUsual];
}

ext::ref_ptr<OptCommonRecord> COptCommonView::Record(int row) const {
    CZvOptCommonDataStream* stream = m_opt_doc ? m_opt_doc->OptCommon() : nullptr;
    // The total row's index equals Rows().size(), so it is refused here along with real overruns.
    if (!stream || row < 0 || row >= static_cast<int>(Rows().size())) return {};
    // The lock covers just the lookup. The returned reference keeps the record alive after it is
    // released; an id the stream lacks gives an empty reference.
    ext::scoped_lock lock(stream->GetLock());
    const auto it = stream->GetIdMap().find(Rows()[static_cast<size_t>(row)]);
    return it != stream->GetIdMap().end() ? it->second : ext::ref_ptr<OptCommonRecord>();
}

std::string COptCommonView::CellText(int row, int column) const {
    if (row < 0 || column < 0 || column >= optcommon::kColumnCount) return {};
    // With 10 options, rows 0 to 9 are options and row 10 is the total.
    if (row == static_cast<int>(Rows().size())) {
        if (column == 0) return LoadResString(IDS_TOTAL);
        if (column < optcommon::kFirstTotalColumn) return {};
        // The sums are computed afresh for each total cell, so they follow the stream without any
        // cached state.
        const futcommon::Totals t =
            optcommon::SumTotals(Rows(), m_opt_doc ? m_opt_doc->OptCommon() : nullptr);
        // The order must match the columns from kFirstTotalColumn on: that column shows
        // deal_count, the one two further shows pos. There are seven sums, so the columns from
        // there to kColumnCount may not exceed seven.
        const int64_t sums[] = {t.deal_count,       t.contr_count,        t.pos,
                                t.orders_sell_qty,  t.orders_sell_amount, t.orders_buy_qty,
                                t.orders_buy_amount};
        return std::to_string(sums[column - optcommon::kFirstTotalColumn]);
    }
    const auto record = Record(row);
    // A record with id 0 counts as no data and leaves the cell blank.
    if (!record || record->isin_id == 0 || !m_store) return {};
    optcommon::CellFormat format;
    format.triads = DividesOnTriads();
    format.profit_digits = ViewOptions().profit_digits;
    // Loaded for each cell, so a new rate shows the next time the text is asked for.
    format.usd_rate = g_dUsdRate.load();
    return optcommon::CellText(*record, *m_store->GetRecord(record->isin_id), column, format);
}

// False leaves `text` and `back` untouched. The total row ends here too, because Record has
// nothing for it.
bool COptCommonView::CellColors(int row, int column, uint32_t& text, uint32_t& back) const {
    const auto record = Record(row);
    if (!record || !m_store) return false;
    // A clock passed in the options replaces the system time.
    const int64_t now = m_now ? m_now() : static_cast<int64_t>(std::time(nullptr));
    return optcommon::CellColors(*record, *m_store->GetRecord(record->isin_id), column,
                                 g_ColorTable, now, g_nServerTimeOffset.load(), text, back);
}

// Takes the left half and the top quarter of the frame's free area. A negative left edge is moved
// to 0: an area from -8, 1600 wide and 800 high with its top at 0, gives 0, 0, 800, 200.
void COptCommonView::GetInitialRect(Docking::Rect& rect) const {
    const QRect free = Docking::FrameWorkingArea(g_pMainFrame);
    const int left = std::max(free.left(), 0);
    rect = {left, free.top(), left + free.width() / 2, free.top() + free.height() / 4};
}

// Reuses the futures dialog with the options form and a function that describes each option by
// code and group bits. A null store gives an empty function and no ids.
COptCommonFilterDlg::COptCommonFilterDlg(std::vector<futcommon::FilterRow>* rows, bool* show_new,
                                         CZvOptSessContentsDataStream* options, QWidget* parent)
    : CFutCommonFilterDlg(kOptionsForm, rows, show_new,
                          options ? Describe([options](int32_t isin_id) {
                              // Captures the bare store pointer, so the store has to outlive the
                              // dialog.
                              const auto option = options->GetRecord(isin_id);
                              Entry entry{optcommon::DisplayCode(*option), 0};
                              // An empty record keeps its code but joins no group.
                              if (option->isin_id == 0) return entry;
                              const double central = option->GetSeriesStrike();
                              // With a central strike of 100, a put at 110 gets 1 + 4 = 5 and a
                              // call at 90 gets 2 + 8 = 10. The comparisons are strict, so at 100
                              // itself only the put or call bit is set. A `put` value other than 0
                              // or 1 gets no group.
                              if (option->put == 1) {
                                  entry.groups |= 1u;
                                  if (option->strike > central) entry.groups |= 4u;
                              } else if (option->put == 0) {
                                  entry.groups |= 2u;
                                  if (option->strike < central) entry.groups |= 8u;
                              }
                              return entry;
                          })
                                  : Describe(),
                          AllOptions(options), parent) {}
