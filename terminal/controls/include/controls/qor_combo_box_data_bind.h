// CQorComboBoxDataBind: the flat combo box bound to an item source
// (CComboDataSource) for long lists. Its own list holds at most the selected
// item, with the item's source index as its data; the source's items are
// shown by its drop list (CQorComboDropList), made on the combo's first
// show. The native list never opens. A press toggles the drop list and
// takes the focus; Alt with PgUp, PgDn, Up or Down opens it; every other key
// and character goes to it, so Up and Down select the neighbouring item even
// while it is closed; Enter and Escape reach the dialog while it is closed.
// With "drop on focus" the list opens when the focus comes from another
// widget; losing the focus closes it. Without a source, keys and characters
// are left to the dialog and every query answers 0.
//
// The source is not owned: the dialog that binds it keeps it alive while
// the combo lives. GUI thread only.
#pragma once

#include <QPointer>
#include <string>

#include "controls/qor_combo_box.h"
#include "controls/qor_combo_drop_list.h"

namespace QorControls {

class CComboDataSource;

class CQorComboBoxDataBind : public CQorComboBox {
    Q_OBJECT

  public:
    explicit CQorComboBoxDataBind(QWidget* parent = nullptr);
    ~CQorComboBoxDataBind() override;

    // The source's own operations, passed through; 0 without a source.
    virtual int DialogCall1(int arg, const char* text);
    virtual int DialogCall2(int arg, const char* text);
    virtual int DialogCall3(int arg, const char* text);
    // The source's count and searches; 0 without a source.
    virtual int GetItemCount() const;
    virtual int FindPrefix(int start, const char* text) const;
    virtual int FindExact(int start, const char* text) const;
    // The source index of the selected item, -1 when none.
    virtual int GetCurSourceIndex() const;
    // Makes the source's item the only and selected item of the combo and
    // emits SelChange; an index outside the source (or no source) leaves the
    // combo empty. Answers the index, or -1.
    virtual int SelectSourceItem(int index);
    // Selects the item FindPrefix finds; answers its index, or what
    // SelectSourceItem answered for it, or the search's negative result.
    virtual int FindAndSelect(int start, const char* text);

    void SetSource(CComboDataSource* source) { m_source = source; }
    CComboDataSource* Source() const { return m_source; }
    void SetDropOnFocus(bool on) { m_drop_on_focus = on; }
    bool DropOnFocus() const { return m_drop_on_focus; }
    // The text of the item last selected.
    const std::string& GetSelectedText() const { return m_selected_text; }
    // The drop list: its settings may be changed before the combo is shown.
    CQorComboDropList* DropList() const { return m_drop_list; }

    // Open and close the drop list; the native list never opens.
    void showPopup() override;
    void hidePopup() override;

  signals:
    // A source item was selected (CBN_SELCHANGE).
    void SelChange(int source_index);

  protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void OnFocusChanged(QWidget* old, QWidget* now);

    CComboDataSource* m_source = nullptr;
    bool m_drop_on_focus = false;
    std::string m_selected_text;
    QPointer<CQorComboDropList> m_drop_list;
    QMetaObject::Connection m_focus_changed;
};

}  // namespace QorControls
