// CWorkplaceFrame: a child frame of the main window's frame area that
// remembers where it was. Its key is its class name (the Q_OBJECT class
// every frame class declares), followed by "::" and GetFrameSubKey when
// that is not empty. Create restores the placement stored under the key in
// the application's workplace document (base/workplace_app.h), and the
// frame stores its placement there when it is destroyed; closing it
// destroys it.
//
// A placement is the frame's state as a show command (0 hidden, 1 normal,
// 2 minimized, 3 maximized) with its restored rectangle in the frame area's
// coordinates; the minimized and maximized positions are kept as read.
//
// Destroying runs the base's storing: the key is the one formed at
// creation, the record CWorkplaceFrame::CreateFrameProp's. GUI thread only.
#pragma once

#include <QMdiSubWindow>
#include <cstdint>
#include <memory>
#include <string>

#include "base/workplace_records.h"

class QMdiArea;

// What a frame is made with: its view (the widget it holds) and the view's
// document, which InitFromDocument may read the frame's key from.
struct CCreateContext {
    QWidget* m_pNewView = nullptr;
    void* m_pCurrentDoc = nullptr;
};

class CWorkplaceFrame : public QMdiSubWindow {
    Q_OBJECT

  public:
    explicit CWorkplaceFrame(QWidget* parent = nullptr);
    ~CWorkplaceFrame() override;

    // Makes the frame in `area` with the stored placement, or at `rect`
    // (kDefaultRect: where the area puts it) when none is stored; `style`
    // takes WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE. False when the frame
    // could not be made; a frame whose making throws is taken out again.
    bool Create(QMdiArea* area, const QString& title, uint32_t style, const WinRect& rect,
                CCreateContext* context = nullptr);

    // A new record of the frame's placement now.
    virtual std::unique_ptr<CFrameProp> CreateFrameProp();
    // The second part of the key; empty in the base.
    virtual std::string GetFrameSubKey();
    // The rectangle of a frame without a stored placement.
    virtual WinRect GetDefaultRect();
    // Called first in Create with the context's document (or null), so a
    // frame can take what its key needs from it; nothing in the base.
    virtual void InitFromDocument(void* document);

    std::string GetFrameKey();
    // Stores CreateFrameProp under the key in the application's document.
    void StoreInWorkplace();

    WindowPlacement GetWindowPlacement() const;
    void SetWindowPlacement(const WindowPlacement& placement);

  protected:
    // The framework's creation: the style and rectangle before the frame is
    // made (false stops it), and the frame made (-1 undoes it).
    virtual bool PreCreateWindow(WinRect& rect, uint32_t& style);
    virtual int OnCreate();
    // Creation is over: size changes from now on are the frame's own.
    bool IsCreated() const { return m_created; }

    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Set while the frame may really be maximized (a stored placement).
    bool m_allowMaximize = false;

  private:
    void RememberNormalRect();

    std::string m_key;
    QRect m_normalRect;
    WinPoint m_minPosition{-1, -1};
    WinPoint m_maxPosition{-1, -1};
    bool m_created = false;
};
