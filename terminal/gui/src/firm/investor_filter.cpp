/*
 * Lets the user split the current firm's clients into shown and hidden ones, and lists them all in
 * a second, read-only dialog. The filter dialog copies both lists under the store's lock when it
 * is built and then works on its copies alone; the store is written only by OnApply. Selections
 * travel from Qt into per-row flags, MoveSelected acts on the flags, and the result goes back to
 * Qt with m_syncing set so that the two directions do not feed each other. For each list the
 * working rows, the flags and the item count must keep the same length.
 */
#include "investor_filter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/client_sources.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"

namespace qc = QorControls;

namespace {

namespace t = ext::schemes::fut_info;

// Null until the application sets it: the dialogs then open with empty lists and OnApply does
// nothing. The pointer is not owned here.
CZvFutInfoDataStream*& Store() {
    static CZvFutInfoDataStream* store = nullptr;
    return store;
}

std::string CodeOf(const futinfo::client_ref& client) {
    return std::string(ext::TextView(client->data(), t::investr::client_code));
}

// A copy of the firm's list of the map (none: empty).
std::vector<futinfo::client_ref> CopyList(const std::map<std::string, futinfo::client_list>& lists,
                                          const std::string& firm) {
    // Call it with the store's lock held, since it walks the store's own map. Null entries are
    // dropped, so later code can dereference each client without a test.
    std::vector<futinfo::client_ref> out;
    const auto it = lists.find(firm);
    if (it == lists.end()) return out;
    for (const futinfo::client_ref& client : it->second)
        if (client) out.push_back(client);
    return out;
}

QPushButton* Button(QDialog* dialog, int template_id, int id) {
    auto* b = new QPushButton(QString::fromStdString(LoadResDialogText(template_id, id)), dialog);
    b->setObjectName(QString::number(id));
    // Qt makes push buttons in a dialog auto-default, and Enter would then click one of them.
    // Enter has its own meaning in the filter dialog, so this is turned off.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

void SetInvestorDialogsStore(CZvFutInfoDataStream* store) {
    Store() = store;
}

// One working list as owner data.
class CChangeInvestorView::Rows final : public qc::IListOwnerData {
  public:
    // Holds a reference to the dialog's working list, not a copy: a move shows up here at once,
    // but the control must be told the new count separately.
    explicit Rows(const std::vector<futinfo::client_ref>& rows) : m_rows(rows) {}
    int ItemCount() const override { return static_cast<int>(m_rows.size()); }
    std::string CellText(int row, int column) const override {
        // The control may ask for a row that has just been moved away, so the range is checked
        // against the present size.
        if (column != 0 || row < 0 || row >= ItemCount()) return {};
        return ClientItemText(*m_rows[static_cast<size_t>(row)]);
    }

  private:
    const std::vector<futinfo::client_ref>& m_rows;
};

CChangeInvestorView::CChangeInvestorView(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromStdString(LoadResDialogText(IDD, 0)));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // 2: the working lists.
    if (CZvFutInfoDataStream* store = Store()) {
        const std::string firm = g_szFirmCode.Get();
        // Both lists are copied under one lock, so they come from the same state of the store and
        // a client cannot change sides between the two copies.
        ext::scoped_lock lock(store->GetLock());
        m_work[0] = CopyList(store->VisibleClients(), firm);
        m_work[1] = CopyList(store->HiddenClients(), firm);
    }
    // 3: the two lists.
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 2; ++i) {
        // One flag a row from the start; SelectionToFlags and MoveSelected index the flags by row
        // number.
        m_flags[i].assign(m_work[i].size(), 0);
        m_rows[i] = std::make_unique<Rows>(m_work[i]);
        auto* list = new qc::CListViewCtrl(m_rows[i].get(), this);
        list->setObjectName(QString::number(i == 0 ? kVisibleList : kHiddenList));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->SetShowSelectionAlways(true);
        list->InsertDummyColumn();
        list->setColumnWidth(0, 1000);
        list->SetItemCount(static_cast<int>(m_work[i].size()));
        // The focus and Enter of a list arrive at the list, not at the dialog, so the dialog has
        // to watch them through eventFilter.
        list->installEventFilter(this);
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, i] { SelectionToFlags(i); });
        // The clicked row is not passed on: the click has already selected it, and MoveSelected
        // works from the flags that the selection signal wrote.
        connect(list, &QAbstractItemView::doubleClicked, this,
                [this, i] { i == 0 ? OnHideSelected() : OnShowSelected(); });
        m_lists[i] = list;
    }
    // 4: the buttons and labels.
    m_show = Button(this, IDD, 760);
    m_hide = Button(this, IDD, 761);
    auto* apply = Button(this, IDD, 435);
    auto* exit = Button(this, IDD, 2);
    connect(m_show, &QPushButton::clicked, this, &CChangeInvestorView::OnShowSelected);
    connect(m_hide, &QPushButton::clicked, this, &CChangeInvestorView::OnHideSelected);
    connect(apply, &QPushButton::clicked, this, &CChangeInvestorView::OnApply);
    connect(exit, &QPushButton::clicked, this, &CChangeInvestorView::reject);
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(QString::fromStdString(LoadResDialogText(IDD, 1370 + i)), this);
        label->setObjectName(QString::number(1370 + i));
        grid->addWidget(label, 0, i == 0 ? 0 : 2);
        grid->addWidget(m_lists[i], 1, i == 0 ? 0 : 2);
    }
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(m_show);
    middle->addWidget(m_hide);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(apply);
    bottom->addWidget(exit);
    grid->addLayout(bottom, 2, 0, 1, 3);
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    GetAdditionalProperties();
    // Override cursors are stacked in Qt, so this must pair with the one set at the top or the
    // wait cursor would stay.
    QApplication::restoreOverrideCursor();
    // 5.
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
}

CChangeInvestorView::~CChangeInvestorView() = default;

void CChangeInvestorView::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CChangeInvestorView::GetAdditionalProperties(). Exception");
    }
}

std::vector<std::string> CChangeInvestorView::Codes(int list) const {
    std::vector<std::string> codes;
    for (const auto& client : m_work[list]) codes.push_back(CodeOf(client));
    return codes;
}

void CChangeInvestorView::SelectionToFlags(int list) {
    // Changes that the dialog itself makes to the selection must not be written back.
    // FlagsToSelection begins by clearing the selection, and without this test that signal would
    // zero the flags before they are read.
    if (m_syncing) return;
    std::vector<int32_t>& flags = m_flags[list];
    // The flags are rebuilt from the whole selection and not from the signal's difference, so a
    // row that was deselected needs no handling of its own.
    std::fill(flags.begin(), flags.end(), 0);
    for (const QModelIndex& index : m_lists[list]->selectionModel()->selectedRows()) {
        const int row = index.row();
        if (row >= 0 && row < static_cast<int>(flags.size())) flags[static_cast<size_t>(row)] = 1;
    }
}

void CChangeInvestorView::FlagsToSelection(int list) {
    m_syncing = true;
    QItemSelectionModel* selection = m_lists[list]->selectionModel();
    selection->clearSelection();
    // The rows are gathered first and selected in one call, so the control gets one change instead
    // of one a row.
    QItemSelection rows;
    const auto* model = m_lists[list]->model();
    for (size_t r = 0; r < m_flags[list].size(); ++r) {
        if (!m_flags[list][r]) continue;
        const QModelIndex index = model->index(static_cast<int>(r), 0);
        rows.select(index, index);
    }
    selection->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_syncing = false;
}

void CChangeInvestorView::MoveSelected(Direction direction) {
    // Index 0 is the visible list and 1 the hidden one, so 1 - from is always the other side: hide
    // goes from 0 to 1, show from 1 to 0.
    const int from = direction == Direction::hide ? 0 : 1;
    const int to = 1 - from;
    std::vector<futinfo::client_ref>& source = m_work[from];
    std::vector<int32_t>& flags = m_flags[from];
    std::vector<futinfo::client_ref>& destination = m_work[to];
    // 1: the flagged rows into the destination at their places by code.
    for (size_t r = 0; r < source.size();) {
        if (!flags[r]) {
            ++r;
            continue;
        }
        const std::string code = CodeOf(source[r]);
        // The place is the first row whose code is not less than the moved one: 003 going into
        // 001, 005 lands before 005. This is right only while the destination is already in code
        // order, which each insertion preserves. An equal code goes in front of the one already
        // there.
        const auto place = std::find_if(destination.begin(), destination.end(),
                                        [&](const auto& c) { return !(CodeOf(c) < code); });
        destination.insert(place, source[r]);
        source.erase(source.begin() + static_cast<std::ptrdiff_t>(r));
        // Flags and rows are removed together; otherwise the flags left over would belong to the
        // wrong clients.
        flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(r));
    }
    // 2: nothing selected in the destination.
    m_flags[to].assign(destination.size(), 0);
    // 3: the counts, the selections as the flags have them.
    for (int i = 0; i < 2; ++i) {
        // The old selection refers to row numbers of the old list, so it is cleared before the
        // count changes. The guard keeps the signals of both calls away from the flags.
        m_syncing = true;
        m_lists[i]->selectionModel()->clearSelection();
        m_lists[i]->ResetItemCount(static_cast<int>(m_work[i].size()));
        m_syncing = false;
        FlagsToSelection(i);
        m_lists[i]->viewport()->update();
    }
}

void CChangeInvestorView::OnApply() {
    CZvFutInfoDataStream* store = Store();
    if (!store) return;
    const std::string firm = g_szFirmCode.Get();
    {
        // The hidden list goes in first because the visible one is rebuilt after it. One lock
        // covers both steps, so a reader that takes the lock never finds the new hidden list
        // beside the old visible one. It is released before the other window is told.
        ext::scoped_lock lock(store->GetLock());
        store->SetHiddenInvestors(firm, m_work[1]);
        store->RebuildVisibleInvestors(firm);
    }
    if (CMainFrame* frame = g_pMainFrame)
        if (QDialog* limits = frame->TradingWindow(frame_cmd::kLimitClient);
            limits && limits->isVisible())
            QCoreApplication::postEvent(limits, new qc::CMessageEvent(kWmRefresh, 0, 0));
}

void CChangeInvestorView::OnOK() {
    MoveSelected(m_active == kVisibleList ? Direction::hide : Direction::show);
}

void CChangeInvestorView::OnSetFocus(int list) {
    // Enter acts on the list that had the focus last. Focus moving on to a button does not come
    // through here, so the choice and the buttons' state stay as they were.
    m_active = list == 0 ? kVisibleList : kHiddenList;
    m_hide->setEnabled(list == 0);
    m_show->setEnabled(list == 1);
}

bool CChangeInvestorView::eventFilter(QObject* watched, QEvent* e) {
    // Only noted, not consumed: the list still needs the focus event for its own drawing.
    if (e->type() == QEvent::FocusIn)
        for (int i = 0; i < 2; ++i)
            if (watched == m_lists[i]) OnSetFocus(i);
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnOK();
            // Consumed, so the list does not treat Enter as an activation of its current row as
            // well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CChangeInvestorView::keyPressEvent(QKeyEvent* e) {
    // Reached when Enter was pressed outside the two lists. It is kept from QDialog, whose own
    // handling looks for a default button; other keys, Esc among them, go on to it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CChangeInvestorView::reject() {
    QDialog::reject();
    DropKeysAfterDialog();
}

// --- CInvestorChange ---------------------------------------------------------

CInvestorChange::CInvestorChange(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromStdString(LoadResDialogText(IDD, 0)));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("420");
    m_list->setFrameShape(QFrame::Panel);
    layout->addWidget(m_list);
    auto* exit = Button(this, IDD, 2);
    exit->setDefault(true);
    connect(exit, &QPushButton::clicked, this, &CInvestorChange::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(exit);
    layout->addLayout(bottom);
    GetAdditionalProperties();
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    // 2: every client of the firm in the store's order.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (CZvFutInfoDataStream* store = Store()) {
        std::vector<std::string> texts;
        {
            // Only the texts are made under the lock. The widget is filled after its release, so
            // the store is not held up while Qt inserts the items.
            ext::scoped_lock lock(store->GetLock());
            for (const auto& client : CopyList(store->FirmClients(), g_szFirmCode.Get()))
                texts.push_back(ClientItemText(*client));
        }
        for (size_t i = 0; i < texts.size(); ++i)
            m_list->insertItem(static_cast<int>(i), QString::fromStdString(texts[i]));
    }
    QApplication::restoreOverrideCursor();
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
}

void CInvestorChange::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CInvestorChange::GetAdditionalProperties(). Exception");
    }
}

void CInvestorChange::accept() {
    QDialog::accept();
    DropKeysAfterDialog();
}

void CInvestorChange::reject() {
    QDialog::reject();
    DropKeysAfterDialog();
}
