/*
 * Drives a tool bar whose buttons live as data in m_buttons and are shown by one inner widget,
 * m_client. Commands belong to the owner widget: a button's id is matched to the data of one of
 * the owner's actions. UpdateButtons takes the checked and enabled states from that action at idle
 * time, and a finished click triggers it. Mouse handling keeps at most one hot and one pressed
 * button by index, with -1 for none.
 */
#include "controls/qor_tool_bar.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QMouseEvent>

#include "controls/gdi.h"
#include "controls/screen.h"
#include "controls/sys_color.h"
#include "toolbar/tool_bar_parts.h"

namespace QorControls {

// The state bits lie in the upper 16 bits of the style word, hence the shifts. Disabling also
// clears the pressed bit, so a button disabled under a press does not stay marked as pressed.
void CQorToolCmdUI::Enable(bool on) {
    m_enable_changed = true;
    uint32_t style = m_bar->GetButtonStyle(m_index);
    const uint32_t disabled = static_cast<uint32_t>(TBSTATE_DISABLED) << 16;
    const uint32_t pressed = static_cast<uint32_t>(TBSTATE_PRESSED) << 16;
    if (on) {
        style &= ~disabled;
    } else {
        style = (style | disabled) & ~pressed;
    }
    m_bar->SetButtonStyle(m_index, style);
}

CQorToolBar::CQorToolBar(QWidget* parent, QWidget* owner)
    : QToolBar(parent),
      m_client(new ToolBarClient(this)),
      m_style(new ToolBarStyle(this)),
      m_owner(owner ? owner : parent) {
    setStyle(m_style);
    setMovable(true);
    addWidget(m_client);
    m_hot_timer.setInterval(kHotTimerMs);
    m_close_timer.setInterval(kHotTimerMs);
    connect(&m_hot_timer, &QTimer::timeout, this, &CQorToolBar::OnHotTimer);
    connect(&m_close_timer, &QTimer::timeout, this, &CQorToolBar::OnCloseTimer);
    connect(this, &QToolBar::orientationChanged, this, [this] { Relayout(); });
    connect(this, &QToolBar::topLevelChanged, this, [this] {
        m_close_hot = m_close_pressed = false;
        m_close_timer.stop();
        Relayout();
    });
    // The idle update: after the event loop has handled what it had.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        m_idle = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (isVisible()) UpdateButtons();
        });
    m_depth = ScreenBitsPerPixel(this);
    ComputeColours();
    // A single shot of zero length merges requests: however often it is started before it fires,
    // UpdateButtons runs once.
    m_update_timer.setSingleShot(true);
    m_update_timer.setInterval(0);
    connect(&m_update_timer, &QTimer::timeout, this, &CQorToolBar::UpdateButtons);
    WatchOwner();
}

void CQorToolBar::WatchOwner() {
    if (m_owner) m_owner->installEventFilter(this);
    m_update_timer.start();
}

bool CQorToolBar::eventFilter(QObject* watched, QEvent* e) {
    // A change of the command table: an update pass once the events in hand
    // are handled.
    if (watched == m_owner &&
        (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionChanged ||
         e->type() == QEvent::ActionRemoved))
        m_update_timer.start();
    return QToolBar::eventFilter(watched, e);
}

CQorToolBar::~CQorToolBar() {
    // The inner widget calls into the bar: it goes while the bar is whole.
    disconnect(m_idle);
    m_update_timer.stop();
    m_hot_timer.stop();
    m_close_timer.stop();
    if (m_owner) m_owner->removeEventFilter(this);
    delete m_client;
    // setStyle below still sends events to the bar; changeEvent tests m_client and so keeps off
    // the deleted widget.
    m_client = nullptr;
    setStyle(nullptr);
}

bool CQorToolBar::Create(QWidget* parent, uint32_t style, uint32_t id) {
    if (parent && parent != m_owner) {
        if (m_owner) m_owner->removeEventFilter(this);
        m_owner = parent;
        WatchOwner();
    }
    // The mask keeps the low 16 bits and bit 22: 0x00C02034 becomes 0x00402034.
    m_bar_style = (style & 0x0040FFFF) | (id == AFX_IDW_TOOLBAR ? uint32_t{CBRS_HIDE_INPLACE} : 0u);
    setObjectName(QStringLiteral("toolbar_%1").arg(id));
    Relayout();
    return true;
}

void CQorToolBar::SetBarStyle(uint32_t style) {
    m_bar_style = style;
    Relayout();
}

QWidget* CQorToolBar::Client() const {
    return m_client;
}

bool CQorToolBar::ShowsGripper() const {
    return (m_bar_style & CBRS_GRIPPER) != 0 && !isFloating();
}

bool CQorToolBar::LoadToolBar(uint32_t id) {
    if (!m_buttons.LoadToolBar(id)) return false;
    LoadImages();
    Relayout();
    return true;
}

bool CQorToolBar::SetButtons(const std::vector<uint32_t>& ids) {
    // Both are indexes into the old buttons, so they are dropped before the list changes.
    m_hot = m_pressed = -1;
    m_buttons.SetButtons(ids);
    Relayout();
    m_update_timer.start();
    return true;
}

void CQorToolBar::SetSizes(Size button, Size image) {
    m_buttons.SetSizes(button, image);
    Relayout();
}

bool CQorToolBar::SetBitmaps(uint32_t normal, uint32_t high_colour, int width, int height) {
    m_buttons.SetBitmaps(normal, high_colour, width, height);
    LoadImages();
    Relayout();
    return true;
}

void CQorToolBar::LoadDefaultBitmaps() {
    SetBitmaps(100, 131, 16, 16);
}

void CQorToolBar::SetButtonStyle(int index, uint32_t value) {
    if (!m_buttons.SetButtonStyle(index, value)) return;
    Redraw(index);
}

QRect CQorToolBar::ButtonRect(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    return ToQRect(m_buttons.Buttons()[static_cast<size_t>(index)].rect).translated(ClientOrigin());
}

// extent is the room across the bar without the margin on both sides: a height of 30 with an
// origin y of 2 gives 26. The dirty flag is cleared here, which lets Redraw go back to updating
// single buttons.
void CQorToolBar::Relayout() {
    if (!m_client) return;
    const bool horizontal = Horizontal();
    const QPoint origin = ClientOrigin();
    const int extent =
        horizontal ? m_client->height() - 2 * origin.y() : m_client->width() - 2 * origin.x();
    m_buttons.CalcLayout(horizontal, ShowsGripper(), extent);
    m_buttons.SetLayoutDirty(false);
    m_client->updateGeometry();
    m_client->adjustSize();
    m_client->update();
}

void CQorToolBar::Redraw(int index) {
    if (m_buttons.LayoutDirty()) {
        Relayout();
        return;
    }
    m_client->update(ButtonRect(index));
}

// An action takes part only if its data converts to a number; ok tells a failed conversion from a
// real value. The first match wins, and id 0 matches nothing.
QAction* CQorToolBar::CommandAction(uint32_t id) const {
    if (!m_owner || id == 0) return nullptr;
    for (QAction* action : m_owner->actions()) {
        bool ok = false;
        if (action->data().toUInt(&ok) == id && ok) return action;
    }
    return nullptr;
}

void CQorToolBar::UpdateButtons() {
    for (int i = 0; i < GetCount(); ++i) {
        const ToolButton& b = m_buttons.Buttons()[static_cast<size_t>(i)];
        if (b.IsSeparator()) continue;
        CQorToolCmdUI cmd(this, i, b.command);
        const QAction* action = CommandAction(b.command);
        if (action && action->isCheckable()) cmd.SetCheck(action->isChecked() ? 1 : 0);
        // A command without an action has no handler: disabled.
        cmd.Enable(action && action->isEnabled());
    }
}

// An id without an action does nothing, and QAction::trigger ignores a disabled one.
void CQorToolBar::SendCommand(uint32_t id) {
    if (QAction* action = CommandAction(id)) action->trigger();
}

// The old hot button is cleared before the hit test, so two are never hot at once. The timer
// covers a pointer that leaves without another move event, which OnHotTimer finds by polling the
// cursor.
void CQorToolBar::MouseMove(QPoint at) {
    const Point p{at.x(), at.y()};
    if (m_hot >= 0 && !m_buttons.Buttons()[static_cast<size_t>(m_hot)].rect.Contains(p)) {
        m_buttons.Button(m_hot).state &= static_cast<uint8_t>(~TBSTATE_HOT);
        Redraw(m_hot);
        m_hot = -1;
    }
    const int i = m_buttons.HitTest(p);
    if (i >= 0 && i != m_hot) {
        m_buttons.Button(i).state |= TBSTATE_HOT;
        Redraw(i);
        m_hot = i;
        m_hot_timer.start();
    }
}

void CQorToolBar::OnHotTimer() {
    if (m_hot < 0) {
        m_hot_timer.stop();
        return;
    }
    const QPoint at = m_client->mapFromGlobal(CursorPos());
    if (!ButtonRect(m_hot).contains(at)) {
        m_hot_timer.stop();
        m_buttons.Button(m_hot).state &= static_cast<uint8_t>(~TBSTATE_HOT);
        Redraw(m_hot);
        m_hot = -1;
    }
}

bool CQorToolBar::MousePress(QPoint at) {
    const int i = m_buttons.HitTest({at.x(), at.y()});
    if (i < 0) return false;
    m_pressed = i;
    m_buttons.Button(i).state |= TBSTATE_PRESSED;
    Redraw(i);
    return true;
}

void CQorToolBar::MouseRelease(QPoint at) {
    FinishPress(m_pressed >= 0 && ButtonRect(m_pressed).contains(at));
}

// Qt sends a double click in place of the second press. With no press pending, press and finish
// are done in one go, so two quick clicks run the command twice.
bool CQorToolBar::MouseDoubleClick(QPoint at) {
    if (m_pressed >= 0) return true;  // the second press finishes on its release
    if (!MousePress(at)) return false;
    FinishPress(true);
    return true;
}

void CQorToolBar::FinishPress(bool inside) {
    const int i = m_pressed;
    if (i < 0) return;
    // Cleared before the command is sent: a command may open a window, and the deactivation that
    // follows comes back here through event and must find no press to finish.
    m_pressed = -1;
    m_buttons.Button(i).state &= static_cast<uint8_t>(~TBSTATE_PRESSED);
    Redraw(i);
    if (inside) SendCommand(m_buttons.Buttons()[static_cast<size_t>(i)].command);
}

// Tries the cases in order: during a drag press the whole bar, with a floating frame the caption
// short of the close button, otherwise the gripper if shown. A caption 100 wide with a close
// button of 12 leaves 87.
QRect CQorToolBar::HandleRect() const {
    if (!m_client) return {};
    if (m_drag_press) return rect();
    const QPoint client = m_client->geometry().topLeft();
    if (FloatingFrame())
        return CaptionRect().adjusted(0, 0, -CloseButtonRect().width() - 1, 0).translated(client);
    if (!ShowsGripper()) return {};
    const Size g = m_buttons.GripperSize();
    const QPoint origin = client + ClientOrigin();
    const int m = ToolBarButtons::kMargin;
    return Horizontal() ? QRect(origin.x() + m, origin.y(), g.cx, g.cy)
                        : QRect(origin.x(), origin.y() + m, g.cx, g.cy);
}

bool CQorToolBar::event(QEvent* e) {
    const bool press = e->type() == QEvent::MouseButtonPress;
    const bool handled = QToolBar::event(e);
    // The flag holds while QToolBar::event handles the press and is dropped right after, so it
    // counts for one press.
    if (press) m_drag_press = false;
    // After a hide or a loss of activation the release may never arrive, so the press is finished
    // now, and the command still runs if the cursor is over the button.
    if (e->type() == QEvent::Hide || e->type() == QEvent::WindowDeactivate) {
        if (m_pressed >= 0 && m_client)
            FinishPress(ButtonRect(m_pressed).contains(m_client->mapFromGlobal(CursorPos())));
    }
    return handled;
}

void CQorToolBar::changeEvent(QEvent* e) {
    QToolBar::changeEvent(e);
    // StyleChange is left out, as setStyle itself raises it. Depth and colours are renewed before
    // the images are loaded again.
    if (IsSysColorChange(e) && e->type() != QEvent::StyleChange && m_client) {
        m_depth = ScreenBitsPerPixel(this);
        ComputeColours();
        LoadImages();
        m_client->update();
    }
}

}  // namespace QorControls
