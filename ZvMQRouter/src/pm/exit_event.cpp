/*
 * Finds the descriptor of the exit event that the parent process passed on, first in a
 * shared-memory table and then in an environment variable. LookUp does the search and collects its
 * warnings as text instead of tracing them; Report later traces them and puts the descriptor into
 * the caller's UniqueFd. The search runs once during static initialization, and its stored result
 * goes to the first caller of TakeInheritedExitEvent. FindRouterExitEvent searches again at each
 * call and shares no state with that result.
 */
#include "pm/exit_event.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plat/inherited_fd.h"
#include "plat/shm.h"
#include "zvsys/trace.h"

namespace NS_RouterPM {
namespace {

constexpr const char* kCat = "mqpm";
constexpr size_t kAddressBuffer = 64;

using Notes = std::vector<std::string>;

ZvErrCode ReadTable(ProcessTable& table, Notes& notes) {
    const char* text = std::getenv("ZvPROCESS_TABLE_ADDRESS");
    if (text == nullptr) return zverr::COMMON_NO_SUCH_ITEM;
    // The longest text accepted has 63 characters. This code differs from COMMON_NO_SUCH_ITEM on
    // purpose: LookUp gives up on it instead of trying the environment variable.
    if (std::strlen(text) >= kAddressBuffer) return zverr::COMMON_INTERNAL_ERROR;
    const std::optional<int> fd = plat::ParseHexFd(text);
    if (!fd || *fd <= 2) {
        notes.push_back(std::string("Incorrect process table address '") + text + "'");
        return zverr::COMMON_NO_SUCH_ITEM;
    }
    // Children never receive it, whatever becomes of it here.
    plat::SetCloseOnExec(*fd);
    std::error_code ec;
    plat::SharedMapping view = plat::SharedMapping::Map(*fd, kProcessTableSize, ec);
    if (!view) {
        notes.push_back("Couldn't map process table;descriptor " + std::to_string(*fd) + ";error " +
                        ec.message());
        return zverr::COMMON_NO_SUCH_ITEM;
    }
    // Another process may write the view: one copy, then only the copy is read.
    std::memcpy(table.data(), view.data(), kProcessTableSize);
    return 0;
}

// The lookup itself; what it has to say goes into `notes`.
ZvErrCode LookUp(int& event, Notes& notes) {
    // Stays -1 on every failing path, because the descriptor is stored only at the very end;
    // Report relies on this when it resets the caller's event.
    event = -1;
    std::optional<int> fd;
    std::string source;
    ProcessTable table{};
    const ZvErrCode read = ReadTable(table, notes);
    if (read != 0 && read != zverr::COMMON_NO_SUCH_ITEM) return read;
    uint64_t value = 0;
    if (read == 0 && FindProcessTableValue(table, "VQNExitEvent", value) == 0) {
        source = "process table";
        // A larger value leaves fd empty rather than being cut to an int: 0x100000003 would
        // otherwise become descriptor 3. It is then refused below and noted as -1, without a
        // fallback to the environment variable.
        if (value <= 0x7FFFFFFF) fd = static_cast<int>(value);
    } else {
        const char* text = std::getenv("VQNExitEvent");
        if (text == nullptr || *text == '\0' || std::strlen(text) >= kAddressBuffer)
            return zverr::COMMON_NO_SUCH_ITEM;
        source = text;
        fd = plat::ParseHexFd(text);
        if (!fd) {
            notes.push_back(std::string("Incorrect exit event '") + text + "' ignored");
            return zverr::COMMON_NO_SUCH_ITEM;
        }
    }
    if (!fd || !plat::TakeInheritedEvent(*fd)) {
        notes.push_back("Exit event ignored: descriptor " + std::to_string(fd ? *fd : -1) +
                        " is not an event or a pipe;from '" + source + "'");
        return zverr::COMMON_NO_SUCH_ITEM;
    }
    event = *fd;
    return 0;
}

ZvErrCode Report(ZvErrCode code, int fd, const Notes& notes, plat::UniqueFd& event) {
    for (const std::string& note : notes) ZV_TRACE(ZvLogWarningEx, kCat, "%s", note.c_str());
    event.reset(fd);
    return code;
}

// Looked up before main, while only what the parent handed over is open:
// a number given by the parent can never name one of the router's own
// descriptors.
struct AtStart {
    // The members with initializers are built before this body runs, so LookUp can already write
    // to fd and notes.
    AtStart() { code = LookUp(fd, notes); }
    ZvErrCode code;
    int fd = -1;
    Notes notes;
    bool taken = false;
    std::mutex lock;
};
AtStart g_at_start;

}  // namespace

ZvErrCode FindProcessTableValue(const ProcessTable& table, std::string_view name, uint64_t& value) {
    for (const ProcessTableEntry& entry : table) {
        // A name that fills all 32 bytes has no terminator, so the length is bounded by the field.
        // With duplicate names the first entry wins.
        const std::string_view entry_name(entry.name, strnlen(entry.name, sizeof entry.name));
        if (entry_name == name) {
            std::memcpy(&value, &entry.value, sizeof value);
            return 0;
        }
    }
    return zverr::COMMON_NO_SUCH_ITEM;
}

ZvErrCode ReadProcessTable(ProcessTable& table) {
    Notes notes;
    const ZvErrCode rc = ReadTable(table, notes);
    for (const std::string& note : notes) ZV_TRACE(ZvLogWarningEx, kCat, "%s", note.c_str());
    return rc;
}

ZvErrCode FindRouterExitEvent(plat::UniqueFd& event) {
    int fd = -1;
    Notes notes;
    const ZvErrCode rc = LookUp(fd, notes);
    return Report(rc, fd, notes, event);
}

ZvErrCode TakeInheritedExitEvent(plat::UniqueFd& event) {
    std::lock_guard<std::mutex> guard(g_at_start.lock);
    if (g_at_start.taken) {
        event.reset();
        return zverr::COMMON_NO_SUCH_ITEM;
    }
    // Set even when the lookup failed, so its notes are traced only once and later callers get
    // COMMON_NO_SUCH_ITEM whatever the first code was.
    g_at_start.taken = true;
    return Report(g_at_start.code, g_at_start.fd, g_at_start.notes, event);
}

}  // namespace NS_RouterPM
