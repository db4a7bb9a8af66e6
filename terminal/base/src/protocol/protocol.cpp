#include "base/protocol.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>

#include "base/app_globals.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

std::atomic<IProtocolBoxUi*> g_ui{nullptr};

std::mutex& FileMutex() {
    static std::mutex mutex;
    return mutex;
}

// A fixed text of ours in the ANSI code page.
std::string Ansi(std::string_view utf8) {
    return plat::Utf8ToAnsi(utf8);
}

std::string Format(time_t when, const char* format) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[64];
    const size_t size = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, size);
}

std::string Date(time_t when) {
    return Format(when, "%d/%m/%y");
}

// Opens the file to append the entry, after the day's rotation; invalid
// when the entry is not to be written. The file is never emptied: when
// yesterday's file cannot be moved aside (the old name is a folder, say),
// the entries go on at its end and `rotation_failure` says why.
plat::UniqueFd OpenForEntry(bool shown, time_t now, std::string& rotation_failure) {
    const std::string file = g_strProtocolFile;
    const std::string old = g_strOldProtocolFile;
    std::error_code ec;
    plat::FileInfo info;
    const bool exists = plat::StatPath(file, info, false, ec);
    const bool same_day =
        exists && Date(static_cast<time_t>(info.stamp.mtime_ns / 1000000000)) == Date(now);

    plat::OpenFlags flags;
    flags.write = true;
    flags.create = true;
    flags.append = true;
    flags.no_follow = true;
    flags.non_blocking = true;  // a FIFO in the file's place must not hang the entry
    flags.mode = 0600;          // a new day's file; an existing one keeps its mode
    if (same_day) {
        if (!shown && info.stamp.size > kProtocolSilentLimit) return {};
    } else if (exists) {
        std::error_code removed;
        plat::RemoveFile(old, removed);
        if (!plat::RenameNoReplace(file, old, ec))
            rotation_failure = (removed && removed != std::errc::no_such_file_or_directory ? removed
                                                                                            : ec)
                                   .message();
    }
    plat::UniqueFd fd = plat::OpenFile(file, flags, ec);
    plat::FileInfo opened;
    if (!fd || !plat::StatFd(fd.get(), opened, ec) || opened.kind != plat::FileKind::kRegular)
        return {};
    return fd;
}

std::string EntryHead(time_t server_now, bool shown) {
    return "\n\r\n\r ===== " + Format(server_now, "%d/%m/%y  %H:%M:%S") + " ===== : " +
           (shown ? std::string("\n\r") : Ansi("    * Нет выдачи на экран \n\r"));
}

void WriteEntry(bool shown, const char* text, int result) {
    const time_t now = std::time(nullptr);
    const time_t server_now = now - g_nServerTimeOffset.load(std::memory_order_relaxed);

    std::string entry = EntryHead(server_now, shown);
    entry.push_back('\0');
    entry.append(text ? text : "");
    entry.push_back('\0');
    if (shown) {
        if (const char* name = ProtocolAnswerName(result)) {
            entry += Ansi("\n\r * Ответ:  ");
            entry += name;
            entry.push_back('\0');
        }
    }

    std::lock_guard lock(FileMutex());
    std::string rotation_failure;
    plat::UniqueFd fd = OpenForEntry(shown, now, rotation_failure);
    if (!fd) return;
    if (!rotation_failure.empty()) {
        // A silent entry of its own, before the one asked for.
        std::string note = EntryHead(server_now, false);
        note.push_back('\0');
        note += Ansi("Протокол предыдущего дня не перенесён в ") + g_strOldProtocolFile +
                " (" + rotation_failure + Ansi("): запись продолжается в этот файл");
        note.push_back('\0');
        entry.insert(0, note);
    }
    std::error_code ec;
    plat::WriteAll(fd.get(), entry, ec);
}

}  // namespace

void SetProtocolBoxUi(IProtocolBoxUi* ui) {
    g_ui.store(ui, std::memory_order_release);
}

const char* ProtocolAnswerName(int result) {
    switch (result) {
        case IDABORT:
            return "IDABORT";
        case IDCANCEL:
            return "IDCANCEL";
        case IDIGNORE:
            return "IDIGNORE";
        case IDNO:
            return "IDNO";
        case IDOK:
            return "IDOK";
        case IDRETRY:
            return "IDRETRY";
        case IDYES:
            return "IDYES";
        default:
            return nullptr;
    }
}

void SetProtocolFile(const std::string& file) {
    std::lock_guard lock(FileMutex());
    g_strProtocolFile = file;
}

int ProtocolMessageBox(int show, const char* text, uint32_t type) noexcept {
    int result = IDOK;
    bool shown = false;
    try {
        if (show) {
            IProtocolBoxUi* ui = g_ui.load(std::memory_order_acquire);
            if (!ui) {
                shown = true;
            } else if (ui->CanShowHere()) {
                shown = true;
                result = ui->Show(text ? text : "", type);
            }
        }
        WriteEntry(shown, text, result);
    } catch (...) {
        // The entry is lost; the answer still returns.
    }
    return result;
}

int ProtocolMessageBox(const std::string& text) noexcept {
    return ProtocolMessageBox(0, text.c_str(), MB_OK);
}
