// External functions: libraries named by define statements, bound only when
// the process ini allows them ([zvvm] define_libraries, and for blocks
// define_from_blocks=1 as well), since a filter text or a block may come
// from another process.
#include <cstring>
#include <string>
#include <string_view>

#include "program.h"
#include "zvsys/dl.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_ZvVM {

namespace {

constexpr const char* kCategory = "zvvm";

// Letters, digits, underscore and hyphen only: a name with a slash or a dot is refused, so a
// define can name a library but not a path.
bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool Listed(std::string_view name) {
    char list[4096];
    ZvIniCustGetStr(ZV_INI_PROCESS, list, sizeof list, "zvvm", "define_libraries", "");
    std::string_view rest(list);
    while (!rest.empty()) {
        // Commas, blanks and tabs all separate, in runs too: "a, b" gives "a" and "b". Names must
        // match whole and in the same case. An empty or unset list allows nothing.
        const size_t skip = rest.find_first_not_of(", \t");
        if (skip == std::string_view::npos) break;
        rest.remove_prefix(skip);
        const size_t end = rest.find_first_of(", \t");
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return false;
}

bool Allowed(const char* library, DefineSource source) {
    if (!IsPlainName(library) || !Listed(library)) return false;
    // A define from a text needs only the listing; other sources also need define_from_blocks to
    // be exactly 1.
    return source == DefineSource::kText ||
           ZvIniCustGetInt(ZV_INI_PROCESS, "zvvm", "define_from_blocks", 0) == 1;
}

// dlsym's generic entry as the entry's own type.
template <class F>
F Entry(ZvDLModule module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(ZvDLLGetProcAddress(module, name)));
}

}  // namespace

ZvErrCode BindExternal(ZvVMProgram* program, const char* function, const char* library,
                       const char* function_entry, const char* init_entry,
                       const char* deinit_entry, const char* argument, DefineSource source) {
    if (!Allowed(library, source)) {
        ZV_TRACE(ZvLogWarningEx, kCategory, "Library '%s' is not allowed for define", library);
        return zverr::VM_DLL_NOT_FOUND;
    }
    ZvDLModule module = ZvDLLoadLibrary(library, 0);
    if (module == nullptr) return zverr::VM_DLL_NOT_FOUND;
    // All three entries must be found before init runs, so a library lacking one is unloaded
    // without any of these functions having been called.
    const auto init = Entry<ZvVMExtInitFunc>(module, init_entry);
    const auto deinit = Entry<ZvVMExtDeinitFunc>(module, deinit_entry);
    const auto entry = Entry<ZvVMExtFunc>(module, function_entry);
    if (init == nullptr || deinit == nullptr || entry == nullptr) {
        ZvDLLFreeLibrary(module);
        return zverr::VM_FUNCTION_NOT_FOUND;
    }
    const uint32_t result = init(program, argument);
    if (result != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, result, kCategory, "Error while executing init dll function");
        ZvDLLFreeLibrary(module);
        return zverr::VM_FUNCTION_EXEC_ERROR;
    }
    // A function name can be bound once per program; a second define of it keeps the first entry.
    if (!program->externals.emplace(function, entry).second) {
        ZvDLLFreeLibrary(module);
        return zverr::VM_DUPLICATED_EXT_FUNC;
    }
    // One record per define: a library named in two defines is loaded twice, and also
    // deinitialised and freed twice.
    program->libraries.push_back({module, deinit});
    return 0;
}

// Goes on after a failure so that every library is released, and returns the first failure: codes
// 5 and then 7 give 5. The externals map still holds entries into the unloaded libraries, so the
// program must not run afterwards.
ZvErrCode UnbindExternals(ZvVMProgram* program) {
    ZvErrCode result = 0;
    for (const BoundLibrary& bound : program->libraries) {
        // Deinit lies inside the module, so it must run before the module is freed.
        const uint32_t code = bound.deinit(program);
        if (code != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, code, kCategory,
                     "Error while executing deinit dll function");
            if (result == 0) result = code;
        }
        const ZvErrCode freed = ZvDLLFreeLibrary(bound.module);
        if (freed != 0) {
            char text[128];
            ZV_TRACE(ZvLogErrorWithCodeEx, freed, kCategory, "FreeLibrary() failed; %s",
                     ZvDLLGetLastError(text, sizeof text));
            if (result == 0) result = zverr::COMMON_SYSCALL_FAILED;
        }
    }
    // With the list empty, a second call does nothing and returns 0.
    program->libraries.clear();
    return result;
}

}  // namespace NS_ZvVM
