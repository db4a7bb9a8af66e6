/*
 * Shows the selected item of a data source in a combo box and leaves the choosing to a separate
 * drop list. The combo is filled with a single entry, the chosen text with its source index as
 * item data, while counts and searches go to the source. Keys arrive here and are passed to the
 * list as WM_KEYDOWN and WM_CHAR; the list answers through SelectSourceItem, which emits
 * SelChange. The list is attached when the combo is first shown and cannot open before that.
 */
#include "controls/qor_combo_box_data_bind.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "controls/core/combo_data_source.h"
#include "controls/core/messages.h"
#include "controls/message_event.h"
#include "controls/qor_combo_drop_list.h"

namespace QorControls {

namespace {

// The virtual key of a key press; keys the list does not move by may keep
// any number.
int VirtualKey(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            break;
    }
    // Qt reports a letter by its upper-case code with or without Shift, so 'a' and 'A' both give
    // 65.
    const int key = e->key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;  // the letters' and digits' virtual keys are their codes
    return 0;
}

}  // namespace

CQorComboBoxDataBind::CQorComboBoxDataBind(QWidget* parent)
    : CQorComboBox(parent), m_drop_list(new CQorComboDropList) {
    m_focus_changed =
        connect(qApp, &QApplication::focusChanged, this, &CQorComboBoxDataBind::OnFocusChanged);
}

CQorComboBoxDataBind::~CQorComboBoxDataBind() {
    // The focus moves on while the widget's base is destroyed: no call may
    // reach this part of it then.
    disconnect(m_focus_changed);
    delete m_drop_list;  // in child mode it belongs to the parent, which may outlive us
}

int CQorComboBoxDataBind::DialogCall1(int arg, const char* text) {
    return m_source ? m_source->DialogCall1(arg, text) : 0;
}

int CQorComboBoxDataBind::DialogCall2(int arg, const char* text) {
    return m_source ? m_source->DialogCall2(arg, text) : 0;
}

int CQorComboBoxDataBind::DialogCall3(int arg, const char* text) {
    return m_source ? m_source->DialogCall3(arg, text) : 0;
}

int CQorComboBoxDataBind::GetItemCount() const {
    return m_source ? m_source->GetCount() : 0;
}

int CQorComboBoxDataBind::FindPrefix(int start, const char* text) const {
    return m_source ? m_source->FindPrefix(start, text) : 0;
}

int CQorComboBoxDataBind::FindExact(int start, const char* text) const {
    return m_source ? m_source->FindExact(start, text) : 0;
}

// Reads back the source index stored with entry 0: after a successful SelectSourceItem(7) it gives
// 7, and for an empty combo -1.
int CQorComboBoxDataBind::GetCurSourceIndex() const {
    if (count() < 1) return -1;
    bool ok = false;
    const int index = itemData(0).toInt(&ok);
    return ok ? index : -1;
}

// Replaces the single entry. With no source or an index out of range the combo ends up empty and
// -1 is returned without a signal.
int CQorComboBoxDataBind::SelectSourceItem(int index) {
    clear();
    if (!m_source || index < 0 || index >= m_source->GetCount()) return -1;
    m_selected_text = m_source->GetText(index);
    addItem(QString::fromStdString(m_selected_text), index);
    setCurrentIndex(0);
    // Emitted last, when the new entry is already current. A slot may destroy the list or the
    // combo, so the drop list checks its pointers after this call.
    emit SelChange(index);
    return index;
}

int CQorComboBoxDataBind::FindAndSelect(int start, const char* text) {
    const int found = FindPrefix(start, text);
    // A failed search keeps the present selection, which SelectSourceItem would have cleared.
    if (found < 0) return found;
    // Without a source the search answers 0; what was found is only
    // reported once it is selected.
    return SelectSourceItem(found);
}

// Opens the bound list in place of Qt's popup. The base method is not called, so its event filter
// and m_dropped play no part here.
void CQorComboBoxDataBind::showPopup() {
    if (m_drop_list) m_drop_list->ShowDropDown();
}

void CQorComboBoxDataBind::hidePopup() {
    if (m_drop_list) m_drop_list->HideDropDown();
}

void CQorComboBoxDataBind::showEvent(QShowEvent* e) {
    CQorComboBox::showEvent(e);
    if (!m_drop_list || m_drop_list->IsCreated()) return;
    // In child mode Create needs the combo's parent, which is why it waits for the show. A
    // child-mode list then opens at once.
    if (m_drop_list->Create(this) && m_drop_list->ChildMode()) m_drop_list->ShowDropDown();
}

void CQorComboBoxDataBind::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (FlatExactly()) update();
    if (!m_drop_list) return;
    // A click on the focused combo closes a visible list; another left click takes the focus and
    // opens it.
    if (hasFocus() && m_drop_list->isVisible()) {
        m_drop_list->HideDropDown();
    } else {
        setFocus(Qt::MouseFocusReason);
        m_drop_list->ShowDropDown();
    }
}

// QWidget's default hands a double click to mousePressEvent, which would toggle the list a second
// time.
void CQorComboBoxDataBind::mouseDoubleClickEvent(QMouseEvent*) {}

void CQorComboBoxDataBind::keyPressEvent(QKeyEvent* e) {
    if (!m_source || !m_drop_list) {
        e->ignore();
        return;
    }
    const int vk = VirtualKey(e);
    // Alt with an up, down or page key just opens the list. Other Alt keys are ignored, so the
    // parent can use them.
    if (e->modifiers() & Qt::AltModifier) {
        if (vk == VK_PRIOR || vk == VK_NEXT || vk == VK_UP || vk == VK_DOWN) {
            m_drop_list->ShowDropDown();
            e->accept();
        } else {
            e->ignore();
        }
        return;
    }
    // Enter and Escape close an open list; a closed one leaves them to the
    // dialog's default and cancel buttons.
    if ((vk == VK_RETURN || vk == VK_ESCAPE) && !m_drop_list->isVisible()) {
        e->ignore();
        return;
    }
    // Laid out as in a Windows key message: repeat count 1, and bit 30 for a held key. A first
    // press gives 1 and a repeat 0x40000001; neither is 0, which marks the list's own scroll keys.
    const intptr_t key_data = 1 | (e->isAutoRepeat() ? intptr_t{1} << 30 : 0);
    // Handling a key can emit SelChange, and a slot may delete the list, so it is checked again
    // before each WM_CHAR.
    const QPointer<CQorComboDropList> list = m_drop_list;
    SendMessage(list, WM_KEYDOWN, static_cast<uintptr_t>(vk), key_data);
    // Typing 'a' sends WM_KEYDOWN with 65, then WM_CHAR with 97. Arrow keys carry no text and stop
    // at the first message.
    for (const char32_t c : e->text().toUcs4())
        if (list) SendMessage(list, WM_CHAR, c, key_data);
    e->accept();
}

void CQorComboBoxDataBind::focusOutEvent(QFocusEvent* e) {
    CQorComboBox::focusOutEvent(e);
    if (m_drop_list) m_drop_list->HideDropDown();
}

void CQorComboBoxDataBind::OnFocusChanged(QWidget* old, QWidget* now) {
    // old is null when the focus comes from outside the application, so switching back to the
    // window does not drop the list.
    if (now == this && old && old != this && m_drop_on_focus && m_drop_list)
        m_drop_list->ShowDropDown();
}

}  // namespace QorControls
