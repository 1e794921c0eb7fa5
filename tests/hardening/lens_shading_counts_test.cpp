// The exported lens-shading operation called by the host on its own, with every count
// from 1 to the whole decoded part: it reads nothing past the count, and its block
// counts as empty exactly while the count does not reach past the block's checksum.
#include <gtest/gtest.h>

#include "lent_image.h"
#include "run_helpers.h"

using namespace fixture;

TEST(LensShadingCounts, EveryCountReadsNothingPastItsEnd)
{
    const eeprom_image img = eeprom_image::valid();
    const std::vector<std::string> cut = {
        sensor_line(LSC_STEP_NAME, "Enter\n"),
        sensor_line(LSC_STEP_NAME, "LSC : empty or invalid data\n"),
    };
    loaded_library lib;
    auto rec = sentinel_record();
    for (int32_t count = 1; count <= 4856; ++count) {
        SCOPED_TRACE(count);
        const lent_image buffer(img.bytes(static_cast<size_t>(count)), lending::before_guard_page);
        rec->raw_buffer = buffer.data();
        rec->raw_num_bytes = count;
        const std::vector<uint8_t> before = record_bytes(*rec);
        start_capture();
        lib.format_lensshading(rec.get());
        const std::vector<std::string> lines = captured_texts();
        // The block's last byte, its checksum, is image byte 1808.
        const bool whole = count >= 1809;
        if (!whole) {
            ASSERT_EQ(lines, cut);
            ASSERT_TRUE(changed_ranges(before, record_bytes(*rec)).empty());
        } else {
            ASSERT_EQ(lines.size(), 2u + 4u + 4u + 52u);
            ASSERT_EQ(lines.back(), sensor_line(LSC_STEP_NAME, "Exit\n"));
        }
        ASSERT_TRUE(captured_properties().empty());
        ASSERT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 0, 0, whole ? 1u : 0u, 0, 0}));
    }
}
