// The stack that format calls take, painted: a thread runs them on a stack of our own,
// filled with a pattern beforehand; the lowest byte that no longer holds the pattern
// shows how deep they went below the caller's frame, C library and log calls included.
#ifndef ZORBEL_BENCH_PAINTED_STACK_H
#define ZORBEL_BENCH_PAINTED_STACK_H

#include <cstddef>

namespace bench {

// Runs calls(context) once beforehand (so that the loader's first-call work is not
// counted), then on a painted stack; returns the bytes used below the caller, or 0
// when the thread could not run.
size_t painted_stack_bytes(void (*calls)(void *), void *context);

} // namespace bench

#endif
