// The block table of the dump and the checksum arithmetic.
#include "dump_layout.h"

#include <stdexcept>

namespace dump {

// Holds one table of the dump's six blocks, a lookup by key, and the byte sum that the table's
// checksum entries describe. A caller takes a block from blocks() or block(), hands one of its
// checksums to computed_sum with the dump's bytes, and compares the result with the byte at
// sum_offset. Both ends of an extent or a checksum range are included. The entries do not run by
// offset: auto focus, at byte 12, stands after lens shading, at byte 39, so code walking the table
// must not assume rising positions.
const std::vector<block_layout> &blocks()
{
    // In the order the library steps through them.
    static const std::vector<block_layout> TABLE = {
        {
            .key = "module_info",
            .title = "module info",
            .flag_offset = MODULE_FLAG_OFFSET,
            .first = MODULE_FLAG_OFFSET,
            .last = MODULE_SUM_OFFSET,
            .error_bit = 0x01,
            .empty_line = "empty module info!",
            .corrupt_line = "MODULE_INFO data invalid data",
            .checksums =
                {
                    {.name = "module info",
                     .first = MODULE_ID_OFFSET,
                     .last = DAY_OFFSET,
                     .sum_offset = MODULE_SUM_OFFSET,
                     .enable_offset = std::nullopt},
                },
        },
        {
            .key = "white_balance",
            .title = "white balance",
            .flag_offset = WB_FLAG_OFFSET,
            .first = WB_FLAG_OFFSET,
            .last = WB_SUM_OFFSET,
            .error_bit = 0x02,
            .empty_line = "AWB : empty or invalid data",
            .corrupt_line = "AWB data invalid data",
            .checksums =
                {
                    {.name = "white balance",
                     .first = WB_R_GR_OFFSET,
                     .last = WB_SUM_OFFSET - 1,
                     .sum_offset = WB_SUM_OFFSET,
                     .enable_offset = std::nullopt},
                },
        },
        {
            .key = "lens_shading",
            .title = "lens shading",
            .flag_offset = LSC_FLAG_OFFSET,
            .first = LSC_FLAG_OFFSET,
            .last = LSC_SUM_OFFSET,
            .error_bit = 0x10,
            .empty_line = "LSC : empty or invalid data",
            .corrupt_line = "LSC data invalid data",
            .checksums =
                {
                    {.name = "lens shading",
                     .first = LSC_MESH_OFFSETS[0],
                     .last = LSC_SUM_OFFSET - 1,
                     .sum_offset = LSC_SUM_OFFSET,
                     .enable_offset = std::nullopt},
                },
        },
        // Bytes 13, 18 and 19 carry nothing decoded but are summed.
        {
            .key = "auto_focus",
            .title = "auto focus",
            .flag_offset = AF_FLAG_OFFSET,
            .first = AF_FLAG_OFFSET,
            .last = AF_SUM_OFFSET,
            .error_bit = 0x04,
            .empty_line = "AF : empty or invalid data",
            .corrupt_line = "AF data invalid data",
            .checksums =
                {
                    {.name = "auto focus",
                     .first = AF_FLAG_OFFSET + 1,
                     .last = AF_SUM_OFFSET - 1,
                     .sum_offset = AF_SUM_OFFSET,
                     .enable_offset = std::nullopt},
                },
        },
        // The gain sum starts at the flag byte; the PDCCC sum runs on over the gain sum's
        // enable byte and the gain sum itself.
        {
            .key = "pdaf",
            .title = "PDAF",
            .flag_offset = PDAF_FLAG_OFFSET,
            .first = PDAF_FLAG_OFFSET,
            .last = PDCCC_SUM_OFFSET,
            .error_bit = 0x08,
            .empty_line = "pdaf : empty",
            .corrupt_line = "pdaf data invalid data",
            .checksums =
                {
                    {.name = "gain maps",
                     .first = PDAF_FLAG_OFFSET,
                     .last = PDCCC_Q_FORMAT_OFFSET - 1,
                     .sum_offset = PDAF_GAIN_SUM_OFFSET,
                     .enable_offset = PDAF_GAIN_SUM_ENABLE_OFFSET},
                    {.name = "PDCCC",
                     .first = PDCCC_Q_FORMAT_OFFSET,
                     .last = PDAF_GAIN_SUM_OFFSET,
                     .sum_offset = PDCCC_SUM_OFFSET,
                     .enable_offset = PDCCC_SUM_ENABLE_OFFSET},
                },
        },
        // The dual-camera sum includes its flag byte.
        {
            .key = "dual_camera",
            .title = "dual camera",
            .flag_offset = DUALCAM_FLAG_OFFSET,
            .first = DUALCAM_FLAG_OFFSET,
            .last = DUALCAM_SUM_OFFSET,
            .error_bit = 0x20,
            .empty_line = "arcsoft : empty",
            .corrupt_line = "arcsoft data invalid data",
            .checksums =
                {
                    {.name = "dual camera",
                     .first = DUALCAM_FLAG_OFFSET,
                     .last = DUALCAM_SUM_OFFSET - 1,
                     .sum_offset = DUALCAM_SUM_OFFSET,
                     .enable_offset = std::nullopt},
                },
        },
    };
    // The table is a function-local static, built on the first call and const from then on, so
    // references to its blocks stay valid between calls.
    return TABLE;
}

// Scans the table and compares key text, not pointers, since one side is a std::string. The key
// must be one of the table's own, such as "pdaf"; any other ends in std::logic_error, not in the
// input error used for bad descriptions.
const block_layout &block(const std::string &key)
{
    for (const block_layout &b : blocks()) {
        if (key == b.key) {
            return b;
        }
    }
    throw std::logic_error("no block " + key);
}

// Uses only first and last of the span. Whether an enable byte switches the checksum on, and what
// the stored sum is, remain for the caller to read. The index is not checked, so bytes must reach
// beyond span.last.
uint8_t computed_sum(std::span<const uint8_t> bytes, const checksum_span &span)
{
    // 32 bits cannot overflow here: the longest range in the table, dual camera, has 2049 bytes,
    // at most 2049 * 255 = 522495.
    uint32_t sum = 0;
    // The comparison is <= because last is itself summed; module info adds bytes 1 to 7, seven in
    // all.
    for (size_t i = span.first; i <= span.last; ++i) {
        sum += bytes[i];
    }
    // Keeps the low 8 bits: bytes 200 and 100 add up to 300, which gives 44.
    return static_cast<uint8_t>(sum % 256u);
}

} // namespace dump
