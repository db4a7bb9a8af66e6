// Loopback ports that were free when asked for: the system picks one for a
// socket bound to 127.0.0.1 port 0, which is then closed. A server the test
// starts binds it a moment later; 0 when no port could be had.
#pragma once

#include <cstdint>

namespace zvtest {

uint16_t FreeTcpPort();
uint16_t FreeUdpPort();

}  // namespace zvtest
