/*
 * Keeps one process-wide list of order-entry dialogs and passes messages to them. Register and
 * Unregister edit the list, ForEach walks it, and SendToAll is a ForEach that sends one message to
 * each dialog. The list holds QPointers, so a destroyed dialog turns null by itself and is dropped
 * instead of being dereferenced.
 */
#include "vireza/order_entry_registry.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "controls/message_event.h"

namespace {

std::vector<QPointer<QWidget>>& Dialogs() {
    static std::vector<QPointer<QWidget>> dialogs;
    return dialogs;
}

// Drops the entries of dialogs that are gone.
void Prune() {
    auto& dialogs = Dialogs();
    dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(),
                                 [](const QPointer<QWidget>& d) { return d.isNull(); }),
                  dialogs.end());
}

}  // namespace

bool COrderEntryRegistry::Register(QWidget* dialog) {
    if (!dialog) return false;
    // Pruning first keeps dead entries from using up places under kMaxDialogs.
    Prune();
    auto& dialogs = Dialogs();
    if (std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end()) return false;
    if (dialogs.size() >= kMaxDialogs) return false;
    dialogs.emplace_back(dialog);
    return true;
}

void COrderEntryRegistry::Unregister(QWidget* dialog) {
    auto& dialogs = Dialogs();
    dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(),
                                 [dialog](const QPointer<QWidget>& d) {
                                     return d.isNull() || d.data() == dialog;
                                 }),
                  dialogs.end());
}

void COrderEntryRegistry::ForEach(const std::function<void(QWidget*)>& visit) {
    Prune();
    // The walk runs over a copy, so a visit may register or unregister dialogs; one destroyed
    // meanwhile reads null and is skipped.
    const std::vector<QPointer<QWidget>> list = Dialogs();
    for (const QPointer<QWidget>& dialog : list)
        if (dialog) visit(dialog.data());
}

size_t COrderEntryRegistry::Count() {
    Prune();
    return Dialogs().size();
}

void COrderEntryRegistry::SendToAll(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    ForEach([=](QWidget* dialog) { QorControls::SendMessage(dialog, message, wparam, lparam); });
}
