// The one piece of mutable state in the library: zero when the library is loaded,
// never reset, so it accumulates over every formatting run.
#include "otp_status.h"

namespace otp {
namespace {

calibration_status g_status = {0, 0, 0, 0};

void set_flag(validity_flag flag, uint8_t value)
{
    switch (flag) {
    case validity_flag::is_wbc:
        g_status.is_wbc = value;
        break;
    case validity_flag::is_afc:
        g_status.is_afc = value;
        break;
    case validity_flag::is_lsc:
        g_status.is_lsc = value;
        break;
    case validity_flag::none:
        break;
    }
}

} // namespace

void mark_block_empty(uint32_t error_bit, validity_flag flag)
{
    g_status.otp_error_mask |= error_bit;
    set_flag(flag, 0);
}

void mark_block_corrupt(uint32_t error_bit)
{
    g_status.otp_error_mask |= error_bit;
}

void mark_block_valid(validity_flag flag)
{
    set_flag(flag, 1);
}

calibration_status current_calibration_status()
{
    return g_status;
}

} // namespace otp
