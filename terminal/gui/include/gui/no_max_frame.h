// CNoMaxMDIChildWnd: the base of every child frame of the terminal. Its
// maximize never really maximizes: the first one sizes the frame to its
// largest size (the main window's free area, narrowed by the view's wishes:
// base/frame_limits.h), the next one returns it to the size it had. Closing
// hides and minimizes it; the frame and its view live on. Every size change
// tells the frame's descendants (WM_FRAME_SIZED), and the limits apply
// while the user drags the frame's edges.
//
// Qt's own ways to maximize (title-bar button, system menu, double click,
// showMaximized) become OnSysCommand(SC_MAXIMIZE); its close becomes
// SC_CLOSE. A frame requested with WS_MAXIMIZE is made at the requested
// rectangle as if pseudo-maximized.
//
// CNoDocTitleFrame: the same, but the caption keeps its own title: the
// view's title never replaces it. GUI thread only.
#pragma once

#include <QSize>

#include "base/frame_limits.h"
#include "gui/workplace_frame.h"

class CNoMaxMDIChildWnd : public CWorkplaceFrame {
    Q_OBJECT

  public:
    explicit CNoMaxMDIChildWnd(QWidget* parent = nullptr);

    // A system command (SC_MAXIMIZE, SC_CLOSE, SC_RESTORE, SC_MINIMIZE ...);
    // Qt's own maximize and close come here too.
    virtual void OnSysCommand(uint32_t command);
    // The frame's size limits now.
    MinMaxInfo GetMinMaxInfo();

    bool IsPseudoMaximized() const { return m_pseudoMaximized; }
    const WinRect& SavedRect() const { return m_savedRect; }

  protected:
    bool PreCreateWindow(WinRect& rect, uint32_t& style) override;
    int OnCreate() override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void OnSize();

    WinRect m_savedRect;
    bool m_pseudoMaximized = false;
    // The requested rectangle was the default: the saved one is taken once
    // the frame exists.
    bool m_savedRectPending = false;
    // The frame's own limits while a drag of its edges applies the
    // tracking limits.
    bool m_tracking = false;
    QSize m_ownMinimum;
    QSize m_ownMaximum;
};

class CNoDocTitleFrame : public CNoMaxMDIChildWnd {
    Q_OBJECT

  public:
    explicit CNoDocTitleFrame(QWidget* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
