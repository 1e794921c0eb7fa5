// The table a namespace's host-calls library forwards through.
#include "camera_calls.h"

#include <cerrno>

namespace hostemu {
namespace {

int error_of_this_thread()
{
    return errno;
}

} // namespace

const zorbel_host_calls &camera_calls()
{
    static const zorbel_host_calls calls = {
        .open = camera_open,
        .write = camera_write,
        .close = camera_close,
        .fstat = camera_fstat,
        .ftruncate = camera_ftruncate,
        .fchmod = camera_fchmod,
        .error = error_of_this_thread,
    };
    return calls;
}

} // namespace hostemu
