// An outside library for define statements: its init, function and deinit
// entries record their calls in the test program's state and answer as the
// test tells them.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "test_ext.h"
#include "zvsysext/vm.h"

namespace {

// Resolved by name on each call; when the process exports no such symbol, the calls are recorded
// in a static of this library, so callers never get null.
ZvVMTestExtState* State() {
    static ZvVMTestExtState local{};
    auto* shared = static_cast<ZvVMTestExtState*>(dlsym(RTLD_DEFAULT, "ZvVMTestExtState_"));
    return shared ? shared : &local;
}

// Parses the decimal digits right after the first occurrence of key; a missing key gives 0. From
// "deinit=5 initfail=3" the key "initfail=" gives 3.
uint32_t Number(const char* argument, const char* key) {
    const char* at = std::strstr(argument, key);
    return at ? static_cast<uint32_t>(std::strtoul(at + std::strlen(key), nullptr, 10)) : 0;
}

template <class F>
F Export(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t TestInit(ZvVMProgram*,
                                                                    const char* argument) {
    ZvVMTestExtState* s = State();
    ++s->init_calls;
    // At most 63 bytes are copied and the 64th is left alone, so a longer argument stays
    // terminated only while that byte is zero.
    std::strncpy(s->last_argument, argument, sizeof s->last_argument - 1);
    if (s->deinit_queued < 8) s->deinit_results[s->deinit_queued++] = Number(argument, "deinit=");
    return Number(argument, "initfail=");
}

extern "C" __attribute__((visibility("default"))) uint32_t TestDeinit(ZvVMProgram*) {
    ZvVMTestExtState* s = State();
    ++s->deinit_calls;
    // Results are taken in the order the inits queued them, not by binding; once the queue is used
    // up the answer is 0.
    return s->deinit_taken < s->deinit_queued ? s->deinit_results[s->deinit_taken++] : 0;
}

extern "C" __attribute__((visibility("default"))) uint32_t TestFunc(
    ZvVMProgram* program, NS_ZvVM::ZvVMEnvironment*) {
    ZvVMTestExtState* s = State();
    ++s->func_calls;
    using Pop = uint32_t (*)(ZvVMProgram*, ZvVMVariant**);
    using Push = uint32_t (*)(ZvVMProgram*, int32_t, const void*);
    using Release = uint32_t (*)(ZvVMVariant*);
    const auto pop = Export<Pop>("ZvVMPopVariable");
    const auto push = Export<Push>("ZvVMPushVariable");
    const auto release = Export<Release>("ZvVMVariantFree");
    if (pop == nullptr || push == nullptr || release == nullptr) return s->func_result;
    int64_t sum = 0;
    for (int i = 0; s->pops < 0 || i < s->pops; ++i) {
        ZvVMVariant* v = nullptr;
        s->last_pop_code = pop(program, &v);
        if (s->last_pop_code != 0) break;
        // UINT64 is summed through the shared i64 bits; values of other kinds are popped and
        // released but add nothing.
        if (v->kind == ZV_VM_INT32) sum += v->i32;
        else if (v->kind == ZV_VM_UINT32) sum += v->u32;
        else if (v->kind == ZV_VM_INT64 || v->kind == ZV_VM_UINT64) sum += v->i64;
        release(v);
    }
    // Pushed even after a refused pop, so with nothing popped the result is 0.
    push(program, ZV_VM_INT64, &sum);
    return s->func_result;
}
