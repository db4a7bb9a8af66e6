// Several property-list containers shown as pages: a tree of the page names
// under a root item on the left (child id 10), the selected page on the
// right (each page a child with id 11), and a 3-pixel band between them the
// mouse drags (the tree and the rest each kept at 15 pixels or more). The
// pages stay the caller's: they are added before the window is made, made
// its hidden children then, and handed back (without a parent) when the
// window goes. The focus given to the window goes to the page whose list had
// it last, else to the tree. The window is made (Create) when it is first
// shown, or by an explicit call. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/core/gdi_geometry.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace QorControls {

class CQorPropertyListContainer;

class CQorPropertyWnd : public QWidget {
  public:
    static constexpr int kTreeId = 10;
    static constexpr int kPageId = 11;
    static constexpr int kLeastWidth = 15;
    static constexpr int kSplitterWidth = 3;
    // The page the tables' operations work on.
    static constexpr int32_t kTablesPage = 6;
    // The root item's string: the program's, and the options terminal's.
    static constexpr uint32_t kRootString = 2248;
    static constexpr uint32_t kOptionsRootString = 3409;

    explicit CQorPropertyWnd(QWidget* parent = nullptr, uint32_t root_string = kRootString);
    ~CQorPropertyWnd() override;

    // Appends a page; false when a page has the id or the window is made
    // already (the page would get no tree item).
    bool AddPage(int32_t id, CQorPropertyListContainer* page, const std::string& caption);
    // Makes the tree with the root and one item per page, the pages as
    // hidden children, and selects the first page.
    void Create();
    bool IsCreated() const { return created_; }

    // Shows the page, then selects the item's row on it: the page's answer,
    // false when no page has the id.
    bool SelectItem(int32_t page_id, int32_t item_id);
    bool ExpandTablesCategory(int32_t category_id);
    bool CollapseTablesPage();
    bool CollapseCategory(int32_t page_id, int32_t category_id);
    bool ExpandAllOnPage(int32_t page_id);

    QTreeWidget* Tree() const { return tree_; }
    QTreeWidgetItem* RootItem() const { return root_; }
    CQorPropertyListContainer* ShownPage() const { return shown_; }
    CQorPropertyListContainer* FocusChild() const { return focus_child_; }
    QTreeWidgetItem* PageItem(int32_t id) const;
    int TreeWidth() const { return tree_width_; }
    Rect TreeRect() const { return tree_rect_; }
    Rect SplitterRect() const { return splitter_rect_; }

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

  private:
    struct Page {
        int32_t id;
        QPointer<CQorPropertyListContainer> window;
        std::string caption;
        QTreeWidgetItem* item = nullptr;
    };

    const Page* FindPage(int32_t id) const;
    CQorPropertyListContainer* PageOf(const QTreeWidgetItem* item) const;
    void OnSelChanged(QTreeWidgetItem* item);
    void Layout();

    QTreeWidget* tree_;
    QTreeWidgetItem* root_ = nullptr;
    uint32_t root_string_;
    std::vector<Page> pages_;
    bool created_ = false;
    int tree_width_;
    Rect tree_rect_;
    Rect splitter_rect_;
    bool dragging_ = false;
    QPointer<CQorPropertyListContainer> shown_;
    QTreeWidgetItem* shown_item_ = nullptr;
    QPointer<CQorPropertyListContainer> focus_child_;
};

}  // namespace QorControls
