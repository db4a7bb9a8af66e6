// The stream's clock: 32-bit millisecond ticks that wrap, compared by
// unsigned difference. Tests replace the source to move time.
#pragma once

#include <cstdint>

namespace nm_ZvReplClient {

using TickSource = uint32_t (*)();

uint32_t Tick();
// Installs a source (null: the system tick count); returns the previous one.
TickSource SetTickSource(TickSource source);

}  // namespace nm_ZvReplClient
