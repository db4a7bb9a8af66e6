#include "stand_in_windows.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "controls/message_event.h"

LastOrderParams g_LastOrderParams;
int CInputClaimDlg::s_open = 0;
LastOrderParams CInputClaimDlg::s_defaults;
WindowPlacement CInputClaimDlg::s_buy_placement, CInputClaimDlg::s_sell_placement;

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

CInputClaimDlg::CInputClaimDlg(int32_t direction, int32_t, QWidget* parent, int32_t, bool multileg,
                               int32_t)
    : QDialog(parent, Qt::Window),
      m_direction(direction),
      m_multileg(multileg),
      m_params(s_defaults) {
    setObjectName("CInputClaimDlg");
    setAttribute(Qt::WA_DeleteOnClose);
    const int caption = direction == 2 ? 11 : 10;  // strings 1441 and 1440
    std::string text = g_strGlobalCaptions[caption];
    if (text.empty()) text = LoadResString(kGlobalCaptionIds[caption]);
    setWindowTitle(QString::fromStdString(text));
    m_params.direction = direction;
    auto* layout = new QVBoxLayout(this);
    m_enter = new QPushButton("OK", this);
    m_enter->setObjectName("EnterOrder");
    connect(m_enter, &QPushButton::clicked, this, [this] { ++m_enter_presses; });
    layout->addWidget(m_enter);
    ++s_open;
}

CInputClaimDlg::~CInputClaimDlg() {
    --s_open;
}

void CInputClaimDlg::ResetCarriedState() {
    s_defaults = LastOrderParams{};
}

bool CInputClaimDlg::event(QEvent* e) {
    if (auto* m = Message(e, WM_COMMAND)) {
        if ((m->wParam & 0xFFFF) == kEnterButton) m_enter->click();
        return true;
    }
    return QDialog::event(e);
}

bool CLimitVcbDlg::event(QEvent* e) {
    if (Message(e, kWmRefresh)) {
        ++m_refreshes;
        return true;
    }
    return QDialog::event(e);
}
