/*
 * Builds the filter dialog, fills its check tree from the options source and turns the ticks back
 * into filter entries. Populate hands each option to AddOption, which files the new tree items in
 * three maps: by series, by series and strike, and by isin_id. accept finds the items again
 * through those maps instead of walking the tree. The filter, the show-new byte and the source are
 * borrowed pointers, each checked for null before use, and must outlive the dialog.
 */
#include "pane_view_filter_dlg.h"

#include <set>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "controls/ml_columns_dialog.h"
#include "controls/qor_button.h"
#include "controls/qor_tree_ctrl.h"
#include "ext/stream_locker.h"

namespace qc = QorControls;

namespace {

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CPaneViewFilterDlg::IDD, control));
}

// Position and size are both converted as pairs, since horizontal and vertical dialog units scale
// differently.
QRect Units(int x, int y, int w, int h) {
    const QSize at = qc::CMLColumnsDialog::DialogUnitsToPixels(x, y);
    const QSize size = qc::CMLColumnsDialog::DialogUnitsToPixels(w, h);
    return {at.width(), at.height(), size.width(), size.height()};
}

}  // namespace

// The callback runs exactly once, even without a store, so callers need no separate case for empty
// lists.
void CStoreListedOptions::Read(const Reader& read) {
    if (!m_store) {
        read({}, {});
        return;
    }
    // The reader lives until the callback has returned. The references passed on are into the
    // store, so a callback must copy what it wants to keep.
    ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_store);
    read(reader->SelectedOptions(), reader->IdMap());
}

CPaneViewFilterDlg::CPaneViewFilterDlg(PaneViewFilter* filter, uint8_t* show_new,
                                       IListedOptionsSource* source, QWidget* parent)
    : QDialog(parent), m_filter(filter), m_show_new(show_new), m_source(source) {
    setObjectName(QStringLiteral("CPaneViewFilterDlg"));
    setWindowTitle(DialogText(0));
    setFixedSize(qc::CMLColumnsDialog::DialogUnitsToPixels(209, 244));
    // One id serves as the caption's resource control and as the object name.
    const auto button = [&](int kind, int id, QRect at) {
        auto* b = new qc::CQorButton(kind, DialogText(id), this);
        b->setObjectName(QString::number(id));
        b->setGeometry(at);
        return b;
    };
    m_show_new_box = button(3, kShowNew, Units(7, 206, 195, 10));
    m_reset = button(0, kReset, Units(7, 223, 50, 14));
    m_ok = button(0, 1, Units(95, 223, 50, 14));
    m_cancel = button(0, 2, Units(152, 223, 50, 14));

    // The tree 10 pixels in from the edges and 10 above the check box.
    QRect area = rect().adjusted(10, 10, -10, -10);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with the box at 300
    // the tree ends at 289, leaving rows 290 to 299 free.
    area.setBottom(m_show_new_box->geometry().top() - 10 - 1);
    m_tree = new qc::CQorTreeCtrl(this);
    m_tree->setObjectName(QString::number(kTree));
    m_tree->setGeometry(area);
    setTabOrder(m_tree, m_show_new_box);

    // Needs m_tree in place, since AddOption inserts into it.
    Populate();
    m_show_new_box->SetCheck(m_show_new && *m_show_new ? 1 : 0);

    connect(m_reset, &QAbstractButton::clicked, this, [this] { OnReset(); });
    connect(m_ok, &QAbstractButton::clicked, this, &CPaneViewFilterDlg::accept);
    connect(m_cancel, &QAbstractButton::clicked, this, &CPaneViewFilterDlg::reject);
}

CPaneViewFilterDlg::~CPaneViewFilterDlg() = default;

void CPaneViewFilterDlg::Populate() {
    m_series.clear();
    m_strikes.clear();
    m_options.clear();
    if (!m_source) return;
    m_source->Read([this](const optstore::record_list& listed, const optstore::id_map& ids) {
        // A null filter and an empty one mean the same, so after OnReset the next dialog on that
        // filter opens with everything ticked.
        if (!m_filter || m_filter->empty()) {
            for (const auto& option : listed) AddOption(*option, true);
            return;
        }
        // Remembers the options the filter names so the second loop does not add them twice. With
        // a filter of 5 on, 9 off and 5, 7, 9 listed, the tree gets 5 ticked, 9 unticked, then 7
        // unticked.
        std::set<int32_t> in_filter;
        for (const PaneViewFilterEntry& entry : *m_filter) {
            in_filter.insert(entry.isin_id);
            // An option the store no longer knows has no series to go under.
            const auto it = ids.find(entry.isin_id);
            if (it != ids.end() && it->second) AddOption(*it->second, entry.selected != 0);
        }
        for (const auto& option : listed)
            if (!in_filter.count(option->isin_id)) AddOption(*option, false);
    });
}

void CPaneViewFilterDlg::AddOption(const OptSessContentsRecord& option, bool checked) {
    // operator[] makes a null slot for a new series, and the reference lets the next line fill it.
    qc::CQorTreeItem*& series = m_series[option.seriesNumber];
    if (!series) series = m_tree->InsertItem(option.seriesText, option.seriesNumber, nullptr);
    // Parents are only ever ticked here, so a series or strike ends up ticked as soon as one of
    // its options is, whatever the others are.
    if (checked) m_tree->SetCheck(series, true);

    // Strikes are matched by exact double value and kept per series, so equal strikes in two
    // series get separate items.
    qc::CQorTreeItem*& strike = m_strikes[option.seriesNumber][option.strike];
    if (!strike) strike = m_tree->InsertItem(option.FormatPrice(option.strike), 0, series);
    if (checked) m_tree->SetCheck(strike, true);

    const std::string& code = g_bFullIsin ? option.isin : option.short_isin;
    qc::CQorTreeItem* item = m_tree->InsertItem(code, option.isin_id, strike);
    m_options[option.isin_id] = item;
    m_tree->SetCheck(item, checked);
}

qc::CQorTreeItem* CPaneViewFilterDlg::SeriesItem(int32_t series) const {
    const auto it = m_series.find(series);
    return it == m_series.end() ? nullptr : it->second;
}

qc::CQorTreeItem* CPaneViewFilterDlg::StrikeItem(int32_t series, double strike) const {
    const auto it = m_strikes.find(series);
    if (it == m_strikes.end()) return nullptr;
    const auto at = it->second.find(strike);
    return at == it->second.end() ? nullptr : at->second;
}

qc::CQorTreeItem* CPaneViewFilterDlg::OptionItem(int32_t isin_id) const {
    const auto it = m_options.find(isin_id);
    return it == m_options.end() ? nullptr : it->second;
}

// The filter is rebuilt from the current listing, so entries for options no longer listed drop
// out. Without a source it is left empty.
void CPaneViewFilterDlg::accept() {
    if (m_filter) {
        m_filter->clear();
        if (m_source)
            m_source->Read([this](const optstore::record_list& listed, const optstore::id_map&) {
                for (const auto& option : listed) {
                    // An option listed since the tree was filled has no item and is written as 0.
                    const qc::CQorTreeItem* item = OptionItem(option->isin_id);
                    const qc::CQorTreeItem* strike =
                        StrikeItem(option->seriesNumber, option->strike);
                    const qc::CQorTreeItem* series = SeriesItem(option->seriesNumber);
                    const bool selected = item && item->checked && strike && strike->checked &&
                                          series && series->checked;
                    // Unticked options are written too. With everything off the filter holds only
                    // zeros, which Populate does not take for an empty filter.
                    m_filter->push_back({option->isin_id, static_cast<uint8_t>(selected ? 1 : 0)});
                }
            });
    }
    if (m_show_new) *m_show_new = m_show_new_box->GetCheck() ? 1 : 0;
    QDialog::accept();
}

void CPaneViewFilterDlg::OnReset() {
    if (m_filter) m_filter->clear();
    // Calls the base directly: the override above would refill the filter just cleared and write
    // the show-new byte.
    QDialog::accept();
}
