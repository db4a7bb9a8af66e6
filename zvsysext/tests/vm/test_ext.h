// The state shared between the tests and the external-function test library
// (libZvVMTestExt64.so). The test program defines and exports
// ZvVMTestExtState; the library finds it by name in the process, so what the
// library records survives its unloading.
#pragma once

#include <cstdint>

struct ZvVMTestExtState {
    int init_calls;
    int func_calls;
    int deinit_calls;
    char last_argument[64];
    // Each init queues the result its binding's deinit gives ("deinit=N" in
    // the argument); "initfail=N" makes init itself return N.
    uint32_t deinit_results[8];
    int deinit_queued;
    int deinit_taken;
    // The function pops this many values (-1: until refused), records the
    // last pop's code, pushes the INT64 sum of the integers it popped, and
    // returns func_result.
    int pops;
    uint32_t last_pop_code;
    uint32_t func_result;
};

extern "C" ZvVMTestExtState ZvVMTestExtState_;
