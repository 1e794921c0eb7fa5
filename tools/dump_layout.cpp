// The block table of the dump and the checksum arithmetic.
#include "dump_layout.h"

#include <stdexcept>

namespace dump {

const std::vector<block_layout> &blocks()
{
    // In the order the library steps through them.
    static const std::vector<block_layout> TABLE = {
        {"module_info", "module info", MODULE_FLAG_OFFSET, MODULE_FLAG_OFFSET, MODULE_SUM_OFFSET,
         0x01, "empty module info!", "MODULE_INFO data invalid data",
         {{"module info", MODULE_ID_OFFSET, DAY_OFFSET, MODULE_SUM_OFFSET, std::nullopt}}},
        {"white_balance", "white balance", WB_FLAG_OFFSET, WB_FLAG_OFFSET, WB_SUM_OFFSET, 0x02,
         "AWB : empty or invalid data", "AWB data invalid data",
         {{"white balance", WB_R_GR_OFFSET, WB_SUM_OFFSET - 1, WB_SUM_OFFSET, std::nullopt}}},
        {"lens_shading", "lens shading", LSC_FLAG_OFFSET, LSC_FLAG_OFFSET, LSC_SUM_OFFSET, 0x10,
         "LSC : empty or invalid data", "LSC data invalid data",
         {{"lens shading", LSC_MESH_OFFSETS[0], LSC_SUM_OFFSET - 1, LSC_SUM_OFFSET,
           std::nullopt}}},
        {"auto_focus", "auto focus", AF_FLAG_OFFSET, AF_FLAG_OFFSET, AF_SUM_OFFSET, 0x04,
         "AF : empty or invalid data", "AF data invalid data",
         {{"auto focus", AF_FLAG_OFFSET + 1, AF_SUM_OFFSET - 1, AF_SUM_OFFSET, std::nullopt}}},
        // The gain sum starts at the flag byte; the PDCCC sum runs on over the gain
        // sum's enable byte and the gain sum itself.
        {"pdaf", "PDAF", PDAF_FLAG_OFFSET, PDAF_FLAG_OFFSET, PDCCC_SUM_OFFSET, 0x08,
         "pdaf : empty", "pdaf data invalid data",
         {{"gain maps", PDAF_FLAG_OFFSET, PDCCC_Q_FORMAT_OFFSET - 1, PDAF_GAIN_SUM_OFFSET,
           PDAF_GAIN_SUM_ENABLE_OFFSET},
          {"PDCCC", PDCCC_Q_FORMAT_OFFSET, PDAF_GAIN_SUM_OFFSET, PDCCC_SUM_OFFSET,
           PDCCC_SUM_ENABLE_OFFSET}}},
        // The dual-camera sum includes its flag byte.
        {"dual_camera", "dual camera", DUALCAM_FLAG_OFFSET, DUALCAM_FLAG_OFFSET,
         DUALCAM_SUM_OFFSET, 0x20, "arcsoft : empty", "arcsoft data invalid data",
         {{"dual camera", DUALCAM_FLAG_OFFSET, DUALCAM_SUM_OFFSET - 1, DUALCAM_SUM_OFFSET,
           std::nullopt}}},
    };
    return TABLE;
}

const block_layout &block(const std::string &key)
{
    for (const block_layout &b : blocks()) {
        if (key == b.key) {
            return b;
        }
    }
    throw std::logic_error("no block " + key);
}

uint8_t computed_sum(std::span<const uint8_t> bytes, const checksum_span &span)
{
    uint32_t sum = 0;
    for (size_t i = span.first; i <= span.last; ++i) {
        sum += bytes[i];
    }
    return static_cast<uint8_t>(sum % 256u);
}

} // namespace dump
