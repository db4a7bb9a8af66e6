// The cryptographic provider started once for a test program.
#pragma once

#include <gtest/gtest.h>

#include "cryptoprov/crypto_prov.h"

namespace handshake_test {

class ProviderEnv : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(CryptoProvInit(), 0u); }
    void TearDown() override { CryptoProvCleanup(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ProviderEnv);

}  // namespace handshake_test
