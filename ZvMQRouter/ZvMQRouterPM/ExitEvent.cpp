/*
 * Finds the inherited descriptor through which the router can be told to exit. FindRouterExitEvent
 * first looks for VQNExitEvent in a shared-memory table, whose descriptor ReadProcessTable takes
 * from the environment. If the table can't be had or lacks the entry, it reads the environment
 * variable VQNExitEvent instead. Either way the number must name an eventfd or a pipe before the
 * caller's UniqueFd takes it over.
 */
#include "ExitEvent.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/inherited_fd.h"
#include "plat/shm.h"
#include "zvsys/trace.h"

namespace NS_RouterPM {
namespace {

constexpr const char* kCat = "mqpm";
constexpr size_t kAddressBuffer = 64;

}  // namespace

ZvErrCode ReadProcessTable(ProcessTable& table) {
    const char* text = std::getenv("ZvPROCESS_TABLE_ADDRESS");
    if (text == nullptr) return zverr::COMMON_NO_SUCH_ITEM;
    // Unlike the other failures here, this code makes FindRouterExitEvent give up without trying
    // the environment variable.
    if (std::strlen(text) >= kAddressBuffer) return zverr::COMMON_INTERNAL_ERROR;
    const std::optional<int> fd = plat::ParseHexFd(text);
    // 0 to 2 are the standard streams, so they are never taken for the table.
    if (!fd || *fd <= 2) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Incorrect process table address '%s'", text);
        return zverr::COMMON_NO_SUCH_ITEM;
    }
    // Children never receive it, whatever becomes of it here.
    plat::SetCloseOnExec(*fd);
    std::error_code ec;
    plat::SharedMapping view = plat::SharedMapping::Map(*fd, kProcessTableSize, ec);
    if (!view) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Couldn't map process table;descriptor %d;error %r", *fd,
                 ec.value());
        return zverr::COMMON_NO_SUCH_ITEM;
    }
    // Another process may write the view: one copy, then only the copy is read.
    std::memcpy(table.data(), view.data(), kProcessTableSize);
    return 0;
}

ZvErrCode FindProcessTableValue(const ProcessTable& table, std::string_view name,
                                uint64_t& value) {
    for (const ProcessTableEntry& entry : table) {
        // A name may fill its field with no terminating zero, so the length is bounded by the
        // field.
        const std::string_view entry_name(entry.name, strnlen(entry.name, sizeof entry.name));
        if (entry_name == name) {
            std::memcpy(&value, &entry.value, sizeof value);
            return 0;
        }
    }
    return zverr::COMMON_NO_SUCH_ITEM;
}

ZvErrCode FindRouterExitEvent(plat::UniqueFd& event) {
    event.reset();
    std::optional<int> fd;
    std::string source;
    ProcessTable table{};
    const ZvErrCode read = ReadProcessTable(table);
    if (read != 0 && read != zverr::COMMON_NO_SUCH_ITEM) return read;
    uint64_t value = 0;
    if (read == 0 && FindProcessTableValue(table, "VQNExitEvent", value) == 0) {
        source = "process table";
        // A larger value doesn't fit a descriptor. `fd` then stays empty and the check below
        // refuses it, with no second try through the environment.
        if (value <= 0x7FFFFFFF) fd = static_cast<int>(value);
    } else {
        const char* text = std::getenv("VQNExitEvent");
        if (text == nullptr || *text == '\0' || std::strlen(text) >= kAddressBuffer)
            return zverr::COMMON_NO_SUCH_ITEM;
        source = text;
        fd = plat::ParseHexFd(text);
        if (!fd) {
            ZV_TRACE(ZvLogWarningEx, kCat, "Incorrect exit event '%s' ignored", text);
            return zverr::COMMON_NO_SUCH_ITEM;
        }
    }
    const plat::FdKind kind = fd ? plat::KindOfFd(*fd) : plat::FdKind::Closed;
    if (!fd || *fd <= 2 || (kind != plat::FdKind::EventFd && kind != plat::FdKind::Pipe)) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Exit event ignored: descriptor %d is not an event or a pipe;from '%s'",
                 fd ? *fd : -1, source.c_str());
        return zverr::COMMON_NO_SUCH_ITEM;
    }
    plat::SetCloseOnExec(*fd);
    // Ownership passes only after every check, so a refused descriptor is neither closed nor
    // changed.
    event.reset(*fd);
    return 0;
}

}  // namespace NS_RouterPM
