/*
 * Lets the user edit a single name in a line field with OK and Cancel, the texts coming from the
 * resource module. The caller puts the old name in with SetName, runs the dialog and reads GetName
 * once it was accepted.
 */
#include "gui/tab_name_dlg.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/res_string.h"
#include "gui/ansi_text.h"

namespace {

// A dialog text of the resource module, or Qt's own when it has none.
void SetText(QAbstractButton* button, uint32_t control) {
    const std::string text = LoadResDialogText(CVDTabNameDlg::IDD, control);
    if (!text.empty()) button->setText(QString::fromStdString(text));
}

}  // namespace

CVDTabNameDlg::CVDTabNameDlg(QWidget* parent) : QDialog(parent), m_edit(new QLineEdit(this)) {
    setWindowTitle(QString::fromStdString(LoadResDialogText(IDD, 0)));
    m_edit->setObjectName(QString::number(IDC_NAME));
    // Applies to SetName as well: Qt cuts a longer text to kMaxName characters.
    m_edit->setMaxLength(kMaxName);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    SetText(ok, 1);
    SetText(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    m_edit->setMinimumWidth(240);
}

void CVDTabNameDlg::SetName(const std::string& name) {
    m_edit->setText(FromAnsi(name));
    m_edit->selectAll();
}

// Nothing is trimmed or checked here, so an accepted dialog can hand back a blank name.
std::string CVDTabNameDlg::GetName() const {
    return ToAnsi(m_edit->text());
}
