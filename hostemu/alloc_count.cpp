// The counting allocator: each entry counts and forwards to glibc's allocator under
// its exported internal names.
#include "alloc_count.h"

#include <cerrno>
#include <cstddef>

extern "C" {
// Calling malloc and its kin here instead would make the definitions below call themselves without
// end.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *ptr);
}

namespace {

// Relaxed atomics: a benchmark library may allocate from a thread of its own.
uint64_t g_allocations = 0;
uint64_t g_calls = 0;

// The two additions are separate, so a reader on another thread may see the first counter raised
// and the second not yet.
void count_allocation()
{
    __atomic_add_fetch(&g_allocations, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&g_calls, 1, __ATOMIC_RELAXED);
}

} // namespace

namespace hostemu {

uint64_t allocation_count()
{
    return __atomic_load_n(&g_allocations, __ATOMIC_RELAXED);
}

uint64_t allocator_call_count()
{
    return __atomic_load_n(&g_calls, __ATOMIC_RELAXED);
}

} // namespace hostemu

extern "C" {

void *malloc(size_t size)
{
    count_allocation();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    count_allocation();
    return __libc_calloc(count, size);
}

// Adds one to both counters whatever the arguments or outcome: a null ptr, a shrink and a failed
// resize count alike.
void *realloc(void *ptr, size_t size)
{
    count_allocation();
    return __libc_realloc(ptr, size);
}

void *memalign(size_t alignment, size_t size)
{
    count_allocation();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    count_allocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    // Refused before counting, so neither counter moves. With 8-byte pointers, 24 passes the first
    // test, but 24 & 23 is 16, so it is refused.
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    count_allocation();
    void *p = __libc_memalign(alignment, size);
    // The attempt is already counted, and *out keeps its old content.
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

void free(void *ptr)
{
    // A null ptr counts as a call too.
    __atomic_add_fetch(&g_calls, 1, __ATOMIC_RELAXED);
    __libc_free(ptr);
}

} // extern "C"
