/*
 * Creates the limit dialogs' controls by number and later finds them again by the same number.
 * Each factory makes the dialog the parent, which therefore deletes the control, and edits and
 * buttons are also entered in maps that Edit, FindButton, SetText and EditText look up. Controls
 * have to be created before they are looked up: an unknown id gives null or an empty text, and
 * setting or clearing it does nothing.
 */
#include "limits/limit_set_parts.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>

#include "base/res_string.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_combo_drop_list.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "limits/limit_set_sources.h"

using QorControls::CQorButton;
using QorControls::CQorEdit;
using QorControls::CQorStatic;

QString CLimitSetParts::Text(int id) const {
    return QString::fromStdString(LoadResDialogText(m_idd, id));
}

CQorStatic* CLimitSetParts::Label(int id) {
    auto* l = new CQorStatic(Text(id), m_dialog);
    l->setObjectName(QString::number(id));
    return l;
}

CQorEdit* CLimitSetParts::ReadOnly(int id) {
    // Qt deletes the edit with its parent dialog; the map entry below does not own it.
    auto* e = new CQorEdit(m_dialog);
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight);
    m_edits[id] = e;
    return e;
}

CLimitAmountEdit* CLimitSetParts::Amount(int id) {
    auto* e = new CLimitAmountEdit(m_dialog);
    e->setObjectName(QString::number(id));
    e->setAlignment(Qt::AlignRight);
    m_edits[id] = e;
    return e;
}

CQorButton* CLimitSetParts::Button(int id, int kind) {
    auto* b = new CQorButton(kind, Text(id), m_dialog);
    b->setObjectName(QString::number(id));
    // A second button with the same id would replace this one in the map, while both would remain
    // in the dialog.
    m_buttons[id] = b;
    return b;
}

QGroupBox* CLimitSetParts::Group(int id) {
    auto* g = new QGroupBox(Text(id), m_dialog);
    g->setObjectName(QString::number(id));
    return g;
}

QGridLayout* CLimitSetParts::Grid(const std::vector<int>& columns, const std::vector<int>& rows,
                                  const std::vector<std::vector<int>>& cells) {
    auto* grid = new QGridLayout;
    // Row 0 and column 0 belong to the captions, so everything else is shifted by one: columns[0]
    // goes to row 0, column 1, and cells[0][0] to row 1, column 1.
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c] != 0) grid->addWidget(Label(columns[c]), 0, static_cast<int>(c) + 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r] != 0) grid->addWidget(Label(rows[r]), static_cast<int>(r) + 1, 0);
        // There may be more row captions than rows of cells; the surplus ones stand alone.
        if (r >= cells.size()) continue;
        for (size_t c = 0; c < cells[r].size(); ++c) {
            const int id = cells[r][c];
            if (id == 0) continue;
            // An edit that already exists is placed as it is. To have an amount edit in a grid,
            // call Amount for its id before Grid, or a read-only edit is created here.
            QWidget* cell = Edit(id);
            if (cell == nullptr) cell = ReadOnly(id);
            grid->addWidget(cell, static_cast<int>(r) + 1, static_cast<int>(c) + 1);
        }
    }
    return grid;
}

CQorEdit* CLimitSetParts::Edit(int id) const {
    const auto it = m_edits.find(id);
    return it != m_edits.end() ? it->second : nullptr;
}

CQorButton* CLimitSetParts::FindButton(int id) const {
    const auto it = m_buttons.find(id);
    return it != m_buttons.end() ? it->second : nullptr;
}

void CLimitSetParts::Clear(std::initializer_list<int> ids) {
    for (const int id : ids)
        if (CQorEdit* e = Edit(id)) e->clear();
}

void CLimitSetParts::Clear(const std::vector<int>& ids) {
    for (const int id : ids)
        if (CQorEdit* e = Edit(id)) e->clear();
}

void CLimitSetParts::SetText(int id, const std::string& text) {
    if (CQorEdit* e = Edit(id)) e->setText(QString::fromStdString(text));
}

std::string CLimitSetParts::EditText(int id) const {
    const CQorEdit* e = Edit(id);
    return e ? e->text().toStdString() : std::string();
}

bool limits::ToggleDropListOnEnter(QObject* watched, QEvent* e,
                                   QorControls::CQorComboBoxDataBind* combo) {
    // The event type is tested before the cast to QKeyEvent below. A false return lets the
    // caller's filter pass the event on.
    if (combo == nullptr || watched != combo || e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    QorControls::CQorComboDropList* list = combo->DropList();
    if (list != nullptr && list->isVisible())
        combo->hidePopup();
    else
        combo->showPopup();
    // Reported as consumed so that the same Enter does not also press the dialog's default button.
    return true;
}
