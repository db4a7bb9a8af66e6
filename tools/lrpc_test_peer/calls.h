// The call side of the test peer (calls.cpp).
#pragma once

#include <atomic>
#include <string>

namespace NS_ZvLRPC {
class CClientArea;
class CServerArea;
}  // namespace NS_ZvLRPC

// Registers the test handlers and processes calls on `threads` threads
// until `stop` is set.
int ServeCalls(NS_ZvLRPC::CServerArea* area, int threads, std::atomic<bool>& stop);
// Runs one call command; false when the command is not one of them.
bool RunCallCommand(NS_ZvLRPC::CClientArea* area, const std::string& command, int* status);
