// The controls the three limit-setting dialogs are built from, found by
// their id (object name) as the dialogs' templates number them: labels
// with the dialog's texts, read-only edits, amount edits, buttons, group
// boxes and grids of money rows. GUI thread only.
#pragma once

#include <QString>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class QDialog;
class QEvent;
class QObject;
class QGridLayout;
class QGroupBox;
class CLimitAmountEdit;
namespace QorControls {
class CQorButton;
class CQorComboBoxDataBind;
class CQorEdit;
class CQorStatic;
}  // namespace QorControls

class CLimitSetParts {
  public:
    CLimitSetParts(QDialog* dialog, int idd) : m_dialog(dialog), m_idd(idd) {}

    // The dialog's text of the control.
    QString Text(int id) const;
    QorControls::CQorStatic* Label(int id);
    QorControls::CQorEdit* ReadOnly(int id);
    CLimitAmountEdit* Amount(int id);
    // Kind 0 a push button, 3 a check box.
    QorControls::CQorButton* Button(int id, int kind = 0);
    QGroupBox* Group(int id);
    // Column captions over cells, row captions beside them; a cell id of 0
    // stays empty (an id of 0 among the captions too).
    QGridLayout* Grid(const std::vector<int>& columns, const std::vector<int>& rows,
                      const std::vector<std::vector<int>>& cells);

    QorControls::CQorEdit* Edit(int id) const;
    QorControls::CQorButton* FindButton(int id) const;
    void Clear(std::initializer_list<int> ids);
    void Clear(const std::vector<int>& ids);
    void SetText(int id, const std::string& text);
    std::string EditText(int id) const;

  private:
    QDialog* m_dialog;
    int m_idd;
    std::map<int, QorControls::CQorEdit*> m_edits;
    std::map<int, QorControls::CQorButton*> m_buttons;
};

namespace limits {
// Enter in a client combo opens its drop list when it is closed and closes
// it when it is open; true when `e` was that key (it is consumed).
bool ToggleDropListOnEnter(QObject* watched, QEvent* e, QorControls::CQorComboBoxDataBind* combo);
}  // namespace limits
