// The window, sound, dialog and combo-box helpers every window of the
// terminal shares: the work area of the main frame's monitor, placing a
// dialog inside the main frame, the new-deal sound, the key-help control
// (which has no Linux form) and a few helpers over Qt controls, which are
// found by their "controlId" property. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

class QComboBox;
class QWidget;

// The wait cursor while it lives (the busy cursor, an arrow with the wait
// sign, for `busy`: the window still takes clicks). The one guard of the
// terminal's windows over the application's override cursor.
class WaitCursor {
  public:
    WaitCursor();
    explicit WaitCursor(bool busy);
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A rectangle as the Windows RECT has it: right and bottom exclusive.
struct WorkAreaRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The work area of the monitor nearest to the main frame, as last stored by
// UpdateMonitorWorkArea; empty before.
extern WorkAreaRect g_rcMonitorWorkArea;

// The main frame the helpers place windows in; the application sets it
// when the frame is made (null when it goes).
void SetMainFrameWindow(QWidget* frame);
QWidget* MainFrameWindow();

// Stores the available geometry of the screen nearest to the main frame.
// Nothing without a main frame.
void UpdateMonitorWorkArea();
// Moves `window` to fx, fy (0 to 1) of the main frame's free room, kept
// inside the work area (a window larger than it ends at its right or bottom
// edge). Nothing for a null window or without a main frame.
void PlaceWindowInMainFrame(QWidget* window, float fx, float fy);

// Plays the sound file without waiting for it, or beeps when the path is
// empty, the file is missing or playing fails. Nothing when enabled is 0.
void PlayEventSound(int enabled, const std::string& path);

// The key-help control is an ActiveX control, which has no Linux form:
// both answer false, so the start-up's key-help step does nothing.
bool CreateKeyHelpObject();
bool RegisterKeyHelpOcx(const char* directory);

// The text of the dialog's control `id` (ANSI code page), at most n - 1
// characters and a terminator; the characters copied with the terminator,
// 0 when there is no such control or no room.
int GetDlgItemTextBuf(QWidget* dialog, int id, char* buffer, int n);
// The selected item's data, -1 when nothing is selected.
intptr_t GetComboSelData(QComboBox* combo);
// The selected item's text (ANSI code page), empty when nothing is selected.
std::string& GetComboSelText(std::string& out, QComboBox* combo);
// Selects the first item whose data is `value`, else item 0; answers the
// selected index (-1 for an empty combo box).
int SelectComboByData(QComboBox* combo, intptr_t value);
// Selects the first item whose text starts with `text` (not case-sensitive),
// else item 0; answers the selected index.
int SelectComboByText(QComboBox* combo, const std::string& text);

// The font of the property set "CDialogWnd" on the dialog and every one of
// its controls; false (nothing changed) when the set does not exist. What
// the property sets throw passes to the caller.
bool ApplyDialogWndFont(QWidget* dialog);
