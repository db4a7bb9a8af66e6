// The message box of ProtocolMessageBox (base/protocol.h) on Qt: installed
// once the application exists, it shows boxes on the GUI thread only. A
// box has the buttons, icon and default button of its MB_ type and answers
// IDOK .. IDNO; Escape and the close box answer as on Windows (the
// cancelling button, OK alone; nothing for Yes/No and Abort/Retry/Ignore).
// 100 ms before and after the box, the key strokes waiting in the queue are
// dropped, so keys typed before or during it never reach the window below.
#pragma once

#include <cstdint>
#include <string>

#include "base/protocol.h"

class QMessageBox;

class CProtocolBox final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override;
    int Show(const std::string& text, uint32_t type) override;
};

// Installs the process's box (after the QApplication is made).
void InstallProtocolBox();

// Lets the key strokes that wait settle for 100 ms, then drops them (the
// other waiting events run).
void DropQueuedKeys();
