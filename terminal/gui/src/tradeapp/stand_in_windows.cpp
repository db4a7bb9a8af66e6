#include "stand_in_windows.h"

#include "base/app_globals.h"
#include "base/res_string.h"
#include "controls/message_event.h"

namespace {

constexpr uint32_t kWmRefresh = 0x0A01;

// The message behind `e` when it is `message`, else null.
QorControls::CMessageEvent* Message(QEvent* e, uint32_t message) {
    auto* m = QorControls::CMessageEvent::From(e);
    return m && m->Message() == message ? m : nullptr;
}

}  // namespace

CMyFormView::CMyFormView(int32_t isin_id) : m_isin_id(isin_id) {
    setObjectName("CMyFormView");
}

CMyFormView::~CMyFormView() {
    if (m_document) m_document->RemoveView(this);
}

void CMyFormView::AttachDocument(CZvDocument* document) {
    if (m_document) m_document->RemoveView(this);
    m_document = document;
    if (m_document) m_document->AddView(this);
}

void CMyFormView::SetColumns(const CColumnLayout&, const CColumnLayout&) {
    m_has_columns = true;
}

bool CMyFormView::event(QEvent* e) {
    if (auto* m = Message(e, WM_COMMAND)) {
        const auto id = static_cast<uint32_t>(m->wParam & 0xFFFF);
        if (id == kCancelOrder || id == kAmendOrder) m_commands.push_back(id);
        return true;
    }
    if (Message(e, WM_INITIALUPDATE)) {
        m_initialized = true;
        return true;
    }
    return QWidget::event(e);
}

void CalcMyFormWindowSize(int& width, int& height) {
    width = 420;
    height = 360;
}

bool CLimitVcbDlg::event(QEvent* e) {
    if (Message(e, kWmRefresh)) {
        ++m_refreshes;
        return true;
    }
    return QDialog::event(e);
}
