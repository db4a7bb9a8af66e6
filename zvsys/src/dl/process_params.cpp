// InitializeProcessParamsFromIni: CPU affinity and priority of a process
// from a section of the process ini. Linux keeps both per thread, so each
// is applied to every thread of the process; a priority class becomes a
// nice value.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "plat/thread.h"
#include "util/internal_log.h"
#include "zvsys/dl.h"
#include "zvsys/ini.h"

namespace {

struct PriorityWord {
    const char* word;
    int nice;
};

// The priority classes below normal, normal, above normal and high.
constexpr PriorityWord kPriorities[] = {
    {"below", 5},
    {"normal", 0},
    {"above", -5},
    {"high", -10},
};

// The standard string-to-long-long conversion in base 10: leading white
// space, an optional sign, digits up to the first other character (none
// gives 0), clamped to the 64-bit range.
int64_t ParseInt64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;  // negative while accumulating: its range holds the minimum
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (kMin + digit) / 10)
            return negative ? kMin : std::numeric_limits<int64_t>::max();
        value = value * 10 - digit;
    }
    if (negative) return value;
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

// The thread ids of a process (0: the calling one): 0, or the error that
// kept the process from being looked at (ENOENT: no such process).
int ThreadsOf(pid_t process, std::vector<pid_t>& threads) {
    namespace fs = std::filesystem;
    const fs::path folder = process == 0 ? fs::path("/proc/self/task")
                                         : fs::path("/proc") / std::to_string(process) / "task";
    std::error_code ec;
    threads.clear();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        threads.push_back(static_cast<pid_t>(std::stol(it->path().filename().string())));
    return ec.value();
}

// Runs `apply` on every thread of the process, again on threads that appear
// meanwhile (they may have inherited the old setting). A thread that ends
// meanwhile (ESRCH) is passed over. Gives 0 or the first other errno.
template <class Apply>
int ForEachThread(pid_t process, Apply&& apply) {
    std::set<pid_t> done;
    for (int pass = 0; pass < 8; ++pass) {
        std::vector<pid_t> threads;
        if (const int err = ThreadsOf(process, threads)) return err;
        bool any_new = false;
        for (const pid_t tid : threads) {
            if (!done.insert(tid).second) continue;
            any_new = true;
            const int err = apply(tid);
            if (err != 0 && err != ESRCH) return err;
        }
        if (!any_new) return 0;
    }
    return 0;
}

ZvErrCode ApplyAffinity(pid_t process, int64_t mask) {
    const uint64_t bits = static_cast<uint64_t>(mask);
    const int err = ForEachThread(process, [&](pid_t tid) {
        std::error_code ec;
        plat::SetThreadAffinityById(static_cast<uint32_t>(tid), bits, ec);
        return ec.value();
    });
    return err == 0 ? zverr::COMMON_OK : zverr::COMMON_SYSCALL_FAILED;
}

ZvErrCode ApplyPriority(pid_t process, const PriorityWord& priority) {
    const int err = ForEachThread(process, [&](pid_t tid) {
        std::error_code ec;
        plat::SetThreadNice(static_cast<uint32_t>(tid), priority.nice, ec);
        return ec.value();
    });
    if (err == EACCES || err == EPERM) {
        NS_ZvSys::LogLine(NS_ZvSys::kLogWarning, "zvsys",
                          "Priority '%s' (nice %d) of process %d needs rights this process "
                          "lacks; the priority stays as it was",
                          priority.word, priority.nice, static_cast<int>(process));
        return zverr::COMMON_OK;
    }
    return err == 0 ? zverr::COMMON_OK : zverr::COMMON_SYSCALL_FAILED;
}

}  // namespace

ZV_API ZvErrCode InitializeProcessParamsFromIni(pid_t process, const char* section) {
    if (section == nullptr || *section == '\0' || process < 0) return zverr::COMMON_WRONG_ARGUMENTS;
    try {
        char affinity[65];
        ZvIniCustGetStr(ZV_INI_PROCESS, affinity, sizeof affinity, section, "affinity", "");
        if (affinity[0] != '\0') {
            if (const ZvErrCode rc = ApplyAffinity(process, ParseInt64(affinity))) return rc;
        }
        char priority[64];
        ZvIniCustGetStr(ZV_INI_PROCESS, priority, sizeof priority, section, "priority", "");
        if (priority[0] == '\0') return zverr::COMMON_OK;
        for (const PriorityWord& p : kPriorities)
            if (std::strcmp(priority, p.word) == 0) return ApplyPriority(process, p);
        return zverr::COMMON_WRONG_INI_PARAMETER;
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    } catch (...) {
        return zverr::COMMON_INTERNAL_ERROR;
    }
}
