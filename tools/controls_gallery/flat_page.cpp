// The flat controls: push buttons, check boxes in each state, a radio
// group, edits, the coloured static and the divider.
#include "controls/core/messages.h"
#include "controls/qor_button.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "gallery.h"

namespace gallery {

using namespace QorControls;

// Starts in the panel's first column without calling NextColumn, so it has to run before the pages
// that do. Add returns the control with its own type, which lets the state be set in the same
// statement.
void AddFlatControls(Panel& panel) {
    const QSize button(75, 23);
    panel.Add("push", new CQorButton(BS_PUSHBUTTON, QStringLiteral("OK")), button);
    panel.Add("push_disabled", new CQorButton(BS_PUSHBUTTON, QStringLiteral("Cancel")), button)
        ->setEnabled(false);
    const QSize box(110, 23);
    panel.Add("check", new CQorButton(BS_AUTOCHECKBOX, QStringLiteral("Unchecked")), box);
    panel.Add("check_checked", new CQorButton(BS_AUTOCHECKBOX, QStringLiteral("Checked")), box)
        ->SetCheck(BST_CHECKED);
    // Needs the three-state style: a two-state check box has no indeterminate state in Win32
    // terms.
    panel
        .Add("check_indeterminate", new CQorButton(BS_AUTO3STATE, QStringLiteral("Indeterminate")),
             box)
        ->SetCheck(BST_INDETERMINATE);
    auto* disabled = panel.Add("check_disabled",
                               new CQorButton(BS_AUTOCHECKBOX, QStringLiteral("Disabled")), box);
    disabled->SetCheck(BST_CHECKED);
    disabled->setEnabled(false);

    // The widest control so far is 110, so this column starts at x = 10 + 110 + 16 = 136.
    panel.NextColumn();
    auto* first = panel.Add("radio_checked",
                            new CQorButton(BS_AUTORADIOBUTTON, QStringLiteral("First")), box);
    SetDialogGroupStart(first, true);
    first->SetCheck(BST_CHECKED);
    panel.Add("radio", new CQorButton(BS_AUTORADIOBUTTON, QStringLiteral("Second")), box);
    // Unlike the automatic style, this Win32 style leaves it to the owner to set the check.
    panel.Add("radio_plain", new CQorButton(BS_RADIOBUTTON, QStringLiteral("Plain")), box);
    panel.Add("edit", new CQorEdit, QSize(110, 21))->setText(QStringLiteral("Edit"));
    auto* read_only = panel.Add("edit_read_only", new CQorEdit, QSize(110, 21));
    read_only->setText(QStringLiteral("Read-only"));
    read_only->setReadOnly(true);
    panel.Add("edit_numeric", new CQorEditNumeric, QSize(110, 21))
        ->setText(QStringLiteral("-12.5"));
    panel.Add("static", new CQorStatic(QStringLiteral("Coloured static")), QSize(110, 17))
        ->SetTextColor(RGB(126, 162, 200));
    // Lands at y 235 and ends at 237; the property list is moved to y 240, so nothing more fits
    // below.
    panel.Add("divider", new CDialogDivider, QSize(110, 2));
}

}  // namespace gallery
