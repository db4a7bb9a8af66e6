// The controller's event journal and tray icon.
#include "base/res_string.h"
#include "plat/text.h"
#include "vordane/launcher_controller.h"

namespace {

enum : uint32_t {
    kStrFuturesRunning = 230,
    kStrFuturesEnded = 233,
    kStrOptionsRunning = 237,
    kStrOptionsEnded = 240,
};

}  // namespace

// The limit counts UTF-16 units, not bytes and not letters. A text within it is returned
// unchanged.
std::string launcher_tray::CutCharacters(std::string_view text, size_t chars) {
    std::u16string wide = plat::Utf8ToUtf16(text);
    if (wide.size() <= chars) return std::string(text);
    // With a limit of 3, "ab" followed by a character of two units has four units. The third is
    // the first half of that character, so the end moves back to 2 and "ab" is left.
    size_t end = chars;
    // A character of two units is kept whole or left out.
    if (end > 0 && wide[end - 1] >= 0xD800 && wide[end - 1] <= 0xDBFF) --end;
    wide.resize(end);
    return plat::Utf16ToUtf8(wide);
}

void CLauncherController::WriteJournal(const std::string& text) {
    if (m_notify == nullptr) return;  // no main window yet
    // The line is formatted once, so the window and the journal file show the same text.
    const std::string line = m_journal.Format(text);
    m_notify->Journal(line);
    m_journal.Append(line);
}

void CLauncherController::AddTrayIcon() {
    m_trayAvailable = m_tray != nullptr && m_tray->Available();
    if (m_tray != nullptr) m_tray->Add(launcher_tray::kIcon, GetTrayTip());
}

void CLauncherController::UpdateTrayTip() {
    if (m_tray != nullptr) m_tray->SetTip(GetTrayTip());
}

void CLauncherController::ShowBalloon(const std::string& title, const std::string& text) {
    const std::string shownTitle = launcher_tray::CutCharacters(title, launcher_tray::kBalloonTitleChars);
    const std::string shownText = launcher_tray::CutCharacters(text, launcher_tray::kBalloonTextChars);
    // Without a usable tray the same shortened texts go to the journal as one line.
    if (m_tray != nullptr && TrayAvailable())
        m_tray->ShowBalloon(shownTitle, shownText, launcher_tray::kBalloonTimeoutMs);
    else
        WriteJournal(shownTitle + ": " + shownText);
}

std::string CLauncherController::GetTrayTip() const {
    const std::string tip = LoadResString(FuturesRunning() ? kStrFuturesRunning : kStrFuturesEnded) +
                            "\n" +
                            LoadResString(OptionsRunning() ? kStrOptionsRunning : kStrOptionsEnded);
    // The futures line comes first, so a tip that is too long loses the end of the options line.
    return launcher_tray::CutCharacters(tip, launcher_tray::kTipChars);
}
