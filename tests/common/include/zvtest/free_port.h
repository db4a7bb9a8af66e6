// Loopback ports that were free when asked for; a server the test starts
// binds it a moment later; 0 when no port could be had. A TCP port is drawn
// below the kernel's ephemeral range (where no outgoing connection takes
// it meanwhile) and checked free; a UDP port is the system's pick for port 0.
#pragma once

#include <cstdint>

namespace zvtest {

uint16_t FreeTcpPort();
uint16_t FreeUdpPort();

}  // namespace zvtest
