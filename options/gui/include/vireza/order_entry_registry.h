// This program's open order-entry dialogs: each registers itself when it is
// made and unregisters when it goes, so the commands that reach "every
// order-entry dialog" (enter all prepared orders, the firm change's close)
// reach these and nothing else; a window of another program or a look-alike
// caption is never pressed. A dialog that is destroyed without unregistering
// is skipped. At most kMaxDialogs are kept. GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class QWidget;

class COrderEntryRegistry {
  public:
    static constexpr size_t kMaxDialogs = 500;

    // False when the dialog was already registered, is null, or the
    // registry is full.
    static bool Register(QWidget* dialog);
    static void Unregister(QWidget* dialog);
    // Calls `visit` for each living dialog in the order they registered;
    // the list is taken first, so a visit may close its dialog or another.
    static void ForEach(const std::function<void(QWidget*)>& visit);
    static size_t Count();
    // Sends the window message to each dialog (ForEach).
    static void SendToAll(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);
};
