// The process's module registry, in place of the local atom table: names are
// compared without regard to case, atoms are 16-bit numbers from 0xC000 up.
//
// One registry per process, also when a second copy of this library is
// loaded from another path: a copy looks, once, through the objects already
// loaded for another copy's ZvSysModuleRegister and, when it finds one,
// passes every call on to it (that copy may pass it on further: the first
// copy owns the registry). The found copy is held open until this copy
// unloads (UnlinkModuleRegistry), so the owner outlives every copy that uses
// its registry.
#include <strings.h>
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "frame/frame_internal.h"
#include "plat/library.h"
#include "plat/process.h"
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

using RegisterFn = uint16_t (*)(const char*);
using UnregisterFn = void (*)(uint16_t);

// The earlier copy that owns the registry.
struct Owner {
    plat::Library library;
    RegisterFn reg = nullptr;
    UnregisterFn unreg = nullptr;
};

int g_self_marker = 0;  // an address inside this copy

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Another copy's registry functions among the loaded objects, or null. Only
// objects with this copy's file name are opened: opening another object
// that is still being loaded would run its initialisers ahead of their turn.
Owner* FindEarlierCopy() {
    const void* self = plat::ObjectBaseOf(&g_self_marker);
    const std::string own_path = plat::ModulePathOf(&g_self_marker);
    const std::string own_name = FileNameOf(own_path);
    if (own_name.empty()) return nullptr;
    for (const std::string& path : plat::LoadedObjectPaths()) {
        if (FileNameOf(path) != own_name) continue;
        auto owner = std::make_unique<Owner>();
        owner->library = plat::Library::Open(path, plat::Library::kNoLoad);
        if (!owner->library) continue;
        owner->reg = reinterpret_cast<RegisterFn>(owner->library.Symbol("ZvSysModuleRegister"));
        owner->unreg =
            reinterpret_cast<UnregisterFn>(owner->library.Symbol("ZvSysModuleUnregister"));
        if (owner->reg && owner->unreg &&
            plat::ObjectBaseOf(reinterpret_cast<const void*>(owner->reg)) != self)
            return owner.release();
    }
    return nullptr;
}

// Looked for once, at the first call; null when this copy owns the registry,
// and while the search runs (a call that the search itself leads to).
std::atomic<int> g_owner_state{0};  // 0 not looked for, 1 looking, 2 known
Owner* g_owner = nullptr;

Owner* TheOwner() {
    int state = g_owner_state.load(std::memory_order_acquire);
    if (state == 2) return g_owner;
    if (state == 0 && g_owner_state.compare_exchange_strong(state, 1)) {
        try {
            g_owner = FindEarlierCopy();
        } catch (...) {
            g_owner = nullptr;
        }
        g_owner_state.store(2, std::memory_order_release);
        return g_owner;
    }
    return nullptr;
}

void ReportDuplicate(const char* name) {
    std::fprintf(stderr, "%s: Module has already been loaded\n", name);
    ::syslog(LOG_USER | LOG_WARNING, "%s: Module has already been loaded", name);
}

}  // namespace

namespace NS_ZvSys {

void LinkModuleRegistry() {
    TheOwner();
}

void UnlinkModuleRegistry() {
    if (g_owner_state.load(std::memory_order_acquire) != 2) return;
    delete g_owner;
    g_owner = nullptr;
}

}  // namespace NS_ZvSys

ZV_API uint16_t ZvSysModuleRegister(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    if (Owner* owner = TheOwner()) return owner->reg(name);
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
    if (Owner* owner = TheOwner()) return owner->unreg(atom);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (auto it = r.by_name.begin(); it != r.by_name.end(); ++it) {
        if (it->second == atom) {
            r.by_name.erase(it);
            return;
        }
    }
}
