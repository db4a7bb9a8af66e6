// CMLColumnsDialog: the column chooser of the report list. A modal tool
// window "Columns" of 169 x 199 dialog units (Tahoma 8 or its substitute)
// centred on its parent: a CQorChooserListCtrl with a row per layout entry
// (id the column, text its title, ticked when shown) and the buttons
// "Apply" (the default) and "Cancel". "Apply" writes the rows' columns and
// checks back into the layout's entries and sets the changed flag when any
// differed; "Cancel" leaves the layout as it was. GUI thread only.
#pragma once

#include <QDialog>

class CColumnLayout;
class QPushButton;

namespace QorControls {

class CQorChooserListCtrl;

class CMLColumnsDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CMLColumnsDialog(QWidget* parent = nullptr);

    // Runs the dialog over the first `count` entries of `layout`: its result
    // (Accepted or Rejected); Rejected without showing anything for a null
    // layout or one with fewer entries.
    int DoModal(CColumnLayout* layout, int count);
    // Whether the last "Apply" changed the layout.
    bool Changed() const { return m_changed; }

    CQorChooserListCtrl* Chooser() const { return m_chooser; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Dialog units of the dialog's font in pixels.
    static QSize DialogUnitsToPixels(int x, int y);

  protected:
    void accept() override;  // "Apply"

  private:
    bool Prepare(CColumnLayout* layout, int count);

    CQorChooserListCtrl* m_chooser = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    CColumnLayout* m_layout = nullptr;
    int m_count = 0;
    bool m_changed = false;
};

}  // namespace QorControls
