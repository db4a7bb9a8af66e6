// The window an owner derives from to show a property list: the list
// (child id 1) over a description pane with the selected row's name in bold
// and its description, split by a 3-pixel band the mouse drags (pane and
// list each kept above 15 pixels). Its operations forward to the list and
// work before the window is made (a derived class builds its items in its
// constructor, through BuildItems). The window is made (Create) when it is
// first shown, or by an explicit call: the rows, the columns at 75 per cent
// and the selection of row 0. Its parent hears of the focus (1134, 1135).
// GUI thread only.
#pragma once

#include <QFont>
#include <QWidget>
#include <string>
#include <string_view>

#include "controls/core/gdi_geometry.h"
#include "controls/core/property_items.h"

namespace QorControls {

class CQorPropertyListCtrl;

class CQorPropertyListContainer : public QWidget {
  public:
    static constexpr int kListId = 1;
    static constexpr int kCaptionHeight = 16;
    static constexpr int kLeastHeight = 15;
    static constexpr int kSplitterHeight = 3;

    explicit CQorPropertyListContainer(QWidget* parent = nullptr);
    ~CQorPropertyListContainer() override;

    // Makes the window's content once: the list's rows, its columns and the
    // selection of row 0.
    void Create();

    virtual void ExchangeValues(bool save);
    virtual bool BuildItems();
    // A value was committed (1133).
    virtual bool OnValueChanged(int32_t category_id, int32_t item_id);
    // May the item's edited value be committed (1136)? False keeps the editor.
    virtual bool CanCommit(int32_t item_id);
    // The "..." button of the item was pressed (1138).
    virtual void OnItemButton(int32_t item_id);

    bool AddCategory(int32_t id, const std::string& name, const std::string& description);
    bool AddTextItem(int32_t category_id, int32_t id, const std::string& name,
                     const std::string& text, const std::string& description);
    bool AddNumberItem(int32_t category_id, int32_t id, const std::string& name, int32_t value,
                       const std::string& description);
    bool AddComboItem(int32_t category_id, int32_t id, const std::string& name,
                      const std::string& description);
    bool AddComboEntry(int32_t id, int32_t key, const std::string& text, bool select);
    bool AddBoolItem(int32_t category_id, int32_t id, const std::string& name, int32_t key,
                     const std::string& description);
    bool AddButtonItem(int32_t category_id, int32_t id, const std::string& name,
                       const std::string& text, const std::string& description);
    bool AddColorItem(int32_t category_id, int32_t id, const std::string& name,
                      const std::string& description);
    bool AddFontItem(int32_t category_id, int32_t id, const std::string& name, const LogFont& font,
                     const std::string& description);
    bool EnableItem(int32_t id, bool enabled);

    std::string GetText(int32_t id) const;
    int32_t GetNumber(int32_t id) const;
    int32_t GetComboKey(int32_t id) const;
    int32_t GetBool(int32_t id) const;
    COLORREF GetColor(int32_t id) const;
    LogFont GetFont(int32_t id) const;

    void SetNumber(int32_t id, int32_t value);
    void SetMinValue(int32_t id, int32_t value);
    void SetMaxValue(int32_t id, int32_t value);
    void SetComboKey(int32_t id, int32_t key);
    void SetBool(int32_t id, int32_t key);
    void SetColor(int32_t id, COLORREF color);
    void SetFont(int32_t id, const LogFont& font);
    void SetText(int32_t id, std::string_view text);
    bool Validate(int32_t id, std::string_view text, std::string* message) const;

    void ReloadEditor();
    bool SelectItem(int32_t id);
    bool ExpandCategory(int32_t id);
    bool CollapseCategory(int32_t id);
    void ExpandAll();
    void CollapseAll();
    // The name column at 75 per cent of the list's usable width.
    void ResetColumns();

    CQorPropertyListCtrl* List() const { return list_; }
    int PaneHeight() const { return pane_height_; }
    const std::string& Caption() const { return caption_; }
    const std::string& Description() const { return description_; }
    // The list's rectangle and the pane's, in client coordinates.
    Rect ListRect() const;
    Rect PaneRect() const;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    bool OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result);
    void Layout();
    bool FocusOutside() const;

    CQorPropertyListCtrl* list_;
    bool created_ = false;
    int pane_height_ = 70;
    std::string caption_;
    std::string description_;
    QFont font_;
    QFont bold_font_;
    bool dragging_ = false;
    QPoint drag_point_;
};

}  // namespace QorControls
