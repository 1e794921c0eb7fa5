// The sentinel record and the check of the host's areas.
#include "sentinel_record.h"

#include <cstring>

namespace hostemu {
namespace {

// Compares byte by byte, so it works on a field of whatever type or alignment; an area of size 0
// passes.
bool all_sentinel(const void *area, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(area);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != RECORD_SENTINEL) {
            return false;
        }
    }
    return true;
}

} // namespace

void fill_sentinel(calibration_record &rec)
{
    // Padding, raw_buffer and raw_num_bytes are overwritten too, so lend_image has to come after
    // this call, or the record holds a pointer made of 0xA5 bytes.
    std::memset(&rec, RECORD_SENTINEL, sizeof rec);
}

std::unique_ptr<calibration_record> sentinel_record()
{
    // The record is over 76 KB, so it lives on the heap, not on the caller's stack.
    auto rec = std::make_unique<calibration_record>();
    fill_sentinel(*rec);
    return rec;
}

void lend_image(calibration_record &rec, std::span<const uint8_t> image)
{
    rec.raw_buffer = image.data();
    rec.raw_num_bytes = static_cast<int32_t>(image.size());
}

std::vector<uint8_t> record_bytes(const calibration_record &rec)
{
    // The copy includes raw_buffer and raw_num_bytes: two records compare equal only if they were
    // lent the same address and count.
    std::vector<uint8_t> out(sizeof rec);
    std::memcpy(out.data(), &rec, sizeof rec);
    return out;
}

const char *touched_host_area(const calibration_record &rec)
{
    struct area {
        const char *name;
        const void *first;
        size_t size;
    };
    // raw_buffer and raw_num_bytes are left out because lend_image changes them. The four PDAF
    // fields are listed because the library only prints them.
    const area AREAS[] = {
        {"host bytes 0..39", rec.host_bytes_0_39, sizeof rec.host_bytes_0_39},
        {"host bytes to 223", rec.host_bytes_to_223, sizeof rec.host_bytes_to_223},
        {"host bytes 248..279", rec.host_bytes_248_279, sizeof rec.host_bytes_248_279},
        {"host bytes 418..419", rec.host_bytes_418_419, sizeof rec.host_bytes_418_419},
        {"host bytes 14588..73919", rec.host_bytes_14588_73919, sizeof rec.host_bytes_14588_73919},
        {"host bytes 75930..76235", rec.host_bytes_75930_76235, sizeof rec.host_bytes_75930_76235},
        {"PDAF OffsetX", &rec.OffsetX, sizeof rec.OffsetX},
        {"PDAF OffsetY", &rec.OffsetY, sizeof rec.OffsetY},
        {"PDAF RatioX", &rec.RatioX, sizeof rec.RatioX},
        {"PDAF RatioY", &rec.RatioY, sizeof rec.RatioY},
    };
    for (const area &a : AREAS) {
        if (!all_sentinel(a.first, a.size)) {
            return a.name;
        }
    }
    // Each table has its own pad between mesh_size and r_gain, so a write over a whole table shows
    // here.
    for (const lsc_table &t : rec.lsc_tables) {
        if (!all_sentinel(t.host_pad_2_3, sizeof t.host_pad_2_3)) {
            return "lens-shading table pad";
        }
    }
    return nullptr;
}

} // namespace hostemu
