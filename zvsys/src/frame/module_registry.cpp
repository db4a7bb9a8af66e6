// The process's module registry, in place of the local atom table: names are
// compared without regard to case, atoms are 16-bit numbers from 0xC000 up.
#include <strings.h>
#include <syslog.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "zvsys/frame.h"

namespace {

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, uint16_t, CaseLess> by_name;
    uint16_t next = 0xC000;
};

// Made on first use: modules of other libraries may register before this
// library's own load step has run. Never destroyed, since libraries unload
// in any order and the last one still unregisters.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

void ReportDuplicate(const char* name) {
    std::fprintf(stderr, "%s: Module has already been loaded\n", name);
    ::syslog(LOG_USER | LOG_WARNING, "%s: Module has already been loaded", name);
}

}  // namespace

ZV_API uint16_t ZvSysModuleRegister(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    Registry& r = TheRegistry();
    bool duplicate = false;
    uint16_t atom = 0;
    try {
        std::lock_guard<std::mutex> guard(r.mutex);
        auto [it, added] = r.by_name.try_emplace(name, r.next);
        duplicate = !added;
        if (added) {
            atom = r.next;
            r.next = r.next == 0xFFFF ? 0xC000 : r.next + 1;
        }
    } catch (...) {
        return 0;
    }
    if (duplicate) ReportDuplicate(name);
    return atom;
}

ZV_API void ZvSysModuleUnregister(uint16_t atom) {
    if (atom == 0) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (auto it = r.by_name.begin(); it != r.by_name.end(); ++it) {
        if (it->second == atom) {
            r.by_name.erase(it);
            return;
        }
    }
}
