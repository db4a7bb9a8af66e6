// CQorToolBar: the main frame's toolbar, a QToolBar the main window docks at
// its four sides, moves, floats and keeps in saveState. Its buttons are no
// QToolButtons: one inner widget lays them out by the toolbar's own rules
// (controls/core/toolbar_buttons.h, following orientationChanged) and paints
// them in both looks (look 1 flat with hot tracking, look 0 through the
// style's tool-button panel, separator and handle), the gripper by
// DrawGripper. Images come from the bitmap resources of the current
// resource module (PNG, colour keys made transparent).
//
// Commands go to the owner's command table: the owner's actions
// (QWidget::actions) whose data() holds the command id. Finishing a press
// inside a button triggers the action of its command, which a disabled
// action refuses. An update pass asks the table, for every button, whether
// its command is enabled (CQorToolCmdUI): whenever the event loop goes idle,
// and once the events in hand are handled after an action of the owner was
// added, changed or removed.
//
// Floating in look 1 the bar is its own small frame (CQorMiniDockFrameWnd's
// look): two frames, a caption with the window title and a close button
// that hides the bar only on a release over it; Qt's toolbar drag moves it
// by the caption and docks it again. GUI thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <cstdint>
#include <vector>

#include "controls/core/control_type.h"
#include "controls/core/toolbar_buttons.h"

class QAction;
class QPainter;

namespace QorControls {

class CQorToolBar;
class ToolBarClient;
class ToolBarStyle;

// Control bar styles the toolbar keeps.
enum : uint32_t {
    CBRS_HIDE_INPLACE = 0x0008,
    CBRS_ALIGN_LEFT = 0x1000,
    CBRS_ALIGN_TOP = 0x2000,
    CBRS_ALIGN_RIGHT = 0x4000,
    CBRS_ALIGN_BOTTOM = 0x8000,
    CBRS_GRIPPER = 0x00400000,
    AFX_IDW_TOOLBAR = 0xE800
};

// The update object of one button in the update pass: Enable sets or clears
// the button's disabled bit (clearing the pressed bit too); SetCheck and
// SetText do nothing.
class CQorToolCmdUI {
  public:
    CQorToolCmdUI(CQorToolBar* bar, int index, uint32_t id)
        : m_bar(bar), m_index(index), m_id(id) {}
    virtual ~CQorToolCmdUI() = default;
    virtual void Enable(bool on);
    virtual void SetCheck(int) {}
    virtual void SetText(const char*) {}
    bool EnableChanged() const { return m_enable_changed; }
    uint32_t Id() const { return m_id; }

  private:
    CQorToolBar* m_bar;
    int m_index;
    uint32_t m_id;
    bool m_enable_changed = false;
};

class CQorToolBar : public QToolBar, public CQorControl {
    Q_OBJECT

  public:
    static constexpr int kHotTimerMs = 100;

    // `owner` receives the commands (the parent when null).
    explicit CQorToolBar(QWidget* parent = nullptr, QWidget* owner = nullptr);
    ~CQorToolBar() override;

    // The owner, the bar style (style & 0x0040FFFF, CBRS_HIDE_INPLACE for
    // AFX_IDW_TOOLBAR) and the object name from the id.
    bool Create(QWidget* parent, uint32_t style, uint32_t id = AFX_IDW_TOOLBAR);
    uint32_t GetBarStyle() const { return m_bar_style; }
    void SetBarStyle(uint32_t style);
    QWidget* Owner() const { return m_owner; }

    bool LoadToolBar(uint32_t id);
    bool SetButtons(const std::vector<uint32_t>& ids);
    void SetSizes(Size button, Size image);
    bool SetBitmaps(uint32_t normal, uint32_t high_colour, int width = -1, int height = -1);
    void LoadDefaultBitmaps();
    uint32_t GetButtonStyle(int index) const { return m_buttons.GetButtonStyle(index); }
    void SetButtonStyle(int index, uint32_t value);
    int CommandToIndex(uint32_t id) const { return m_buttons.CommandToIndex(id); }
    int GetCount() const { return m_buttons.GetCount(); }
    // A button's rectangle in the inner widget's coordinates.
    QRect ButtonRect(int index) const;
    const ToolBarButtons& Buttons() const { return m_buttons; }

    // The update pass (run on its own when the event loop goes idle).
    void UpdateButtons();
    // The owner's action of a command, or null.
    QAction* CommandAction(uint32_t id) const;

    QWidget* Client() const;
    const ToolBarColours& Colours() const { return m_colours; }
    const std::vector<QImage>& NormalImages() const { return m_normal; }
    const std::vector<QImage>& InactiveImages() const { return m_inactive; }
    int HotIndex() const { return m_hot; }
    int PressedIndex() const { return m_pressed; }

    // The floating frame (look 1), painted by the inner widget around the
    // client area: its caption and close button in the inner widget's
    // coordinates.
    bool FloatingFrame() const;
    QRect CaptionRect() const;
    QRect CloseButtonRect() const;
    bool CloseHot() const { return m_close_hot; }
    bool ClosePressed() const { return m_close_pressed; }
    // Where Qt's toolbar drag starts: the gripper, or the caption while
    // floating in look 1; the whole bar while a press outside the buttons
    // is passed to the drag.
    QRect HandleRect() const;

    // Painting, in the inner widget's coordinates.
    void DrawButton(QPainter& p, const ToolButton& button);
    void DrawSeparator(QPainter& p, const Rect& r, bool horizontal);
    void DrawGripper(QPainter& p, const Rect& r);

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    friend class ToolBarClient;
    friend class CQorToolCmdUI;

    bool Horizontal() const { return orientation() == Qt::Horizontal; }
    bool ShowsGripper() const;
    void WatchOwner();
    void ComputeColours();
    void LoadImages();
    void Relayout();
    void Redraw(int index);
    // Where the client area starts in the inner widget: past the floating
    // frame's border and caption, else at its origin.
    QPoint ClientOrigin() const;
    void PaintFloatingFrame(QPainter& p);
    bool CloseEvent(QEvent* e);
    // Input from the inner widget (client coordinates).
    void MouseMove(QPoint at);
    bool MousePress(QPoint at);
    void MouseRelease(QPoint at);
    bool MouseDoubleClick(QPoint at);
    void FinishPress(bool inside);
    void OnHotTimer();
    void OnCloseTimer();
    void SendCommand(uint32_t id);

    ToolBarButtons m_buttons;
    ToolBarClient* m_client;
    ToolBarStyle* m_style;
    QPointer<QWidget> m_owner;
    uint32_t m_bar_style = CBRS_GRIPPER | CBRS_ALIGN_TOP;
    ToolBarColours m_colours;
    int m_depth = 32;
    bool m_high_in_use = false;
    std::vector<QImage> m_normal;
    std::vector<QImage> m_inactive;
    int m_hot = -1;
    int m_pressed = -1;
    bool m_drag_press = false;
    QMetaObject::Connection m_idle;
    QTimer m_update_timer;
    QTimer m_hot_timer;
    bool m_close_hot = false;
    bool m_close_pressed = false;
    QTimer m_close_timer;
};

}  // namespace QorControls
