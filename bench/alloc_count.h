// Counts every heap allocation the process makes, whoever asks for it: the program
// provides malloc and its relatives, forwarding to the C library's own.
#ifndef ZORBEL_BENCH_ALLOC_COUNT_H
#define ZORBEL_BENCH_ALLOC_COUNT_H

#include <cstdint>

namespace bench {

// Allocations (malloc, calloc, realloc, the aligned ones, operator new) so far.
uint64_t allocation_count();

} // namespace bench

#endif
