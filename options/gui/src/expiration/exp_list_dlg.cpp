// The expiration rules and exercise prices lists (dialogs 279 and 281).
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/trade_transactions.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "expiration/exp_dialogs.h"
#include "ext/scoped_lock.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "prohibitions/prohibition_sources.h"
#include "vireza/exp_rules.h"
#include "vireza/opt_app_transactions.h"

namespace vireza {

namespace {

namespace qc = QorControls;
namespace ex = expiration;

// Filled in at run time through a non-const pointer, so the tables are neither const nor local to
// a dialog. The row of nulls and zeros ends the table; it is not a column, and the count handed to
// InsertColumns comes separately from ex::kRuleColumns. A new column therefore needs a row here, a
// larger constant and a case in the cell text.
ListColumnDef g_rule_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 5140, 1, nullptr, 5145},
    {nullptr, qc::LVCFMT_LEFT, 5143, 1, nullptr, 5148},
    {nullptr, qc::LVCFMT_LEFT, 5144, 1, nullptr, 5149},
    {nullptr, 0, 0, 0, nullptr, 0},
};
ListColumnDef g_price_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 5200, 1, nullptr, 5202},
    {nullptr, qc::LVCFMT_LEFT, 5201, 1, nullptr, 5203},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Answers the pointer it was given, so registration can sit inside the InsertColumns call and is
// done before the list reads the table.
ListColumnDef* Registered(ListColumnDef* table) {
    CLanguageModules::Instance().RegisterColumnTable(table);
    return table;
}

// The dialog number doubles as the number of its status string. Without a main frame, or with an
// empty string, the status bar keeps the text it had.
void ShowStatus(int idd) {
    const std::string status = LoadResString(static_cast<uint32_t>(idd));
    if (g_pMainFrame && !status.empty()) g_pMainFrame->SetStatusText(status);
}

}  // namespace

// Fills the sources in stages: without the application or its transactions the result goes back
// early with the callbacks empty, and without the application the options store is null too. That
// is why the dialogs test a callback or the store before using it.
ExpirationSources AppExpirationSources() {
    ExpirationSources s;
    const ProhibitionSources& app = AppProhibitionSources();
    s.futures = app.instruments;
    s.settings = app.settings;
    CTradeApp* trade_app = CTradeApp::Instance();
    if (trade_app) s.options = trade_app->OptSessContents();
    CTradeTransactions* base = trade_app ? trade_app->Transactions() : nullptr;
    if (!base) return s;
    // The options wrappers on the application's transaction connection and
    // firm, made at each call (the firm changes with the dealer choice).
    const auto wrappers = [base] {
        // The lambda holds the bare pointer `base`, so the transactions object must outlive every
        // copy of these sources.
        COptTradeTransactions tx(base->GetConnection(), base->GetFirmCode());
        // Pumping lets events in while the exchange's answer is awaited, a refresh tick among
        // them. Row numbers taken before a wrapper call may thus point at other rows after it.
        tx.SetWaitCallback([] { WaitPump(); });
        return tx;
    };
    // Held by value in the filter's closure, so the stream stays alive as long as the sources do.
    const ext::ref_ptr<CZvFutInfoDataStream> fut_info = app.fut_info;
    s.firm_filter = [wrappers, fut_info] { return wrappers().GetFirmCodeFilter(fut_info); };
    s.set_rule = [wrappers](const std::string& contract, const std::string& rule, int32_t deny,
                            int32_t status) {
        return wrappers().OptSetExpRule(contract, rule, deny, status);
    };
    s.delete_rule = [wrappers](const std::string& contract) {
        return wrappers().OptDeleteExpRule(contract);
    };
    s.set_price = [wrappers](int32_t fut_isin_id, const std::string& price) {
        return wrappers().OptSetExpPrice(fut_isin_id, price);
    };
    s.delete_price = [wrappers](int32_t fut_isin_id) {
        return wrappers().OptDeleteExpPrice(fut_isin_id);
    };
    return s;
}

// Builds the widgets but neither fills the list nor starts the timer: the row virtuals are pure
// here and cannot be called until the derived constructor's body runs, which is where OnInitDialog
// is called.
CExpListDlg::CExpListDlg(int idd, uint32_t timer_id, ExpirationSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)), m_idd(idd), m_timer_id(timer_id) {
    const auto text = [idd](int control) {
        return QString::fromStdString(LoadResDialogText(static_cast<uint32_t>(idd), control));
    };
    // Control number 0 stands for the dialog's own title; the buttons use their ids.
    setWindowTitle(text(0));
    m_list = new qc::CListViewCtrl(static_cast<qc::IListOwnerData*>(this), this);
    m_list->setObjectName(QString::number(kList));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (int id : {kUpdate, kDelete, kExit}) {
        auto* b = new qc::CQorButton(0, text(id), this);
        b->setObjectName(QString::number(id));
        buttons->addWidget(b);
        if (id == kUpdate) connect(b, &QAbstractButton::clicked, this, [this] { OnUpdate(); });
        if (id == kDelete) connect(b, &QAbstractButton::clicked, this, [this] { OnDeleteOrder(); });
        if (id == kExit) connect(b, &QAbstractButton::clicked, this, &CExpListDlg::reject);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(520, 320);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnUpdate(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(m_timer_id); });
}

CExpListDlg::~CExpListDlg() {
    m_timer.stop();
}

// A failure in here is reported, not passed on, so the dialog still opens; what follows the
// failing step is skipped, the timer's start included if it was not yet reached.
void CExpListDlg::OnInitDialog(ListColumnDef* columns, int count, bool first_refresh) {
    try {
        // The font has its own handler so that failing to set it costs only the font and the
        // columns and timer are still set up.
        try {
            ApplyDialogWndFont(this);
        } catch (...) {
            ProtocolMessageBox(std::string(Name()) + "::GetAdditionalProperties(). Exception");
        }
        const CTradeAppSettings* settings = m_sources.settings;
        m_list->setFrameShape(QFrame::StyledPanel);
        qc::CListViewCtrl::EnableHeaderToolTips(settings == nullptr ||
                                                settings->OptionToolTip != 0);
        m_list->InsertColumns(Registered(columns), count);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        // Needed even without a first refresh, since the list may ask for its rows before the
        // first tick and they are looked up by this key.
        ReadFirm();
        if (first_refresh) OnUpdateQuery();
        m_list->AutoSizeColumns();
        m_timer.setObjectName(QString::number(m_timer_id));
        // The period is at least 1 ms: a setting of 0 would make QTimer fire on every pass of the
        // event loop. Without settings it is 250 ms; a setting of 500 stays 500.
        m_timer.start(
            static_cast<int>(std::max<uint32_t>(settings ? settings->re_ask_period : 250, 1)));
        ShowStatus(m_idd);
    } catch (...) {
        ProtocolMessageBox(std::string(Name()) + "::OnInitDialog(). CException");
    }
}

void CExpListDlg::ReadFirm() {
    m_firm = m_sources.firm_filter ? m_sources.firm_filter() : std::string();
}

// The lock is taken here and RowCount relies on it, also for the store pointer having been
// checked.
int CExpListDlg::ItemCount() const {
    if (!m_sources.options) return 0;
    ext::scoped_lock lock(m_sources.options->GetLock());
    return RowCount();
}

std::string CExpListDlg::CellText(int row, int column) const {
    if (!m_sources.options || row < 0) return {};
    ext::scoped_lock lock(m_sources.options->GetLock());
    // The store can shrink after the list was told its count. If it was told 5 rows and 3 are
    // left, a paint of row 4 gets empty text until the next refresh corrects the count.
    if (row >= RowCount()) return {};
    return RowText(static_cast<size_t>(row), column);
}

void CExpListDlg::OnTimer(uint32_t id) {
    if (id == m_timer_id) OnUpdateQuery();
}

// The firm key is read first, while no lock is held, then the count is taken under the lock and
// released before the list is touched. Painting comes back through CellText, which locks again for
// each cell. The explicit viewport update redraws rows whose contents changed while their number
// did not.
void CExpListDlg::OnUpdateQuery() {
    ReadFirm();
    m_list->SetItemCount(ItemCount());
    if (m_sources.settings && m_sources.settings->OptionNeedAlignColumns) m_list->AutoSizeColumns();
    m_list->Refresh();
    m_list->viewport()->update();
}

int CExpListDlg::FocusedRow() const {
    return m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
}

// With no row focused the setting dialog still opens, with nothing preselected from the list. The
// timer keeps ticking while it runs, so the row number remembered for scrolling is a position and
// not a particular record.
void CExpListDlg::OnUpdate() {
    const int focused = FocusedRow();
    try {
        RunSetDialog(focused);
    } catch (...) {
        ProtocolMessageBox(std::string(Name()) + "::OnUpdate. CException");
    }
    ShowStatus(m_idd);
    if (focused >= 0) m_list->scrollTo(m_list->model()->index(focused, 0));
    m_list->setFocus();
}

// Removes nothing from the list itself: an accepted deletion shows once the store's rows have
// changed and a tick has refreshed the list.
void CExpListDlg::OnDeleteOrder() {
    WaitCursor cursor;
    const int focused = FocusedRow();
    if (focused < 0) return;
    try {
        DeleteRow(focused);
    } catch (...) {
        ProtocolMessageBox(std::string(Name()) + "::OnDeleteOrder. CException");
    }
}

// Enter is consumed here because QDialog would otherwise press its default button. Other keys go
// on to QDialog, whose Escape ends in reject.
void CExpListDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnUpdate();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The exit button, Escape and closing the window all arrive here, so the refresh stops on each of
// these ways out.
void CExpListDlg::reject() {
    m_timer.stop();
    QDialog::reject();
    DropKeysAfterDialog();
}

// After a refused deletion a focus beyond the list moves to its last row.
static void FocusLastWhenBeyond(qc::CListViewCtrl* list, int focused) {
    const int count = list->model() ? list->model()->rowCount() : 0;
    // With 3 rows left and a focus of 4, the focus goes to row 2; an empty list is left alone.
    if (count > 0 && focused >= count) {
        const QModelIndex last = list->model()->index(count - 1, 0);
        list->setCurrentIndex(last);
        list->scrollTo(last);
    }
}

// --- rules -----------------------------------------------------------------

CExpRulesDlg::CExpRulesDlg(QWidget* parent) : CExpRulesDlg(AppExpirationSources(), parent) {}

CExpRulesDlg::CExpRulesDlg(ExpirationSources sources, QWidget* parent)
    : CExpListDlg(IDD, kTimer, std::move(sources), parent) {
    setObjectName(QStringLiteral("CExpRulesDlg"));
    if (m_sources.options) {
        ext::scoped_lock lock(m_sources.options->GetLock());
        // Must come before OnInitDialog and under the lock, as the series belong to the store. The
        // setting dialog refers to this set, so it has to stay in place while that dialog runs.
        m_contracts = ex::ContractCodes(m_sources.options->Series());
    }
    OnInitDialog(g_rule_columns, ex::kRuleColumns, true);
}

// Uses the store without a null check and without locking; ItemCount and CellText do both first. A
// firm with no list counts as 0 rows.
int CExpRulesDlg::RowCount() const {
    const optstore::rule_list* rules = ex::RulesOf(*m_sources.options, m_firm);
    return rules ? static_cast<int>(rules->size()) : 0;
}

std::string CExpRulesDlg::RowText(size_t row, int column) const {
    const optstore::rule_list* rules = ex::RulesOf(*m_sources.options, m_firm);
    if (!rules || row >= rules->size()) return {};
    const ext::ref_ptr<OptExpRuleRecord> rule = (*rules)[row];
    return rule ? ex::RuleCellText(*rule, column) : std::string();
}

// Takes the lock itself and returns a copy of the code, so the lock is already released when the
// caller opens a dialog or sends a transaction. A row that has gone since it was focused gives an
// empty code.
std::string CExpRulesDlg::CodeOf(int row) const {
    if (!m_sources.options || row < 0) return {};
    ext::scoped_lock lock(m_sources.options->GetLock());
    const optstore::rule_list* rules = ex::RulesOf(*m_sources.options, m_firm);
    if (!rules || static_cast<size_t>(row) >= rules->size()) return {};
    return (*rules)[static_cast<size_t>(row)]->code_vcb;
}

void CExpRulesDlg::RunSetDialog(int row) {
    CExpRulesSetDlg dialog(*this, CodeOf(row));
    dialog.DoModal();
}

void CExpRulesDlg::DeleteRow(int row) {
    const std::string code = CodeOf(row);
    // The focus is adjusted only on refusal; after an accepted deletion the list is left to the
    // next refresh.
    if (m_sources.delete_rule && !m_sources.delete_rule(code)) FocusLastWhenBeyond(List(), row);
}

// --- prices ----------------------------------------------------------------

CExpPricesDlg::CExpPricesDlg(QWidget* parent) : CExpPricesDlg(AppExpirationSources(), parent) {}

CExpPricesDlg::CExpPricesDlg(ExpirationSources sources, QWidget* parent)
    : CExpListDlg(IDD, kTimer, std::move(sources), parent) {
    setObjectName(QStringLiteral("CExpPricesDlg"));
    // Unlike the rules list, this one skips the first refresh, so its row count is first set by
    // the timer's first tick.
    OnInitDialog(g_price_columns, ex::kPriceColumns, false);
}

int CExpPricesDlg::RowCount() const {
    const optstore::price_list* prices = ex::PricesOf(*m_sources.options, m_firm);
    return prices ? static_cast<int>(prices->size()) : 0;
}

std::string CExpPricesDlg::RowText(size_t row, int column) const {
    const optstore::price_list* prices = ex::PricesOf(*m_sources.options, m_firm);
    if (!prices || row >= prices->size()) return {};
    const ext::ref_ptr<OptExpPriceRecord> price = (*prices)[row];
    // The futures store is handed over for the cell's text while CellText holds the options lock.
    // Code that takes both locks must keep that order, options first, or two threads could block
    // each other.
    return price ? ex::PriceCellText(*price, column, m_sources.futures) : std::string();
}

// Answers 0 when there is no such row, which the setting dialog then receives as its starting
// futures id.
int32_t CExpPricesDlg::FuturesOf(int row) const {
    if (!m_sources.options || row < 0) return 0;
    ext::scoped_lock lock(m_sources.options->GetLock());
    const optstore::price_list* prices = ex::PricesOf(*m_sources.options, m_firm);
    if (!prices || static_cast<size_t>(row) >= prices->size()) return 0;
    return (*prices)[static_cast<size_t>(row)]->fut_isin_id;
}

void CExpPricesDlg::RunSetDialog(int row) {
    // The dialog keeps a reference to m_sources, not a copy; running it modally from here keeps
    // this object alive around it.
    CExpPricesSetDlg dialog(m_sources, FuturesOf(row), this);
    dialog.DoModal();
}

void CExpPricesDlg::DeleteRow(int row) {
    // The id is looked up at the moment of deletion, so it is the record now at that position that
    // goes to the wrapper.
    const int32_t futures = FuturesOf(row);
    if (m_sources.delete_price && !m_sources.delete_price(futures))
        FocusLastWhenBeyond(List(), row);
}

}  // namespace vireza
