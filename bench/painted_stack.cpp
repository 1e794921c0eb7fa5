// Painting a thread's stack around a run of calls.
#include "painted_stack.h"

#include <cstdint>
#include <cstring>

#include <pthread.h>

namespace bench {
namespace {

constexpr size_t PAINTED_STACK_SIZE = 256 * 1024;
constexpr uint8_t PAINT = 0x5A;

// Static and shared by every measurement, so only one may run at a time.
alignas(4096) uint8_t g_stack[PAINTED_STACK_SIZE];

struct painted_run {
    void (*calls)(void *);
    void *context;
    uintptr_t caller_sp;
};

void *run_on_painted_stack(void *arg)
{
    auto *run = static_cast<painted_run *>(arg);
    // Depth is measured from this frame, which leaves the thread's own start-up out of the result.
    run->caller_sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    run->calls(run->context);
    return nullptr;
}

} // namespace

size_t painted_stack_bytes(void (*calls)(void *), void *context)
{
    calls(context);
    std::memset(g_stack, PAINT, sizeof g_stack);
    painted_run run = {calls, context, 0};
    pthread_attr_t attr;
    pthread_t thread{};
    if (pthread_attr_init(&attr) != 0 ||
        pthread_attr_setstack(&attr, g_stack, sizeof g_stack) != 0 ||
        pthread_create(&thread, &attr, run_on_painted_stack, &run) != 0 ||
        pthread_join(thread, nullptr) != 0) {
        return 0;
    }
    size_t lowest = 0;
    // The stack grows down, so untouched paint lies at the low end. If 250000 bytes are still
    // painted and caller_sp lies at offset 261000, the result is 11000.
    while (lowest < sizeof g_stack && g_stack[lowest] == PAINT) {
        ++lowest;
    }
    return run.caller_sp - reinterpret_cast<uintptr_t>(g_stack + lowest);
}

} // namespace bench
