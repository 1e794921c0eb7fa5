// The counting allocator: a program that links it counts every call of its process's
// allocator (malloc, calloc, realloc, the aligned ones, free; operator new and delete
// reach them too), whoever makes it, the loaded library included. Each call is handed
// on to the C library's own allocator. Not for sanitized builds, whose allocator is
// the sanitizer's.
#ifndef ZORBEL_HOSTEMU_ALLOC_COUNT_H
#define ZORBEL_HOSTEMU_ALLOC_COUNT_H

#include <cstdint>

namespace hostemu {

// Allocations (every call but free) and all calls (free included) so far.
uint64_t allocation_count();
uint64_t allocator_call_count();

} // namespace hostemu

#endif
