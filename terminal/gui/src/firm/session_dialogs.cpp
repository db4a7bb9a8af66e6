/*
 * Shows the trading sessions of the reference data in two ways. CKwant is a live view: its list
 * holds no data and reads the store again for each cell, and a refresh message only renews the row
 * count. CSessionDlg copies the sessions into its list, and its accept looks the chosen id up in
 * the store again before setting the global session ids. It must be run through DoModal, because
 * filling the list can already settle the answer, and m_closed then keeps the window from being
 * shown. The sessions are read with the store locked in both.
 */
#include "session_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "ext/session_ids.h"
#include "ext/stream_locker.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "session_texts.h"

namespace qc = QorControls;
using session_texts::Column;

// Set when the user enters a session other than the highest one the dialog has seen. Nothing here
// sets it back to false.
bool g_bPastSessionChosen = false;

namespace {

namespace t = ext::schemes::fut_info;

constexpr uint32_t IDS_NO_SESSION = 1054, IDS_SESSIONS_OVER = 1951;

// Column 0 gets no text from CKwant's rows; columns 1 to 7 are the times. The all-zero last row is
// not a column: the insertion is told to take 8.
ListColumnDef g_kwant_columns[] = {
    {nullptr, qc::LVCFMT_CENTER, 1551, 1, nullptr, 3110},
    {nullptr, qc::LVCFMT_CENTER, 1552, 1, nullptr, 3111},
    {nullptr, qc::LVCFMT_CENTER, 1553, 1, nullptr, 3112},
    {nullptr, qc::LVCFMT_CENTER, 1554, 1, nullptr, 3113},
    {nullptr, qc::LVCFMT_CENTER, 1555, 1, nullptr, 3114},
    {nullptr, qc::LVCFMT_CENTER, 1556, 1, nullptr, 3115},
    {nullptr, qc::LVCFMT_CENTER, 1557, 1, nullptr, 3116},
    {nullptr, qc::LVCFMT_CENTER, 1558, 1, nullptr, 3117},
    {nullptr, 0, 0, 0, nullptr, 0},
};

ListColumnDef g_schedule_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1952, 1, nullptr, 3111},
    {nullptr, qc::LVCFMT_LEFT, 1953, 1, nullptr, 3112},
    {nullptr, qc::LVCFMT_LEFT, 1954, 1, nullptr, 3113},
    {nullptr, qc::LVCFMT_LEFT, 1955, 1, nullptr, 3114},
    {nullptr, qc::LVCFMT_LEFT, 1956, 1, nullptr, 3115},
    {nullptr, qc::LVCFMT_LEFT, 1957, 1, nullptr, 3116},
    {nullptr, qc::LVCFMT_LEFT, 1959, 1, nullptr, 3117},
    {nullptr, qc::LVCFMT_LEFT, 1958, 1, nullptr, 1958},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The store CKwant falls back on when its constructor is given none.
CZvFutInfoDataStream*& KwantStore() {
    static CZvFutInfoDataStream* store = nullptr;
    return store;
}

// A 10-pixel image: a filled disc of `color`, or nothing (transparent).
QPixmap Mark(const QColor& color) {
    QPixmap pixmap(10, 10);
    pixmap.fill(Qt::transparent);
    // An invalid colour leaves the image blank but of the same size, so rows with and without a
    // disc line up.
    if (color.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(1, 1, 8, 8);
    }
    return pixmap;
}

QPushButton* Button(QDialog* dialog, int template_id, int id) {
    auto* b = new QPushButton(QString::fromStdString(LoadResDialogText(template_id, id)), dialog);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

// Works with the dialog's size at the time of the call: with the owner's centre at x 500 and the
// dialog's own at 200, the left edge goes to 300. Without a parent the dialog is not moved.
void CentreOnOwner(QDialog* dialog) {
    if (QWidget* owner = dialog->parentWidget())
        dialog->move(owner->geometry().center() - dialog->rect().center());
}

}  // namespace

void SetKwantStore(CZvFutInfoDataStream* store) {
    KwantStore() = store;
}

// --- CKwant ------------------------------------------------------------------

// The session rows, read under the store's lock for each cell.
class CKwant::Rows final : public qc::IListOwnerData {
  public:
    explicit Rows(CZvFutInfoDataStream* store) : m_store(store) {}
    int ItemCount() const override { return m_count; }
    std::string CellText(int row, int column) const override {
        // The upper bound is tied to the seven entries of kColumns below, which start at list
        // column 1: column 1 reads eve_begin, column 7 inter_clearing.
        if (column <= 0 || column > 7) return {};
        std::string text;
        Visit(row, [&](const void* data) {
            static constexpr Column kColumns[] = {
                Column::eve_begin, Column::eve_end, Column::mon_begin,     Column::mon_end,
                Column::begin,     Column::end,     Column::inter_clearing};
            text = session_texts::Cell(data, kColumns[column - 1]);
        });
        return text;
    }
    int ItemImage(int row) const override {
        // Stays -1 when the row could not be read.
        int image = -1;
        Visit(row, [&](const void* data) {
            image = session_texts::StateIcon(ext::ReadField(data, t::session::state));
        });
        return image;
    }
    int Count() const {
        // Null rows are counted too. Visit numbers the rows the same way and leaves such a row
        // blank, so the positions agree.
        if (!m_store) return 0;
        ext::scoped_lock lock(m_store->GetLock());
        return static_cast<int>(m_store->Sessions().size());
    }
    // The count the control was last told, renewed only by OnRefresh. The store may have changed
    // since then.
    int m_count = 0;

  private:
    template <class F>
    void Visit(int row, F&& f) const {
        // The visitor runs with the lock held, and the data pointer it gets must not be kept
        // afterwards. The row is checked against the store's present size, not m_count: if 5 rows
        // were announced and 3 are left, row 4 gives an empty text and no image.
        try {
            if (!m_store || row < 0) return;
            ext::scoped_lock lock(m_store->GetLock());
            const auto& sessions = m_store->Sessions();
            if (row >= static_cast<int>(sessions.size())) return;
            auto it = sessions.begin();
            std::advance(it, row);
            if (*it) f((*it)->data());
        } catch (...) {
            // The lock was taken inside the try block, so it is already released when this message
            // is shown. The exception is stopped here because the control calls in while painting,
            // and Qt does not support exceptions passing through its event handling.
            ProtocolMessageBox("CKwant::OnLvnGetdispinfoListView(). Exception");
        }
    }
    CZvFutInfoDataStream* m_store;
};

void CKwant::RegisterColumns() {
    // A function-local static, so the table is registered once, by the first dialog opened,
    // however many follow.
    static const bool registered =
        CLanguageModules::Instance().RegisterColumnTable(g_kwant_columns);
    (void)registered;
}

// The rows object is made from m_store, after the fallback has been applied, so m_store has to be
// declared before m_rows in the class.
CKwant::CKwant(CZvFutInfoDataStream* store, QWidget* parent)
    : QDialog(parent),
      m_store(store ? store : KwantStore()),
      m_rows(std::make_unique<Rows>(m_store)) {
    RegisterColumns();
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromStdString(LoadResDialogText(IDD, 0)));
    auto* layout = new QVBoxLayout(this);
    m_list = new qc::CListViewCtrl(m_rows.get(), this);
    m_list->setObjectName("426");
    m_list->setFrameShape(QFrame::Panel);
    // No row is ever drawn selected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_list);
    auto* exit = Button(this, IDD, 2);
    exit->setDefault(true);
    connect(exit, &QPushButton::clicked, this, &CKwant::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(exit);
    layout->addLayout(bottom);
    GetAdditionalProperties();
    CentreOnOwner(this);
    // ItemImage's number picks from this list: 0 is red, 1 yellow, 2 green.
    m_list->SetImageList({Mark(Qt::red), Mark(Qt::yellow), Mark(Qt::green)});
    // Without a main frame there are no settings to ask, and the tips are on.
    const bool tips = g_pMainFrame ? g_pMainFrame->Settings().OptionToolTip != 0 : true;
    qc::CListViewCtrl::EnableHeaderToolTips(tips);
    m_list->InsertColumns(g_kwant_columns, 8);
    // The first fill takes the same path as a later refresh message. It needs the columns in
    // place, since it also sizes them.
    OnRefresh();
    resize(std::max(width(), 900), height());
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(IDD));
}

CKwant::~CKwant() = default;

void CKwant::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CKwant::GetAdditionalProperties(). Exception");
    }
}

int CKwant::OnRefresh() {
    // The count is taken once and handed to the control, so both work with the same number even if
    // the store changes in between. The cells are read later, as they are drawn.
    m_rows->m_count = m_rows->Count();
    m_list->SetItemCount(m_rows->m_count);
    m_list->AutoSizeColumns(false, -1);
    m_list->viewport()->update();
    return 0;
}

int CKwant::RowIcon(int row) const {
    return m_rows->ItemImage(row);
}

bool CKwant::event(QEvent* e) {
    auto* message = qc::CMessageEvent::From(e);
    // Other events, and other messages, go to QDialog untouched.
    if (!message || message->Message() != kWmRefresh) return QDialog::event(e);
    message->result = OnRefresh();
    return true;
}

void CKwant::accept() {
    QDialog::accept();
    DropKeysAfterDialog();
}

void CKwant::reject() {
    QDialog::reject();
    DropKeysAfterDialog();
}

// --- CSessionDlg -------------------------------------------------------------

void CSessionDlg::RegisterColumns() {
    static const bool registered =
        CLanguageModules::Instance().RegisterColumnTable(g_schedule_columns);
    (void)registered;
}

// Only keeps its arguments; the controls are made in OnInitDialog. FillSessionList and accept test
// m_list because either could be called before that.
CSessionDlg::CSessionDlg(ext::ref_ptr<CZvFutInfoDataStream> store, bool auto_enter, QWidget* parent)
    : QDialog(parent), m_store(std::move(store)), m_auto_enter(auto_enter) {
    // The start-up's run tests name the dialog by this.
    setObjectName("CSessionDlg");
    setWindowTitle(QString::fromStdString(LoadResDialogText(IDD, 0)));
}

CSessionDlg::~CSessionDlg() = default;

void CSessionDlg::OnInitDialog() {
    // 1-3.
    RegisterColumns();
    auto* layout = new QVBoxLayout(this);
    m_list = new qc::CListViewCtrl(this);
    m_list->setObjectName("426");
    m_list->setFrameShape(QFrame::Panel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { accept(); });
    layout->addWidget(m_list);
    m_select = Button(this, IDD, 1);
    m_select->setDefault(true);
    m_cancel = Button(this, IDD, 2);
    connect(m_select, &QPushButton::clicked, this, &CSessionDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CSessionDlg::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_select);
    bottom->addWidget(m_cancel);
    layout->addLayout(bottom);
    // The order matches FillSessionList: image 0, blank, for a session still open and 1, red, for
    // an ended one.
    m_list->SetImageList({Mark(QColor()), Mark(Qt::red)});
    // 4: the headers' tips are always on here.
    qc::CListViewCtrl::EnableHeaderToolTips(true);
    m_list->InsertColumns(g_schedule_columns, 8);
    m_list->AutoSizeColumns(true, -1);
    resize(std::max(width(), 900), height());
    CentreOnOwner(this);
    // 5-6 (AutoEnter came with the constructor).
    FillSessionList();
    // 7.
    if (!m_closed && g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(272));
    m_initialising = false;
}

int CSessionDlg::DoModal() {
    OnInitDialog();
    // The fill has already given the answer. exec would reset the result and show a dialog that
    // has nothing left to ask.
    if (m_closed) return result();
    return exec();
}

void CSessionDlg::FillSessionList() {
    // A refresh message can still arrive after the choice was made, and must not fill the list or
    // accept a second time.
    if (!m_list || m_closed) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int last_open = -1, open = 0;
    bool empty = false;
    {
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
        m_list->DeleteAllRows();
        const auto& sessions = reader->Sessions();
        empty = sessions.size() == 0;
        int i = 0;
        try {
            for (const auto& row : sessions) {
                // i is not advanced for a null row, so the list has no gaps and its row numbers
                // may differ from the store's positions. That is why each item carries its session
                // id.
                if (!row) continue;
                const void* data = row->data();
                const int32_t id = ext::ReadField(data, t::session::sess_id);
                const int32_t state = ext::ReadField(data, t::session::state);
                // The highest id is not reset by a refill, so it covers the sessions seen since
                // the dialog was made. accept compares the choice with it.
                if (id > m_highest) {
                    m_highest = id;
                    m_highest_row = i;
                }
                m_list->InsertItem(i, QString());
                m_list->SetItemImage(i, session_texts::Ended(state) ? 1 : 0);
                // Through uint32_t, so that a negative id is not sign-extended into the wider item
                // data. accept undoes it the same way: -5 is stored as 4294967291 and read back as
                // -5.
                m_list->SetItemData(i, static_cast<quintptr>(static_cast<uint32_t>(id)));
                if (!session_texts::Ended(state)) {
                    last_open = i;
                    ++open;
                }
                // The Column values 0 to 6 serve as list columns as well, so their order has to
                // match g_schedule_columns.
                for (int c = 0; c < 7; ++c)
                    m_list->SetItemText(
                        i, c,
                        QString::fromStdString(session_texts::Cell(data, static_cast<Column>(c))));
                ++i;
            }
        } catch (...) {
            ProtocolMessageBox("CSessionDlg::OnInitDialog(). CException");
        }
    }
    m_list->AutoSizeColumns(true, -1);
    // Before the message box and accept below, so that neither runs under the wait cursor. The
    // reader's lock has gone with its block too.
    QApplication::restoreOverrideCursor();
    if (empty) {
        // Nothing to choose from.
        ProtocolMessageBox(1, LoadResString(IDS_SESSIONS_OVER).c_str(), MB_OK | MB_ICONEXCLAMATION);
        reject();
        return;
    }
    // The store had rows, but none that could be shown: the dialog stays open without a selection.
    if (m_list->GetItemCount() == 0) return;
    // The last open session is offered, or the first row when all have ended. For ended, open,
    // open that is row 2, and with two open ones the user has to choose. For ended, open, ended it
    // is row 1, entered at once if m_auto_enter is set.
    const int chosen = last_open >= 0 ? last_open : 0;
    // Sets the current row as well as the selection, because accept reads the current one.
    m_list->selectionModel()->setCurrentIndex(
        m_list->model()->index(chosen, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (open == 1 && m_auto_enter) accept();
}

bool CSessionDlg::event(QEvent* e) {
    auto* message = qc::CMessageEvent::From(e);
    if (!message || message->Message() != kWmRefresh) return QDialog::event(e);
    FillSessionList();
    return true;
}

void CSessionDlg::accept() {
    // A choice is taken once; after that, a further click or Enter has no effect.
    if (m_closed || !m_list) return;
    const QModelIndex focused = m_list->currentIndex();
    // With no row to enter, the dialog stays open and the user is told in the status bar, with a
    // beep if the settings ask for one.
    if (!focused.isValid()) {
        if (CMainFrame* frame = g_pMainFrame) {
            if (frame->Settings().OptionBeepAnyError) QApplication::beep();
            frame->SetStatusText(LoadResString(IDS_NO_SESSION));
        }
        return;
    }
    const auto id = static_cast<int32_t>(static_cast<uint32_t>(m_list->GetItemData(focused.row())));
    {
        // The session is looked up again by id, since the list is a copy and the store may have
        // moved on. Both ids come from one row under one lock, so the futures and options sessions
        // belong together.
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
        bool found = false;
        for (const auto& row : reader->Sessions()) {
            if (!row || ext::ReadField(row->data(), t::session::sess_id) != id) continue;
            g_nFutSessId = id;
            g_nOptSessId = ext::ReadField(row->data(), t::session::opt_sess_id);
            found = true;
            break;
        }
        // The row vanished meanwhile: nothing happens.
        if (!found) return;
    }
    // If the highest id seen is 7003, entering 7002 sets the flag and entering 7003 leaves it as
    // it was.
    if (id != m_highest) g_bPastSessionChosen = true;
    // Set before the base call, so that whatever runs while the dialog finishes already finds it
    // closed.
    m_closed = true;
    QDialog::accept();
    DropKeysAfterDialog();
}

void CSessionDlg::reject() {
    // Also stops DoModal from showing the dialog when the fill found no sessions. The global
    // session ids keep their values.
    m_closed = true;
    QDialog::reject();
    DropKeysAfterDialog();
}
