/*
 * Carries the shared working of the limit lists: creation, refresh, cell texts, status line and
 * the reporting of transactions. A derived class is constructed first and OnInitDialog called
 * afterwards, which builds the controls, fills the list and finally registers with the poster.
 * From then on a refresh message arrives in event(), runs OnUpdateQuery and sets m_rows from
 * Entries(). The list then asks CellText for what it paints, which passes rows within m_rows to
 * the derived RowText. The type-ahead list and the wait cursor guard used by the handlers are here
 * too.
 */
#include "limits/limit_list.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "base/language_modules.h"
#include "base/money/money_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "controls/message_event.h"
#include "controls/qor_button.h"
#include "ext/transactions.h"
#include "gui/money_view.h"
#include "gui/protocol_box.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "money/window_docs.h"

namespace qc = QorControls;

namespace limits {

CLimitListView::CLimitListView(qc::IListOwnerData* owner, QWidget* parent)
    : CListViewCtrl(owner, parent) {}

// Keys typed close together add up to one search text. With Qt's default interval of 400 ms, "a"
// and then "b" 200 ms later searches for "ab", while "b" after 600 ms searches for "b" alone. The
// timer restarts at each key, so the gap between keys counts and not the total time. A search
// without a match leaves the current row alone but keeps the typed text.
void CLimitListView::keyboardSearch(const QString& search) {
    if (search.isEmpty() || !find) return;
    if (!m_since.isValid() || m_since.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_since.start();
    m_typed += search.toStdString();
    const int row = find(m_typed);
    if (row < 0 || row >= GetItemCount()) return;
    const QModelIndex index = model()->index(row, 0);
    setCurrentIndex(index);
    scrollTo(index);
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    End();
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. m_on makes the
// destructor do nothing after an explicit End; a second restore would take off a cursor set by
// someone else.
void BusyCursor::End() {
    if (!m_on) return;
    m_on = false;
    QApplication::restoreOverrideCursor();
}

}  // namespace limits

// Makes no controls: Columns() and CreateButtons() are pure virtual and cannot be reached from a
// base constructor, so that work waits for OnInitDialog.
CLimitListBase::CLimitListBase(int template_id, const char* class_name, ui_target target,
                               QWidget* parent)
    : QDialog(parent), m_template(template_id), m_class(class_name), m_target(target) {
    setObjectName(QString::number(template_id));
    setModal(false);
}

// Without this the poster would keep a pointer to a destroyed list. m_poster is a QPointer, so it
// is null if the poster went first or if OnInitDialog never got as far as registering.
CLimitListBase::~CLimitListBase() {
    if (m_poster) m_poster->Unregister(m_target, this);
}

// The built-in text stands in when the resource has none. Control 0 is used for the window title.
QString CLimitListBase::DialogText(int control, const char* builtin) const {
    const std::string text =
        LoadResDialogText(static_cast<uint32_t>(m_template), static_cast<uint32_t>(control));
    return QString::fromStdString(text.empty() ? std::string(builtin) : text);
}

qc::CQorButton* CLimitListBase::AddButton(int id, const char* builtin) {
    auto* button = new qc::CQorButton(0, DialogText(id, builtin), this);
    button->setObjectName(QString::number(id));
    return button;
}

// The object name set in AddButton is the key. findChild searches the whole tree, so a button is
// still found after a layout has moved it into a group box. Null when no button has the id.
qc::CQorButton* CLimitListBase::Button(int id) const {
    return findChild<qc::CQorButton*>(QString::number(id));
}

void CLimitListBase::CreateControls() {
    m_list = new limits::CLimitListView(this, this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetShowSelectionAlways(true);
    // A static edge in place of the sunken one.
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setFrameShadow(QFrame::Plain);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    CreateButtons(layout);
    resize(940, 470);
}

bool CLimitListBase::OnInitDialog() {
    try {
        // 1: the column table once per process.
        CLanguageModules::Instance().RegisterColumnTable(const_cast<ListColumnDef*>(Columns()));
        // 2-4: the controls.
        setWindowTitle(DialogText(0, ""));
        CreateControls();
        // 5: centred on the owner.
        if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
        // 6-8: the header tips, the columns.
        qc::CListViewCtrl::EnableHeaderToolTips(Sources().settings == nullptr ||
                                                Sources().settings->OptionToolTip != 0);
        m_list->InsertColumns(Columns(), ColumnCount());
        // 9: the font and the first fill.
        GetAdditionalProperties();
        // The first fill needs the columns inserted above, and AfterInit follows it, so handlers
        // connected there do not see this fill.
        OnUpdateQuery();
        AfterInit();
        // 10: the status text.
        ShowStatus(StatusTextId());
        // Registered last, so no refresh reaches a dialog that is only partly built.
        m_poster = Sources().poster;
        if (m_poster) m_poster->Register(m_target, this);
        return true;
    } catch (const std::exception&) {
        ProtocolMessageBox(0, (std::string(m_class) + "::OnInitDialog(). Exception").c_str(), 0);
        // A failure after the list was made still counts as success, and the dialog can be used
        // with what it has.
        return m_list != nullptr;
    }
}

void CLimitListBase::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (const std::exception&) {
        Protocol("GetAdditionalProperties(). Exception");
    }
}

// May be null, and the callers test for that.
CMoneyDoc* CLimitListBase::Money() const {
    return Sources().money ? Sources().money : MoneyViewContext().document;
}

// The fallback sender is made anew at each call with the transaction of the moment. That destroys
// the one before, so use the reference at once and do not store it.
ILimitListSender& CLimitListBase::Sender() {
    if (Sources().sender) return *Sources().sender;
    m_own_sender = std::make_unique<CLimitListSender>(Sources().transaction);
    return *m_own_sender;
}

void CLimitListBase::ShowStatusText(const std::string& text) const {
    if (Sources().show_status)
        Sources().show_status(QString::fromStdString(text));
    else if (g_pMainFrame)
        g_pMainFrame->SetStatusText(text);
}

void CLimitListBase::ShowStatus(uint32_t id) const {
    ShowStatusText(LoadResString(id));
}

void CLimitListBase::Protocol(const char* text) const {
    ProtocolMessageBox(0, (std::string(m_class) + "::" + text).c_str(), 0);
}

// No focus and focus on the first row both give 0; a caller cannot tell them apart.
int CLimitListBase::FocusedItem() const {
    if (!m_list) return 0;
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() ? std::max(current.row(), 0) : 0;
}

void CLimitListBase::AfterModal(int item) {
    ShowStatus(StatusTextId());
    if (!m_list) return;
    // The row count may have dropped while the modal dialog was open, so the remembered row is
    // tested again.
    if (item >= 0 && item < m_list->GetItemCount())
        m_list->scrollTo(m_list->model()->index(item, 0), QAbstractItemView::EnsureVisible);
    m_list->setFocus(Qt::OtherFocusReason);
}

void CLimitListBase::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_list && m_rows > 0) m_list->AutoSizeColumns(true, -1);
}

int CLimitListBase::OnUpdateQuery() {
    try {
        if (!m_list) return 0;
        const int entries = Entries();
        // Three entries give 8 rows, none gives the total pair alone. A negative count, or one
        // whose doubling would come near the int limit, also falls back to 2. m_rows is set before
        // SetItemCount because ItemCount and CellText answer from it.
        m_rows = entries >= 0 && entries < (INT32_MAX - 2) / 2 ? 2 * entries + 2 : 2;
        // Rows are appended or removed at the end only: the selection, the
        // focus row and the scroll position stay.
        m_list->SetItemCount(m_rows);
        m_list->AutoSizeColumns(true, -1);
        // Repaints even when the count is unchanged, since the values in the cells may differ.
        m_list->viewport()->update();
        if (CMoneyDoc* doc = Money()) doc->ClearChanged();
    } catch (const std::exception&) {
        Protocol("OnUpdateQuery(). Exception");
    }
    return 0;
}

std::string CLimitListBase::CellText(int row, int column) const {
    if (row < 0 || row >= m_rows || column < 0 || column >= ColumnCount()) return std::string();
    try {
        std::string text = RowText(row, column);
        if (text.size() > limits::kCellBuffer) text.resize(limits::kCellBuffer);
        return text;
    } catch (const std::exception&) {
        return std::string();
    }
}

// Code 0 is silent. A reply with text ends the wait cursor before its box opens; one without text
// leaves the cursor on and goes to the protocol, for example as "FutChangeBFMoney no error message
// error_code = 5".
void CLimitListBase::ReportReply(const LimitReply& reply, const char* name,
                                 limits::BusyCursor& cursor) const {
    if (reply.code == 0) return;
    if (!reply.text.empty()) {
        cursor.End();
        ProtocolMessageBox(1, reply.text.c_str(), MB_OK);
        return;
    }
    ProtocolMessageBox(
        0,
        (std::string(name) + " no error message error_code = " + std::to_string(reply.code))
            .c_str(),
        0);
}

void CLimitListBase::ReportTransactionError(int32_t code, limits::BusyCursor& cursor) const {
    cursor.End();
    const uint32_t id = code == 3 ? 6231 : code == 1 ? 6232 : 6230;
    ProtocolMessageBox(1, LoadResString(id).c_str(), MB_OK);
}

bool CLimitListBase::AskRestoreAll(uint32_t text_id) const {
    // Without settings Cancel is the default button, so a stray Enter does not start the restore.
    const bool ok_default =
        Sources().settings != nullptr && Sources().settings->OptionConfirmYesCancel != 0;
    return ProtocolMessageBox(1, LoadResString(text_id).c_str(),
                              MB_OKCANCEL | MB_ICONQUESTION |
                                  (ok_default ? MB_DEFBUTTON1 : MB_DEFBUTTON2)) == IDOK;
}

bool CLimitListBase::event(QEvent* e) {
    if (auto* message = qc::CMessageEvent::From(e);
        message && message->Message() == kWmUpdateQuery) {
        // The result travels back in the event itself to whoever sent the message.
        message->result = OnUpdateQuery();
        return true;
    }
    return QDialog::event(e);
}

void CLimitListBase::reject() {
    QDialog::reject();
    DropQueuedKeys();
}

void CLimitListBase::accept() {
    // Enter presses the default button; nothing closes the list but Exit
    // and Escape.
}
