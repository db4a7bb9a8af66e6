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
