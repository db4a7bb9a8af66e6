// The property list: an owner-drawn list with one row per category and,
// under each expanded category, one row per item, in rows of a fixed height
// ((8 points in pixels x 3) / 2); a gutter of 15 pixels with the expand box,
// a name column and a value column split by a divider the mouse drags. It
// owns the items (controls/core/property_items.h) and the in-place editors,
// places the editor that fits the selected row over its value cell and
// moves values between editor and item. Its parent is the container, which
// it tells of the selection (1124), commits (1133), the focus (1134, 1135),
// asks before a commit (1136) and passes "..." presses to (1138).
//
// Rows exist once Create has run (the container runs it when its window is
// made): categories in adding order, each expanded one followed by its
// items. A category added afterwards gets its row at the end; an item added
// afterwards gets none until its category is expanded again. A click on a
// category row toggles it without moving the selection. GUI thread only.
#pragma once

#include <QListWidget>
#include <string>
#include <string_view>

#include "controls/core/gdi_geometry.h"
#include "controls/core/property_items.h"

namespace QorControls {

class CQorInplaceEdit;
class CQorInPlaceCombo;
class CQorInplaceEditButton;
class CQorInplaceColorPicker;
class CQorInplaceFontPicker;

class CQorPropertyListCtrl : public QListWidget {
  public:
    static constexpr int kGutterWidth = 15;
    static constexpr int kLeastColumn = 15;
    static constexpr int kDividerWidth = 3;

    explicit CQorPropertyListCtrl(QWidget* parent);
    ~CQorPropertyListCtrl() override;

    // The rows of the categories, then the expanded ones expanded.
    void Create();
    bool IsCreated() const { return created_; }

    // The item operations; setters that find their item redraw the list.
    bool AddCategory(int32_t id, const std::string& name, const std::string& description);
    CQorPropertyItems& Items() { return items_; }
    const CQorPropertyItems& Items() const { return items_; }
    bool EnableItem(int32_t id, bool enabled);
    // The editor's text while the item is the selected one being edited.
    std::string GetText(int32_t id) const;
    // The menu font when no font item has the id.
    LogFont GetFont(int32_t id) const;
    // Into the open text or button editor of the selected item (committed
    // with it), else the item's own SetText.
    void SetText(int32_t id, std::string_view text);
    // Redraws the list at once.
    void Redraw();

    bool SelectItem(int32_t id);
    bool ExpandCategory(int32_t id);
    bool CollapseCategory(int32_t id);
    void ExpandAll();
    void CollapseAll();
    // The name column's share of the usable width, in per cent.
    void SetNameShare(int percent);

    // Asks the container (1136): true unless it answers 1.
    virtual bool CanCommit(int32_t item_id);
    void ShowEditor();
    void HideEditors();
    void ReloadEditor();
    void CommitEditor();
    // Selects the row when it exists, then runs the selection handling.
    void SelectRow(int index);
    // The selected row's value cell, empty without one.
    Rect GetValueRect() const;

    CQorPropertyItem* SelectedItem() const;
    CQorPropertyItem* RowItem(int row) const;
    int RowHeight() const { return row_height_; }
    int NameWidth() const { return name_width_; }
    int ValueWidth() const { return value_width_; }
    Rect DividerRect() const { return divider_; }
    // The expand box of a row's rectangle.
    Rect ExpandBox(const Rect& row) const;
    // The rectangle of a row in viewport coordinates.
    Rect RowRect(int row) const;

    CQorInplaceEdit* TextEdit() const { return edit_; }
    CQorInPlaceCombo* Combo() const { return combo_; }
    CQorInplaceEditButton* ButtonEditor() const { return button_; }
    CQorInplaceColorPicker* ColorPicker() const { return color_picker_; }
    CQorInplaceFontPicker* FontPicker() const { return font_picker_; }

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    bool OnMessage(uint32_t message, intptr_t& result);
    void OnSelChange();
    void InsertRow(int row, CQorPropertyItem* item);
    void Expand(int row);
    void Collapse(int row);
    void Toggle(int row);
    int CategoryRow(int32_t id) const;
    bool HasFocusInside() const;
    void DrawRow(QPainter& p, int row);
    void ComputeColumns();

    CQorPropertyItems items_;
    bool created_ = false;
    int row_height_ = 16;
    int name_width_ = 70;
    int name_share_ = 0;
    bool share_set_ = false;
    int value_width_ = 120;
    Rect divider_;
    bool dragging_ = false;
    int painted_bottom_ = 0;
    QFont font_;
    QFont bold_font_;
    CQorInplaceEdit* edit_ = nullptr;
    CQorInPlaceCombo* combo_ = nullptr;
    CQorInplaceEditButton* button_ = nullptr;
    CQorInplaceColorPicker* color_picker_ = nullptr;
    CQorInplaceFontPicker* font_picker_ = nullptr;
    QMetaObject::Connection focus_watch_;
};

}  // namespace QorControls
