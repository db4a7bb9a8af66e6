/*
 * Runs a modal dialog in which columns are ticked and reordered. Prepare() turns the layout's
 * items into rows of the chooser, and accept() writes the rows back in their new order. The layout
 * belongs to the caller and is held by pointer, so it must live until the dialog has closed.
 * Positions and sizes are given in dialog units and follow the dialog's font.
 */
#include "controls/ml_columns_dialog.h"

#include <QFont>
#include <QFontMetrics>
#include <QPushButton>

#include "base/column_layout.h"
#include "controls/core/color.h"
#include "controls/fonts.h"
#include "controls/qor_chooser_list_ctrl.h"

namespace QorControls {

namespace {

// The dialog's font: Tahoma of 8 points (a substitute where it is missing).
QFont DialogFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    // Points to pixels by hand: 8 points at 96 dpi give 10.67, rounded to 11.
    f.setPixelSize(MulDiv(8, LogPixelsY(), 72));
    return f;
}

}  // namespace

QSize CMLColumnsDialog::DialogUnitsToPixels(int x, int y) {
    const QFontMetrics fm(DialogFont());
    // The average width of the 52 letters, rounded, and the line height.
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average width, so adding 1 and halving rounds it: 338 pixels give
    // 13, then 7. A dialog unit is a quarter of this width across and an eighth of the line height
    // down; at a base of 6, 169 units are 254 pixels.
    const int base_x = std::max(1, (letters / 26 + 1) / 2);
    const int base_y = std::max(1, fm.height());
    return {MulDiv(x, base_x, 4), MulDiv(y, base_y, 8)};
}

CMLColumnsDialog::CMLColumnsDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(DialogFont());
    setWindowTitle(QStringLiteral("Columns"));
    setFixedSize(DialogUnitsToPixels(169, 199));

    const QSize button = DialogUnitsToPixels(50, 16);
    const QSize apply_at = DialogUnitsToPixels(56, 176);
    const QSize cancel_at = DialogUnitsToPixels(112, 176);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setGeometry(apply_at.width(), apply_at.height(), button.width(), button.height());
    m_apply->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(cancel_at.width(), cancel_at.height(), button.width(), button.height());
    connect(m_apply, &QPushButton::clicked, this, &CMLColumnsDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CMLColumnsDialog::reject);

    m_chooser = new CQorChooserListCtrl(this);
    m_chooser->setObjectName(QStringLiteral("1"));
    const QRect client = rect().adjusted(10, 10, -10, -10);
    // The list ends 10 pixels above the buttons, so the Cancel button must have its geometry
    // before this.
    m_chooser->setGeometry(client.left(), client.top(), client.width(),
                           m_cancel->geometry().top() - 10 - client.top());
    setTabOrder(m_chooser, m_apply);
    setTabOrder(m_apply, m_cancel);
}

// Refuses a missing layout or one with fewer items than count, and then keeps the earlier state.
// The old rows are cleared, so one dialog can be prepared again.
bool CMLColumnsDialog::Prepare(CColumnLayout* layout, int count) {
    if (!layout || count < 0 || (count > 0 && (!layout->HasItems() || count > layout->count)))
        return false;
    m_layout = layout;
    m_count = count;
    m_changed = false;
    m_chooser->List()->clear();
    for (int i = 0; i < count; ++i) {
        const ColumnLayoutItem& item = layout->items[static_cast<size_t>(i)];
        m_chooser->AddItem(item.order, QString::fromStdString(item.caption), item.visible);
    }
    // New rows change the count but not the selection, so no signal refreshes the arrow buttons.
    m_chooser->UpdateButtons();
    m_chooser->setFocus(Qt::OtherFocusReason);
    return true;
}

int CMLColumnsDialog::DoModal(CColumnLayout* layout, int count) {
    if (!Prepare(layout, count)) return QDialog::Rejected;
    return exec();
}

void CMLColumnsDialog::accept() {
    m_changed = false;
    // Row i goes into item i, so with the third of three rows moved to the top the orders read 2,
    // 0, 1. The captions are not rewritten: afterwards a column is known by its order, not by the
    // caption beside it. Without a prepared layout the loop is skipped.
    for (int i = 0; m_layout && i < m_count; ++i) {
        int kind = 0;
        int id = 0;
        int value = 0;
        if (!m_chooser->GetItem(i, &kind, &id, &value)) continue;
        ColumnLayoutItem& item = m_layout->items[static_cast<size_t>(i)];
        if (item.order != id || item.visible != value) m_changed = true;
        item.order = id;
        item.visible = value;
    }
    QDialog::accept();
}

}  // namespace QorControls
