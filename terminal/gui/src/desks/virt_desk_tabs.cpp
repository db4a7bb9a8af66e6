/*
 * Shows the desks of the manager as a tab strip that sits either in the top tool bar or in the
 * status bar. The user's clicks and menu commands go to the manager, and the strip's content is
 * changed through InsertTab, DeleteTab, SetTabText and SelectTab. Moving the strip means building
 * a new one in the other bar and filling it from the manager; the old one is only scheduled for
 * deletion. The manager is held by reference and used in the destructor, so it must outlive this
 * object.
 */
#include "gui/virt_desk_tabs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>

#include "base/res_string.h"
#include "gui/ansi_text.h"
#include "gui/tab_name_dlg.h"

namespace {

constexpr int kMenuId = 6110;
constexpr int kStripHeight = 22;
constexpr int kPaneWidth = 600;
// The longest tab text read back.
constexpr int kMaxTabText = 255;

QString MenuText(uint32_t item) {
    return QString::fromStdString(LoadResMenuText(kMenuId, item));
}

// The id serves twice: it picks the text in the menu resource, and as the action's data it is what
// contextMenuEvent passes to OnCommand.
QAction* AddCommand(QMenu* menu, int id) {
    QAction* action = menu->addAction(MenuText(static_cast<uint32_t>(id)));
    action->setData(id);
    return action;
}

}  // namespace

// --- the strip -------------------------------------------------------------

CVirtDeskTab::CVirtDeskTab(CVirtDeskTabs& owner, QWidget* parent)
    : QTabBar(parent), m_owner(owner) {
    setObjectName(QString::number(CVirtDeskManager::kTabId));
    setFocusPolicy(Qt::NoFocus);
    setExpanding(false);
    setUsesScrollButtons(true);
    setMinimumHeight(kStripHeight);
    // Only the user's selections arrive here: the manager's own are made
    // with the signals blocked.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        // Qt reports -1 when no tab is current, and that is not a desk.
        if (index >= 0) m_owner.Manager().SetCurrentDesk(index);
    });
}

std::unique_ptr<QMenu> CVirtDeskTab::MakeContextMenu() {
    CVirtDeskManager& manager = m_owner.Manager();
    auto menu = std::make_unique<QMenu>(MenuText(0));
    AddCommand(menu.get(), ID_TAB_RENAME);
    menu->addSeparator();
    AddCommand(menu.get(), ID_TAB_ADD)
        ->setEnabled(manager.GetDeskCount() < CVirtDeskManager::kMaxDesks);
    AddCommand(menu.get(), ID_TAB_REMOVE);
    AddCommand(menu.get(), ID_TAB_MOVE_LEFT);
    AddCommand(menu.get(), ID_TAB_MOVE_RIGHT);
    menu->addSeparator();
    QMenu* position = menu->addMenu(MenuText(1));
    QAction* top = AddCommand(position, ID_TAB_TOP);
    QAction* bottom = AddCommand(position, ID_TAB_BOTTOM);
    top->setCheckable(true);
    bottom->setCheckable(true);
    const bool at_top = manager.IsAlignedToTop();
    top->setChecked(at_top);
    bottom->setChecked(!at_top);
    // At the top, Bottom can be chosen only while there is a visible status bar to move into. At
    // the bottom it stays enabled, where choosing it does nothing because AlignToBottom returns at
    // once.
    if (at_top) bottom->setEnabled(m_owner.IsStatusBarShown());
    return menu;
}

void CVirtDeskTab::OnCommand(int command) {
    CVirtDeskManager& manager = m_owner.Manager();
    const int32_t selected = currentIndex();
    switch (command) {
        case ID_TAB_RENAME:
            manager.EditDeskName(selected);
            break;
        case ID_TAB_ADD:
            manager.AddDesk();
            break;
        case ID_TAB_REMOVE:
            manager.RemoveDesk(selected);
            break;
        case ID_TAB_MOVE_LEFT:
            manager.MoveDeskLeft(selected);
            break;
        case ID_TAB_MOVE_RIGHT:
            manager.MoveDeskRight(selected);
            break;
        case ID_TAB_TOP:
            m_owner.AlignToTop();
            break;
        case ID_TAB_BOTTOM:
            m_owner.AlignToBottom();
            break;
        default:
            break;
    }
}

void CVirtDeskTab::contextMenuEvent(QContextMenuEvent* event) {
    // Beside the tabs nothing opens, not even the bar's own menu.
    event->accept();
    const int index = tabAt(event->pos());
    if (index < 0) return;
    // OnCommand works on the current tab, not on the clicked one, so the clicked desk is made
    // current before the menu opens.
    m_owner.Manager().SetCurrentDesk(index);
    // The menu owns its actions, so it has to live until the chosen action's data has been read.
    const std::unique_ptr<QMenu> menu = MakeContextMenu();
    const QAction* chosen = menu->exec(event->globalPos());
    // A command may remake the strip: this one then goes later.
    if (chosen) OnCommand(chosen->data().toInt());
}

// --- its place ---------------------------------------------------------------

CVirtDeskTabs::CVirtDeskTabs(CVirtDeskManager& manager, QStatusBar* statusBar, QToolBar* topBar)
    : m_manager(manager), m_statusBar(statusBar), m_topBar(topBar) {}

CVirtDeskTabs::~CVirtDeskTabs() {
    DestroyTabs();
    // Another object may have registered itself since; only this one's own registration is taken
    // back.
    if (m_manager.GetTabs() == this) m_manager.SetTabs(nullptr);
}

bool CVirtDeskTabs::IsStatusBarShown() const {
    // isHidden, unlike isVisible, does not count a bar as hidden just because its window has not
    // been shown yet.
    return m_statusBar && !m_statusBar->isHidden();
}

// Builds the strip in the bar that the manager's alignment names, so AlignToTop and AlignToBottom
// set the alignment before they call this. With no such bar it returns before touching the present
// strip.
void CVirtDeskTabs::CreateTabs() {
    m_manager.EnsureDesk();
    const bool top = m_manager.IsAlignedToTop();
    QWidget* bar = top ? static_cast<QWidget*>(m_topBar) : static_cast<QWidget*>(m_statusBar);
    if (!bar) return;
    auto* strip = new CVirtDeskTab(*this, bar);
    // Must come before m_tabControl is set, or it would discard the new strip instead of the old.
    // The assignment in turn precedes FillTabs, since InsertTab ignores calls while there is no
    // strip.
    DestroyTabs();
    m_tabControl = strip;
    m_manager.SetTabs(this);
    m_manager.FillTabs();
    if (top) {
        // A tool bar gives up a widget only through its action, so the action is kept for
        // DestroyTabs and AlignToBottom.
        m_band = m_topBar->addWidget(strip);
        return;
    }
    m_statusBar->setMinimumHeight(kStripHeight);
    strip->setProperty("paneId", CVirtDeskManager::kPaneId);
    strip->setFixedWidth(kPaneWidth);
    // The pane after the message's: the first of the bar's permanent
    // widgets, which a message never covers.
    m_statusBar->insertPermanentWidget(0, strip);
    strip->show();
    // Applies the bar's new minimum height now instead of at the next pass of the event loop.
    if (QWidget* frame = m_statusBar->window(); frame && frame->layout())
        frame->layout()->activate();
}

void CVirtDeskTabs::DestroyTabs() {
    // Later, not now: the strip may be running the command that moves it.
    if (m_band) {
        if (m_topBar) m_topBar->removeAction(m_band);
        m_band->deleteLater();
        m_band = nullptr;
    }
    if (m_tabControl) {
        if (m_statusBar) m_statusBar->removeWidget(m_tabControl);
        // Deletion waits for the event loop, so the strip is hidden at once, and the cleared
        // pointer keeps later calls from reaching it.
        m_tabControl->hide();
        m_tabControl->deleteLater();
        m_tabControl = nullptr;
    }
}

void CVirtDeskTabs::AlignToTop() {
    if (m_manager.IsAlignedToTop()) return;
    if (m_statusBar) {
        if (m_tabControl) m_statusBar->removeWidget(m_tabControl);
        // Undoes the height that CreateTabs forced on the bar for the strip.
        m_statusBar->setMinimumHeight(0);
    }
    m_manager.SetAlignedToTop(true);
    CreateTabs();
}

void CVirtDeskTabs::AlignToBottom() {
    if (!m_manager.IsAlignedToTop()) return;
    // The strip's band is the top bar's last.
    if (m_band) {
        if (m_topBar) m_topBar->removeAction(m_band);
        m_band->deleteLater();
        m_band = nullptr;
    }
    m_manager.SetAlignedToTop(false);
    CreateTabs();
}

void CVirtDeskTabs::OnStatusBarShown(bool shown) {
    // Works one way only: hiding the bar sends the strip to the top, but showing it again does not
    // bring the strip back.
    if (!m_manager.IsAlignedToTop() && !shown) AlignToTop();
}

void CVirtDeskTabs::InsertTab(int32_t index, const std::string& text) {
    if (!m_tabControl) return;
    // Qt makes the first tab inserted into an empty bar current and signals it, which would reach
    // SetCurrentDesk as if the user had chosen it.
    const QSignalBlocker quiet(m_tabControl);
    m_tabControl->insertTab(index, FromAnsi(text));
}

void CVirtDeskTabs::DeleteTab(int32_t index) {
    if (!m_tabControl) return;
    // Removing the current tab makes Qt select a neighbour, and that is not the user's choice
    // either.
    const QSignalBlocker quiet(m_tabControl);
    m_tabControl->removeTab(index);
}

std::string CVirtDeskTabs::GetTabText(int32_t index) {
    return m_tabControl ? ToAnsi(m_tabControl->tabText(index).left(kMaxTabText)) : std::string();
}

void CVirtDeskTabs::SetTabText(int32_t index, const std::string& text) {
    if (m_tabControl) m_tabControl->setTabText(index, FromAnsi(text));
}

void CVirtDeskTabs::SelectTab(int32_t index) {
    if (!m_tabControl) return;
    const QSignalBlocker quiet(m_tabControl);
    m_tabControl->setCurrentIndex(index);
}

// The name goes in as the proposal and is overwritten only on OK; after Cancel it is unchanged and
// the result is false.
bool CVirtDeskTabs::AskDeskName(std::string& name) {
    CVDTabNameDlg dialog(m_tabControl ? m_tabControl->window() : nullptr);
    dialog.SetName(name);
    if (dialog.exec() != QDialog::Accepted) return false;
    name = dialog.GetName();
    return true;
}
