// The process ini and log of the test program, set up once.
#include "dbutil_fixture.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new dbutiltest::ProcessEnvironment);

}  // namespace
