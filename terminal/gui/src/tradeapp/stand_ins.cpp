#include "stand_ins.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QStatusBar>
#include <algorithm>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/message_event.h"
#include "ext/row.h"
#include "ext/session_ids.h"
#include "ext/stream_locker.h"
#include "gui/protocol_box.h"

namespace {
namespace t = ext::schemes::fut_info;
}

CMainFrame::CMainFrame() : CVirtDeskManager(LoadResString(6160), LoadResString(6161)) {
    EnsureDesk();
}

CMainFrame::~CMainFrame() = default;

QRect CMainFrame::GetFreeClientRect() const {
    QRect area = rect();
    if (area.isEmpty()) area = QRect(0, 0, 800, 600);
    if (QStatusBar* bar = findChild<QStatusBar*>(); bar && bar->isVisible())
        area.setBottom(area.bottom() - bar->height());
    return area;
}

void CMainFrame::SetStatusText(const std::string& text) {
    m_status_text = text;
    statusBar()->showMessage(QString::fromStdString(text));
}

void CMainFrame::AddView(const std::string& key, QWidget* view, const std::string& caption) {
    if (!view) return;
    if (QWidget* old = FindView(key); old && old != view) old->deleteLater();
    view->setParent(this, Qt::Window);
    view->setWindowTitle(QString::fromStdString(caption));
    m_views[key] = view;
    view->show();
}

void CMainFrame::ActivateView(const std::string& key) {
    if (QWidget* view = FindView(key)) {
        view->show();
        view->raise();
        view->activateWindow();
    }
}

void CMainFrame::CloseView(const std::string& key) {
    const auto it = m_views.find(key);
    if (it == m_views.end()) return;
    // Closing a docked view destroys it.
    delete it->second.data();
    m_views.erase(it);
}

QWidget* CMainFrame::FindView(const std::string& key) const {
    const auto it = m_views.find(key);
    return it == m_views.end() ? nullptr : it->second.data();
}

void CMainFrame::SetPaneOnCurrentDesk(const std::string& key, bool add) {
    std::vector<CVirtDesk>& desks = GetDesks();
    const int32_t current = GetCurrentDeskIndex();
    for (int32_t i = 0; i < static_cast<int32_t>(desks.size()); ++i) {
        auto& entries = desks[i].entries;
        const auto has = [&](const auto& e) { return e && e->key == key; };
        if (i == current && add) {
            if (std::none_of(entries.begin(), entries.end(), has))
                entries.push_back(ext::ref_ptr<CVirtDeskEntry>(new CVirtDeskEntry(key)));
        } else {
            entries.erase(std::remove_if(entries.begin(), entries.end(), has), entries.end());
        }
    }
}

bool CMainFrame::LoadFrame(int resource_id) {
    if (resource_id != IDR_MAINFRAME) return false;
    setObjectName("FUTURE_MAINFRAME_WND");
    setWindowTitle(QString::fromStdString(LoadResString(57344)));
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    // A test's stand-in for a window whose document hangs while it closes:
    // the exit has not begun, so the exit watchdog ends the process.
    if (const char* hold = std::getenv("ZEZIZE_TEST_HOLD_CLOSE_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
    e->accept();
    // The frame's end is the end of the message loop.
    QCoreApplication::quit();
}

CSessionDlg::CSessionDlg(ext::ref_ptr<CZvFutInfoDataStream> store, bool auto_enter,
                         QWidget* parent)
    : QDialog(parent), m_store(std::move(store)), m_auto_enter(auto_enter) {
    setObjectName("CSessionDlg");
    setWindowTitle(QString::fromStdString(LoadResDialogText(IDD, 0)));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("SessionList");
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSessionDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSessionDlg::reject);
    layout->addWidget(buttons);
    FillSessionList();
}

void CSessionDlg::FillSessionList() {
    m_list->clear();
    int last_open = -1, open = 0;
    m_highest = 0;
    try {
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
        int i = 0;
        for (const auto& row : reader->Sessions()) {
            const int32_t id = ext::ReadField(row->data(), t::session::sess_id);
            const int32_t state = ext::ReadField(row->data(), t::session::state);
            if (id > m_highest) m_highest = id;
            auto* item = new QListWidgetItem(
                QString("%1  %2").arg(id).arg(state), m_list);
            item->setData(Qt::UserRole, id);
            if (state != 3 && state != 4) {
                last_open = i;
                ++open;
            }
            ++i;
        }
    } catch (...) {
        ProtocolMessageBox("CSessionDlg::OnInitDialog(). CException");
    }
    if (m_list->count() == 0) return;
    m_preselected = last_open >= 0 ? last_open : 0;
    m_list->setCurrentRow(m_preselected);
    m_chosen_at_once = open == 1 && m_auto_enter;
}

bool CSessionDlg::event(QEvent* e) {
    auto* message = QorControls::CMessageEvent::From(e);
    if (!message || message->Message() != 0x0A01) return QDialog::event(e);
    // The list is made again; the user's choice stays where it still is.
    const QListWidgetItem* item = m_list->currentItem();
    const bool had_choice = item != nullptr;
    const int chosen = had_choice ? item->data(Qt::UserRole).toInt() : 0;
    const bool at_once = m_chosen_at_once;
    FillSessionList();
    m_chosen_at_once = at_once;
    for (int i = 0; had_choice && i < m_list->count(); ++i)
        if (m_list->item(i)->data(Qt::UserRole).toInt() == chosen) m_list->setCurrentRow(i);
    return true;
}

int CSessionDlg::DoModal() {
    if (m_chosen_at_once) {
        accept();
        if (result() == QDialog::Accepted) return 1;
    }
    return exec() == QDialog::Accepted ? 1 : 0;
}

void CSessionDlg::accept() {
    QListWidgetItem* item = m_list->currentItem();
    if (!item) return;
    const int32_t id = item->data(Qt::UserRole).toInt();
    ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
    for (const auto& row : reader->Sessions()) {
        if (ext::ReadField(row->data(), t::session::sess_id) != id) continue;
        g_nFutSessId = id;
        g_nOptSessId = ext::ReadField(row->data(), t::session::opt_sess_id);
        m_chosen_by_hand = m_list->currentRow() != m_preselected;
        QDialog::accept();
        return;
    }
}
