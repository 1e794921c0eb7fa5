// The lens-shading operation: four identical tables from the four meshes, the matrix
// log, the flag rules, and the operation called on its own by a host.
#include <cstdio>
#include <gtest/gtest.h>

#include "lent_image.h"
#include "run_helpers.h"

using namespace fixture;

namespace {

// The table offsets in the record, and the two pad bytes after each mesh_size.
constexpr size_t TABLE_OFFSETS[] = {428, 3968, 7508, 11048};

// Both the "MESH ... MATRIX" headings and the rows contain the searched text, while the Enter,
// checksum and Exit lines do not. Index 0 is thus the first heading and index 1 the first row of
// the R mesh; an empty result means no matrix was printed.
std::vector<std::string> heading_and_matrix_lines()
{
    std::vector<std::string> out;
    for (const std::string &t : step_texts(LSC_STEP_NAME)) {
        if (t.find("s5k3l8_matrix") != std::string::npos) {
            out.push_back(t);
        }
    }
    return out;
}

} // namespace

TEST(LensShading, ValidBlockFillsAllFourTables)
{
    loaded_library lib;
    const formatted_record r = format_fresh_record(lib, eeprom_image::valid());
    const std::vector<uint8_t> after = r.after();
    const std::vector<uint8_t> &before = r.before;
    const calibration_record *rec = r.rec.get();
    for (size_t t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const lsc_table &table = rec->lsc_tables[t];
        // The mesh has 13 rows of 17 cells, 221 in all.
        EXPECT_EQ(table.mesh_size, 221);
        // The pad bytes after mesh_size stay the host's.
        EXPECT_EQ(span_of(after, TABLE_OFFSETS[t] + 2, TABLE_OFFSETS[t] + 3),
                  span_of(before, 430, 431));
        // The samples are the first two cells, the end of row 0 and the start of row 1 (16 and
        // 17), and the last cell. A wrong stride, a skipped row end or a loop one step short would
        // shift at least one of them.
        for (int c : {0, 1, 16, 17, 220}) {
            SCOPED_TRACE(c);
            // The valid image holds 1000 + c in cell c of the R mesh, and the other meshes start
            // at 2000, 3000 and 4000, so swapped channels show at once. Such small integers are
            // exact as floats, which allows comparing the bits.
            EXPECT_EQ(float_bits(table.r_gain[c]), float_bits(static_cast<float>(1000 + c)));
            EXPECT_EQ(float_bits(table.gr_gain[c]), float_bits(static_cast<float>(2000 + c)));
            EXPECT_EQ(float_bits(table.gb_gain[c]), float_bits(static_cast<float>(3000 + c)));
            EXPECT_EQ(float_bits(table.b_gain[c]), float_bits(static_cast<float>(4000 + c)));
        }
        // This compares all 3536 gain bytes with those of the first table, which covers the cells
        // the samples above leave out.
        EXPECT_EQ(span_of(after, TABLE_OFFSETS[t] + 4, TABLE_OFFSETS[t] + 3539),
                  span_of(after, 432, 3967));
    }
    EXPECT_EQ(float_bits(rec->lsc_tables[0].r_gain[0]), 0x447a0000u); // 1000.0f
    // Word 3 of the query belongs to the lens-shading block.
    EXPECT_EQ(query_items(lib, *r.rec)[3], 1u);
}

TEST(LensShading, LogsThirdTableAsMatrices)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib, *rec, image);
    const std::vector<std::string> lines = step_texts(LSC_STEP_NAME);
    // Enter, 4 checksum lines, 4 headings with 13 rows each, Exit.
    ASSERT_EQ(lines.size(), 1u + 4u + 4u * 14u + 1u);
    EXPECT_EQ(lines[0], sensor_line(LSC_STEP_NAME, "Enter\n"));
    // A heading and its 13 rows take 14 lines, so the headings stand at 5, 19, 33 and 47, in the
    // order R, GR, GB, B.
    EXPECT_EQ(lines[5], sensor_line(LSC_STEP_NAME, "EEPROM: s5k3l8_matrix MESH R MATRIX\n"));
    // There is no space after the eleventh value of a row. That is part of the exact text and
    // appears in the other rows too.
    EXPECT_EQ(lines[6],
              sensor_line("print_matrix",
                          "s5k3l8_matrix:1000.000f, 1001.000f, 1002.000f, 1003.000f, 1004.000f, "
                          "1005.000f, 1006.000f, 1007.000f, 1008.000f, 1009.000f, 1010.000f,"
                          "1011.000f, 1012.000f, 1013.000f, 1014.000f, 1015.000f, 1016.000f,\n"));
    // Row 12 is the last one. It starts at cell 12 x 17 = 204, hence 1204, and ends at cell 220.
    EXPECT_EQ(lines[18],
              sensor_line("print_matrix",
                          "s5k3l8_matrix:1204.000f, 1205.000f, 1206.000f, 1207.000f, 1208.000f, "
                          "1209.000f, 1210.000f, 1211.000f, 1212.000f, 1213.000f, 1214.000f,"
                          "1215.000f, 1216.000f, 1217.000f, 1218.000f, 1219.000f, 1220.000f,\n"));
    EXPECT_EQ(lines[19], sensor_line(LSC_STEP_NAME, "EEPROM: s5k3l8_matrix MESH GR MATRIX\n"));
    EXPECT_EQ(lines[33], sensor_line(LSC_STEP_NAME, "EEPROM: s5k3l8_matrix MESH GB MATRIX\n"));
    EXPECT_EQ(lines[47], sensor_line(LSC_STEP_NAME, "EEPROM: s5k3l8_matrix MESH B MATRIX\n"));
    EXPECT_EQ(lines[48].substr(0, 60),
              sensor_line("print_matrix", "s5k3l8_matrix:4000.000f, 4001.000f").substr(0, 60));
    EXPECT_EQ(lines.back(), sensor_line(LSC_STEP_NAME, "Exit\n"));
}

TEST(LensShading, CellsAreUnsignedAndUnscaled)
{
    loaded_library lib;
    auto rec = sentinel_record();
    eeprom_image img = eeprom_image::valid();
    // A signed reading would turn 0xFFFF into -1 and 0x8000 into -32768. 0x0400 tests the byte
    // order: big-endian it is 1024, swapped it would be 4.
    img.set_be16(LSC_R_OFFSET, 0xFFFF);
    img.set_be16(LSC_R_OFFSET + 2, 0x0400);
    img.set_be16(LSC_R_OFFSET + 4, 0x8000);
    // Cells are two bytes wide, so byte 440 of the B mesh is cell 220, its last.
    img.set_be16(LSC_B_OFFSET + 440, 0x0000);
    // The edits change the sum of the block. Without new checksums the step would reject it and
    // leave the tables untouched.
    img.fix_sums();
    const std::vector<uint8_t> image = img.bytes();
    format_run(lib, *rec, image);
    // The last of the four tables is checked here, so the values must have reached the final copy
    // as well.
    EXPECT_EQ(float_bits(rec->lsc_tables[3].r_gain[0]), 0x477fff00u); // 65535.0f
    EXPECT_EQ(float_bits(rec->lsc_tables[3].r_gain[1]), 0x44800000u); // 1024.0f
    EXPECT_EQ(float_bits(rec->lsc_tables[3].r_gain[2]), 0x47000000u); // 32768.0f
    EXPECT_EQ(float_bits(rec->lsc_tables[3].b_gain[220]), 0u);
    const std::vector<std::string> matrix = heading_and_matrix_lines();
    ASSERT_GE(matrix.size(), 2u);
    // The row is compared up to cell 3, the first one the test did not edit. If "1003.000f" were
    // missing, the whole line would be taken and the comparison would fail.
    EXPECT_EQ(matrix[1].substr(0, matrix[1].find("1003.000f")),
              sensor_line("print_matrix", "s5k3l8_matrix:65535.000f, 1024.000f, 32768.000f, "));
}

TEST(LensShading, EmptyOrCorruptBlockKeepsTheTables)
{
    struct fail_case {
        const char *name;
        byte_change change;
        const char *last_line;
        uint32_t items_word; // after a valid run before
    };
    // The last case alters the low byte of the final B cell, which proves that the sum reaches
    // right up to the byte before the stored checksum. Any flag other than 1 used here counts as
    // empty and is refused before the sum.
    const fail_case CASES[] = {
        {"FlagZero", {LSC_FLAG_OFFSET, 0x00}, "LSC : empty or invalid data\n", 0},
        {"FlagTwo", {LSC_FLAG_OFFSET, 0x02}, "LSC : empty or invalid data\n", 0},
        {"FlagErased", {LSC_FLAG_OFFSET, 0xFF}, "LSC : empty or invalid data\n", 0},
        {"StoredSumOff", {LSC_SUM_OFFSET, BUMP}, "LSC data invalid data\n", 1},
        {"LastCellOff", {LSC_SUM_OFFSET - 1, BUMP}, "LSC data invalid data\n", 1},
    };
    for (const fail_case &c : CASES) {
        SCOPED_TRACE(c.name);
        loaded_library lib;
        auto rec = sentinel_record();
        const std::vector<uint8_t> valid_image = eeprom_image::valid().bytes();
        // The valid run first brings the query word to 1. An empty flag then takes it back to 0,
        // but after a bad checksum it still reads 1, so a 1 does not prove that the latest data
        // was good.
        format_run(lib, *rec, valid_image);
        const formatted_record r = format_fresh_record(lib, eeprom_image::valid_with(c.change));
        // Bytes 428 to 14587 are the four tables in full, 4 x 3540 bytes. The record is a fresh
        // one, so the gains of the valid run cannot hide a partial write.
        EXPECT_EQ(span_of(r.after(), 428, 14587), span_of(r.before, 428, 14587));
        EXPECT_TRUE(heading_and_matrix_lines().empty());
        EXPECT_EQ(step_texts(LSC_STEP_NAME).back(), sensor_line(LSC_STEP_NAME, c.last_line));
        EXPECT_EQ(query_items(lib, *r.rec)[3], c.items_word);
        EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "fail"},
                                                                {STATUS_VALUE_PROPERTY, "16"}}));
    }
}

TEST(LensShading, HostCallOnItsOwnPublishesNothing)
{
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    // The record only borrows the bytes, so the vector has to outlive each call that reads them.
    lend_image(*rec, image);
    start_capture();
    lib.format_lensshading(rec.get());
    const std::vector<std::string> first = captured_texts();
    const std::vector<uint8_t> tables = span_of(record_bytes(*rec), 428, 14587);
    EXPECT_TRUE(captured_properties().empty());
    // Only word 3 is set: a direct call runs this one step and says nothing about the other
    // blocks.
    EXPECT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 0, 0, 1, 0, 0}));

    start_capture();
    lib.format_lensshading(rec.get());
    // A repeated call gives the same log and the same tables, so nothing is added up or skipped
    // because of the first call.
    EXPECT_EQ(captured_texts(), first);
    EXPECT_EQ(span_of(record_bytes(*rec), 428, 14587), tables);

    eeprom_image empty = eeprom_image::valid();
    empty.set(LSC_FLAG_OFFSET, 0);
    const std::vector<uint8_t> empty_image = empty.bytes();
    lend_image(*rec, empty_image);
    // A direct call publishes no status, but an empty block still sets bit 16 in the library's
    // shared mask, where the next format run finds it.
    lib.format_lensshading(rec.get());
    EXPECT_EQ(query_items(lib, *rec)[3], 0u);
    // The bit it set shows in the next format run's status.
    const std::vector<uint8_t> valid_image = eeprom_image::valid().bytes();
    format_run(lib, *rec, valid_image);
    EXPECT_EQ(captured_properties(),
              (std::vector<property>{{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "16"}}));
}

TEST(LensShading, HostCallWithoutRecordOrImageChangesNothing)
{
    loaded_library lib;
    start_capture();
    // The null check comes before the "Enter" line, unlike in the format operation, which logs
    // "Enter" first.
    lib.format_lensshading(nullptr);
    EXPECT_EQ(captured_texts(), (std::vector<std::string>{sensor_line(
                                    LSC_STEP_NAME, "failed NULL pointer detected ctrl\n")}));

    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    struct missing_case {
        const char *name;
        const uint8_t *buffer;
        int32_t count;
        const char *line;
    };
    // "(nil)" is how glibc prints a null pointer. The address of a real buffer is known only at
    // run time, so that case has no fixed text and its line is put together in the loop.
    const missing_case CASES[] = {
        {"NullBuffer", nullptr, 4954, "failed: Buff pointer (nil) buffer size 4954\n"},
        {"ZeroCount", image.data(), 0, nullptr},
    };
    for (const missing_case &c : CASES) {
        SCOPED_TRACE(c.name);
        auto rec = sentinel_record();
        rec->raw_buffer = c.buffer;
        rec->raw_num_bytes = c.count;
        const std::vector<uint8_t> before = record_bytes(*rec);
        start_capture();
        lib.format_lensshading(rec.get());
        char pointer[64];
        std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void *>(c.buffer));
        const std::string expected =
            c.line != nullptr ? std::string(c.line)
                              : "failed: Buff pointer " + std::string(pointer) + " buffer size 0\n";
        EXPECT_EQ(captured_texts(),
                  (std::vector<std::string>{sensor_line(LSC_STEP_NAME, expected)}));
        EXPECT_TRUE(changed_ranges(before, record_bytes(*rec)).empty());
        EXPECT_TRUE(captured_properties().empty());
        EXPECT_EQ(query_items(lib, *rec), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
    }
}

TEST(LensShading, HostCallWithShortImageReadsNothingPastIt)
{
    loaded_library lib;
    auto rec = sentinel_record();
    // 1808 bytes end with the last mesh cell, at index 1807, and leave out the stored checksum at
    // index 1808. The image lies right before a guard page, so reading even one byte too many
    // would crash the test.
    lent_image buffer(eeprom_image::valid().bytes(1808), lending::before_guard_page);
    rec->raw_buffer = buffer.data();
    rec->raw_num_bytes = 1808;
    const std::vector<uint8_t> before = record_bytes(*rec);
    start_capture();
    lib.format_lensshading(rec.get());
    // The flag byte is present and valid, yet the block is treated as empty because it does not
    // fit in the image. There are no checksum lines, so the length is checked before any summing.
    EXPECT_EQ(captured_texts(), (std::vector<std::string>{
                                    sensor_line(LSC_STEP_NAME, "Enter\n"),
                                    sensor_line(LSC_STEP_NAME, "LSC : empty or invalid data\n"),
                                }));
    EXPECT_TRUE(changed_ranges(before, record_bytes(*rec)).empty());

    // One more byte brings in the stored checksum and the block is accepted. The limit is
    // therefore exactly 1809 bytes, and the full image length is not required.
    lent_image whole(eeprom_image::valid().bytes(1809), lending::before_guard_page);
    rec->raw_buffer = whole.data();
    rec->raw_num_bytes = 1809;
    lib.format_lensshading(rec.get());
    EXPECT_EQ(query_items(lib, *rec)[3], 1u);
}
