// The protocol: the terminal's journal for the user and for support, the
// file g_strProtocolFile ("./log/Zezize.log" under the working folder).
// ProtocolMessageBox writes one entry, after showing the text in a message
// box when asked. An entry is the head, the text and, for a shown entry, the
// answer, each followed by a zero byte:
//
//   "\n\r\n\r ===== 31/12/25  23:59:59 ===== : " + tail     the head
//       tail "\n\r" when shown, "    * Нет выдачи на экран \n\r" when not
//   the text as given
//   "\n\r * Ответ:  IDYES"                                   shown entries
//
// The stamp is local time less g_nServerTimeOffset seconds. The first entry
// of a day (by the file's modification date) moves the file to
// g_strOldProtocolFile, replacing it, and starts a new one; a silent entry is
// dropped while the file is larger than 100 MiB. Without the folder nothing
// is written. The fixed texts are written in the ANSI code page
// (plat/text.h), as the callers' texts are.
//
// Any thread. Entries never mix: one lock of the process, one write per
// entry, on a descriptor that follows no link (the file made 0600). A box is
// shown only where the installed interface says it can be (the GUI thread);
// asked elsewhere the entry is written silent and answers IDOK. Without an
// interface a shown entry is written as shown with IDOK.
#pragma once

#include <cstdint>
#include <string>

// Message-box types and results, with the Windows values.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFMASK = 0xF00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Silent entries are dropped while the file is larger than this.
inline constexpr int64_t kProtocolSilentLimit = 104857600;

// What shows an entry's box; the GUI installs it.
class IProtocolBoxUi {
  public:
    // Whether a box may be shown on the calling thread.
    virtual bool CanShowHere() const = 0;
    // Shows the box and answers the button pressed (IDOK .. IDNO).
    virtual int Show(const std::string& text, uint32_t type) = 0;

  protected:
    ~IProtocolBoxUi() = default;
};

// Null removes it. The interface must outlive every entry that may use it.
void SetProtocolBoxUi(IProtocolBoxUi* ui);

// Points g_strProtocolFile at `file` under the entries' lock, for a change
// while other threads may write entries.
void SetProtocolFile(const std::string& file);

// Writes an entry (shown first when `show` is not 0); answers the button
// pressed, IDOK when nothing was shown. Never throws.
int ProtocolMessageBox(int show, const char* text, uint32_t type) noexcept;
// A silent entry.
int ProtocolMessageBox(const std::string& text) noexcept;

// The name of a result ("IDYES"), or null for one outside the seven.
const char* ProtocolAnswerName(int result);
