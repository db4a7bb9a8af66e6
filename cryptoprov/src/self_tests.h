// Known-answer tests of every algorithm of the table and of the random
// generator's building blocks. The provider does not come up unless they
// all pass.
#pragma once

#include <cstdint>

namespace NS_CryptoProv {

// Runs the self-test of the table entry with this id; false on the first
// mismatch.
bool RunSelfTest(int32_t algorithm);

// SHA-1 and the DES tables through the generator's two-key triple DES.
bool GeneratorSelfTest();

#ifdef ZV_CRYPTO_TEST_HOOKS
// Test builds only: flips one expected value of the named test (an
// algorithm id, or 0 for the generator's) so that it fails; -1 restores.
void BreakSelfTestForTesting(int32_t which);
#endif

}  // namespace NS_CryptoProv
