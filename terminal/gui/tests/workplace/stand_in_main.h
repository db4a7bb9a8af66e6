// What the frame tests and their second process share: a stand-in for the
// terminal's main window (a top tool bar, a status bar, the frame area in
// the middle, and its answer to WM_MY_GET_CLIENT_RECT: the frame area's own
// rectangle), and the frame classes the tests make.
#pragma once

#include <QMainWindow>
#include <QMdiArea>
#include <QStatusBar>
#include <QToolBar>
#include <string>

#include "base/frame_limits.h"
#include "controls/message_event.h"
#include "gui/no_max_frame.h"
#include "gui/window_messages.h"

class CStandInMainFrame : public QMainWindow {
  public:
    CStandInMainFrame() {
        topBar = addToolBar(QStringLiteral("top"));
        topBar->setMovable(false);
        topBar->addAction(QStringLiteral("Orders"));
        statusBar()->showMessage(QStringLiteral("Ready"));
        area = new QMdiArea;
        setCentralWidget(area);
        setGeometry(100, 100, 1000, 700);
    }
    // The free area the main window answers with.
    WinRect FreeArea() const { return WinRect{0, 0, area->width(), area->height()}; }

    QMdiArea* area;
    QToolBar* topBar;

  protected:
    bool event(QEvent* e) override {
        QorControls::CMessageEvent* message = QorControls::CMessageEvent::From(e);
        if (message && message->Message() == WM_MY_GET_CLIENT_RECT) {
            *reinterpret_cast<WinRect*>(message->lParam) = FreeArea();
            ++freeAreaAsked;
            return true;
        }
        return QMainWindow::event(e);
    }

  public:
    int freeAreaAsked = 0;
};

// A view with size wishes (client sizes, -1 for none).
class CLimitedView : public QWidget, public IViewMinMax {
  public:
    int OnGetMinMaxInfo(MinMaxInfo& info) override {
        info.ptMaxSize = maxSize;
        info.ptMaxTrackSize = maxTrackSize;
        info.ptMinTrackSize = minTrackSize;
        return 0;
    }
    WinPoint maxSize{-1, -1};
    WinPoint maxTrackSize{-1, -1};
    WinPoint minTrackSize{-1, -1};
};

// A frame whose rectangle without a stored placement is the test's.
class CTestDealChildWnd : public CNoMaxMDIChildWnd {
    Q_OBJECT

  public:
    explicit CTestDealChildWnd(const WinRect& defaultRect = kDefaultRect)
        : m_defaultRect(defaultRect) {}
    WinRect GetDefaultRect() override { return m_defaultRect; }

  private:
    WinRect m_defaultRect;
};

// A frame whose key carries its instrument, taken from the document of its
// creation context.
class CTestInstrumentWnd : public CNoDocTitleFrame {
    Q_OBJECT

  public:
    void InitFromDocument(void* document) override {
        if (document) isin = *static_cast<const std::string*>(document);
    }
    std::string GetFrameSubKey() override { return isin; }

    std::string isin;
};
