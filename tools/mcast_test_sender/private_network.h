// A loopback network of the test's own for multicast tests: nothing a test
// sends to a group can reach another machine or another test.
//
// EnterPrivateMulticastNetwork moves the calling process (it must not have
// started a thread yet) into a new network namespace, as root or through a
// user namespace of its own, brings its loopback interface up and routes
// the multicast range 224.0.0.0/4 through it. Where that is not allowed,
// GroupRoutedThroughLoopback tells whether the machine itself routes a
// group through loopback (then a test may run there).
#pragma once

#include <string>

namespace zvmcast {

// Empty when done, else why not.
std::string EnterPrivateMulticastNetwork();
bool GroupRoutedThroughLoopback(const std::string& group);

}  // namespace zvmcast
