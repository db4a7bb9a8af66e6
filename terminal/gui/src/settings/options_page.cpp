/*
 * Holds the process's options context and the behaviour shared by the pages. The property list
 * reports edits through two final overrides, which pass them on to ValidateItem before a commit
 * and OnItemChanged after it. The Add helpers turn futures string ids into the texts of the page's
 * form.
 */
#include "options_page.h"

#include <QMessageBox>

#include "base/protocol.h"
#include "base/res_string.h"
#include "gui/protocol_box.h"

namespace {

COptionsContext g_context;

}  // namespace

void SetOptionsContext(const COptionsContext& context) {
    g_context = context;
}

COptionsContext& OptionsContext() {
    return g_context;
}

// The page keeps its own copy of the context, so a later SetOptionsContext does not reach it.
COptionsPage::COptionsPage(const COptionsContext& context, QWidget* parent)
    : CQorPropertyListContainer(parent), m_ctx(context) {}

// Reads back all the items, not just the edited one; an override that skips this leaves the
// members stale.
bool COptionsPage::OnItemChanged(int32_t) {
    ExchangeValues(true);
    return true;
}

bool COptionsPage::ValidateItem(int32_t) {
    return true;
}

bool COptionsPage::OnValueChanged(int32_t, int32_t item_id) {
    return OnItemChanged(item_id);
}

bool COptionsPage::CanCommit(int32_t item_id) {
    return ValidateItem(item_id);
}

// In the options form, for example, id 2254 loads string 3534, while an id without an entry such
// as 2255 stays as it is.
void COptionsPage::AddCategoryOf(int32_t id, uint32_t caption, uint32_t description) {
    AddCategory(id, LoadResString(StringId(caption)), LoadResString(StringId(description)));
}

void COptionsPage::AddBoolOf(int32_t category, int32_t id, uint32_t caption, uint32_t description,
                             int32_t value) {
    AddBoolItem(category, id, LoadResString(StringId(caption)), value,
                LoadResString(StringId(description)));
}

void COptionsPage::AddComboOf(int32_t category, int32_t id, uint32_t caption,
                              uint32_t description) {
    AddComboItem(category, id, LoadResString(StringId(caption)),
                 LoadResString(StringId(description)));
}

void COptionsPage::AddNumberOf(int32_t category, int32_t id, uint32_t caption, uint32_t description,
                               int32_t value) {
    AddNumberItem(category, id, LoadResString(StringId(caption)), value,
                  LoadResString(StringId(description)));
}

int COptionsPage::WarningBox(const std::string& text, const std::string& caption) {
    if (m_ctx.message_box) return m_ctx.message_box(this, text, caption);
    DropQueuedKeys();
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel, this);
    // Plain text keeps Qt from reading markup in the message.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    // Closing the box with Escape counts as Cancel, since the box has a Cancel button.
    const int answer = box.exec() == QMessageBox::Cancel ? IDCANCEL : IDOK;
    DropQueuedKeys();
    return answer;
}
