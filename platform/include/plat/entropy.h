// Sources for an entropy pool: the kernel's random generator, and counters
// that change from call to call (resource usage of the process and thread).
// Nothing here throws; a failed source reports false or zero bytes.
#pragma once

#include <cstddef>

namespace plat {

// Fills `size` bytes from the kernel's generator (getrandom, waiting for it
// to be seeded at boot). False when the kernel refuses; `out` may then hold
// part of the bytes.
bool KernelRandom(void* out, size_t size);

// Writes the process's and then the calling thread's resource-usage records
// (CPU times, faults, context switches) as raw bytes into `out`; returns the
// bytes written, at most `capacity`, 0 when neither could be read.
size_t ResourceUsageSample(void* out, size_t capacity);

}  // namespace plat
