// A stream's stored state from arbitrary bytes: Load must refuse what is
// damaged, leave the state as it was, and never read outside the input.
// What loads writes back into bytes that load again into the same state.
#include <cstdint>
#include <vector>

#include "state/binary_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nm_ZvReplClient::CBinaryState state;
    if (state.Load(data, size) != 0) {
        if (state.HoldsScheme()) __builtin_trap();  // a refused load changed the state
        return 0;
    }
    if (!state.HoldsScheme()) return 0;
    CZvComposeBuffer out;
    if (state.Serialise(&out) != 0) __builtin_trap();
    nm_ZvReplClient::CBinaryState again;
    if (again.Load(out.data, out.length) != 0) __builtin_trap();
    if (again.Revisions() != state.Revisions() || again.Flags() != state.Flags()) __builtin_trap();
    return 0;
}
