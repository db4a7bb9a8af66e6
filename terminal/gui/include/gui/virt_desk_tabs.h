// The desk tabs of the main window: the strip CVirtDeskTab (one tab per
// desk of a CVirtDeskManager, base/virt_desk.h) and CVirtDeskTabs, which
// places it in the status bar (the pane after the message's: the bar's
// first permanent widget, which no message covers; 600 wide, the bar at
// least 22 high) or as the last band of the top tool bar, and remakes it at
// each move.
//
// A click on a tab makes its desk current. A right click on a tab makes its
// desk current and opens menu 6110 (rename, add, remove, move left or
// right, tabs at the top or at the bottom: "at the bottom" only while the
// status bar is shown); a right click beside the tabs opens nothing. Every
// command acts on the selected tab. Hiding the status bar while the tabs
// are in it moves them to the top. GUI thread only.
#pragma once

#include <QPointer>
#include <QTabBar>
#include <memory>

#include "base/virt_desk.h"

class QAction;
class QMenu;
class QStatusBar;
class QToolBar;
class CVirtDeskTabs;

class CVirtDeskTab : public QTabBar {
    Q_OBJECT

  public:
    // Menu 6110's commands.
    static constexpr int ID_TAB_RENAME = 6140;
    static constexpr int ID_TAB_ADD = 6141;
    static constexpr int ID_TAB_REMOVE = 6142;
    static constexpr int ID_TAB_MOVE_LEFT = 6144;
    static constexpr int ID_TAB_MOVE_RIGHT = 6145;
    static constexpr int ID_TAB_TOP = 6146;
    static constexpr int ID_TAB_BOTTOM = 6147;

    CVirtDeskTab(CVirtDeskTabs& owner, QWidget* parent);

    // Menu 6110's first pop-up with its checks and greying; each action's
    // data is its command id.
    std::unique_ptr<QMenu> MakeContextMenu();
    void OnCommand(int command);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    CVirtDeskTabs& m_owner;
};

class CVirtDeskTabs final : public IVirtDeskTabs {
  public:
    // The bars are the main window's; the manager outlives this object.
    CVirtDeskTabs(CVirtDeskManager& manager, QStatusBar* statusBar, QToolBar* topBar);
    ~CVirtDeskTabs();
    CVirtDeskTabs(const CVirtDeskTabs&) = delete;
    CVirtDeskTabs& operator=(const CVirtDeskTabs&) = delete;

    // (Re)makes the strip where the manager's top flag says.
    void CreateTabs();
    void AlignToTop();
    void AlignToBottom();
    // The user showed or hid the status bar.
    void OnStatusBarShown(bool shown);

    CVirtDeskManager& Manager() { return m_manager; }
    CVirtDeskTab* GetTabControl() const { return m_tabControl; }
    bool IsStatusBarShown() const;

    void InsertTab(int32_t index, const std::string& text) override;
    void DeleteTab(int32_t index) override;
    std::string GetTabText(int32_t index) override;
    void SetTabText(int32_t index, const std::string& text) override;
    void SelectTab(int32_t index) override;
    bool AskDeskName(std::string& name) override;

  private:
    void DestroyTabs();

    CVirtDeskManager& m_manager;
    QPointer<QStatusBar> m_statusBar;
    QPointer<QToolBar> m_topBar;
    QPointer<CVirtDeskTab> m_tabControl;
    // The strip's band in the top bar, while it is there.
    QPointer<QAction> m_band;
};
