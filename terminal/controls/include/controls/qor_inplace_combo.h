// The property list's drop-down choice editor: a read-only edit part over
// the text rectangle, a drop button at the right end, and a drop list that
// is a child of the property list's viewport, so it reaches over the rows;
// it opens upward or downward by the room the viewport leaves. Choosing an
// entry (click or key) commits it at once (1131); losing the focus to a
// window outside the combo commits too (1130). GUI thread only.
#pragma once

#include <QListWidget>

#include "controls/qor_inplace_edit.h"

namespace QorControls {

class CQorInPlaceCombo;

// The drop list: 1128 to its owner when it loses the focus, 1129 when the
// user changes its selection.
class CQorIListBox : public QListWidget {
  public:
    CQorIListBox(QWidget* parent, CQorInPlaceCombo* owner);

  protected:
    void focusOutEvent(QFocusEvent* e) override;

  private:
    CQorInPlaceCombo* owner_;
};

class CQorInPlaceCombo : public CQorInplaceBase {
  public:
    // `parent` is the property list's viewport, where the drop list goes.
    CQorInPlaceCombo(QWidget* parent, QObject* list);
    ~CQorInPlaceCombo() override;

    void SetFont(const QFont& font, bool redraw = true) override;
    void InitColors() override;

    QLineEdit* Edit() const { return edit_; }
    CQorIListBox* DropList() const { return drop_; }
    // The height of one drop list entry.
    int EntryHeight() const;
    // Fills the drop list with (key, text) entries without a 1129 and
    // selects the one with `selected_key`, its text in the edit part.
    void Fill(const std::vector<std::pair<int32_t, std::string>>& entries, int32_t selected_key);
    // Places the drop list by the room around the combo in the viewport.
    void PlaceDropList();
    void ShowDropList();
    void HideDropList();

  protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    bool FocusInside() const;

    CQorIComboEdit* edit_;
    CQorIListBox* drop_;
    int thumb_width_ = 0;
    int hscroll_width_ = 0;
    int vscroll_height_ = 0;
};

}  // namespace QorControls
