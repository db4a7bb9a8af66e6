// The update view's frame, its opening in the main frame and the queue of
// the document's calls to it.
#include <QGuiApplication>
#include "base/terminal_names.h"
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>

#include "base/res_string.h"
#include "gui/update_view.h"

// OpenUpdateViewIn tests this to choose between raising the open frame and building one; it is
// null while no frame exists.
CMDIUpdateWnd* g_pUpdateWnd = nullptr;

// Qt::QueuedConnection runs the lambda from the event loop of the thread the sink lives in, even
// when the caller is on that thread. The caller therefore returns before the view reacts, and Qt
// discards calls still pending when the sink is destroyed.
void CUpdateViewSink::Queue(void (CUpdateView::*call)()) {
    // The view is looked up when the call arrives: one that is gone, or not
    // yet initialised (its initial update shows the state itself), gets
    // nothing.
    QMetaObject::invokeMethod(
        this,
        [call] {
            if (g_pUpdateView && g_pUpdateView->Initialised()) (g_pUpdateView->*call)();
        },
        Qt::QueuedConnection);
}

void CUpdateViewSink::RefreshState() {
    Queue(&CUpdateView::RefreshState);
}
void CUpdateViewSink::OnUpdateAvailable() {
    Queue(&CUpdateView::OnUpdateAvailable);
}
void CUpdateViewSink::OnNoUpdate() {
    Queue(&CUpdateView::OnNoUpdate);
}
void CUpdateViewSink::OnDownloadStarted() {
    Queue(&CUpdateView::OnDownloadStarted);
}
void CUpdateViewSink::OnFileProgress() {
    Queue(&CUpdateView::OnFileProgress);
}
void CUpdateViewSink::OnDownloadAborted() {
    Queue(&CUpdateView::OnDownloadAborted);
}
void CUpdateViewSink::OnDownloadCompleted() {
    Queue(&CUpdateView::OnDownloadCompleted);
}
void CUpdateViewSink::OnInstalled() {
    Queue(&CUpdateView::OnInstalled);
}
void CUpdateViewSink::OnError() {
    Queue(&CUpdateView::OnError);
}
void CUpdateViewSink::ApplyProperties() {
    Queue(&CUpdateView::ApplyProperties);
}

CMDIUpdateWnd::CMDIUpdateWnd(QWidget* parent) : QDockWidget(parent) {
    setObjectName(QString::fromStdString(TerminalWindowClass("UPDATE_MDI_CHILD_WND")));
    // Closing deletes the frame, and with it the view set as its widget, so the next opening
    // builds both anew.
    setAttribute(Qt::WA_DeleteOnClose);
    g_pUpdateWnd = this;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) setGeometry(InitialGeometry(screen->geometry().size()));
}

CMDIUpdateWnd::~CMDIUpdateWnd() {
    // The pointer may already name a newer frame, which must stay registered.
    if (g_pUpdateWnd == this) g_pUpdateWnd = nullptr;
}

QRect CMDIUpdateWnd::InitialGeometry(const QSize& screen) {
    // Flush with the right edge, top at half height: on a 1920x1080 screen x is 1920 - kWidth and
    // y is 540. A screen narrower than kWidth gives x = 0.
    return QRect(std::max(0, screen.width() - kWidth), screen.height() / 2, kWidth, kHeight);
}

CUpdateView* OpenUpdateViewIn(QMainWindow* frame, std::shared_ptr<CUpdateDocument> document,
                              bool auto_fit) {
    // An open view keeps its own document and fit setting; both arguments are then ignored, even a
    // null document.
    if (g_pUpdateView && g_pUpdateWnd) {
        g_pUpdateWnd->show();
        g_pUpdateWnd->raise();
        return g_pUpdateView;
    }
    if (!document) return nullptr;
    auto* wnd = new CMDIUpdateWnd(frame);
    auto* view = new CUpdateView(std::move(document), auto_fit, wnd);
    wnd->setWidget(view);
    wnd->setWindowTitle(QString::fromStdString(LoadResString(3030)));
    if (frame) frame->addDockWidget(Qt::RightDockWidgetArea, wnd);
    wnd->show();
    // Runs last, once the view sits in its shown frame.
    view->OnInitialUpdate();
    return view;
}
