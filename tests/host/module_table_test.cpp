// The module table as the host reads it: its bytes at the interface offsets, the
// addresses in its slots, and that it never changes.
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace fixture;

namespace {

// Copies the table's bytes as they lie in memory, padding included, so that two snapshots can be
// compared byte for byte.
std::vector<uint8_t> table_bytes(const module_table *t)
{
    std::vector<uint8_t> out(sizeof *t);
    std::memcpy(out.data(), t, sizeof *t);
    return out;
}

// Reads a word in the machine's own byte order. The copy works at any alignment, but the caller
// must keep offset + 4 within the vector.
uint32_t word_at(const std::vector<uint8_t> &bytes, size_t offset)
{
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + offset, sizeof w);
    return w;
}

// Names the symbol at an address through dladdr. The result is empty for a null address, one in no
// loaded object, or one without a matching symbol; in those cases *file is left as it was.
std::string symbol_of(const void *address, std::string *file = nullptr)
{
    Dl_info info{};
    // dladdr can succeed on finding the file alone, with dli_sname null, so the name needs a check
    // of its own.
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_sname == nullptr) {
        return "";
    }
    if (file != nullptr) {
        *file = info.dli_fname;
    }
    return info.dli_sname;
}

// Turns a function pointer into a data pointer by copying its bytes, which avoids a cast that C++
// supports only conditionally. F must be a plain function pointer, as large as a void *.
template <typename F> const void *address_of(F fn)
{
    const void *p = nullptr;
    std::memcpy(&p, &fn, sizeof p);
    return p;
}

// The 32-bit layout puts eeprom_access_info at 32 and the 64-bit one at 64; every
// access offset below is from its start.
constexpr size_t ACCESS = sizeof(void *) == 4 ? 32 : 64;

} // namespace

TEST(ModuleTable, BytesAtTheInterfaceOffsets)
{
    loaded_library lib;
    const std::vector<uint8_t> bytes = table_bytes(lib.open_lib());
    // The last word, memory_map_count, ends the table: 32 + 15820 + 4 = 15856, or 64 + 15820 + 4 =
    // 15888. A wrong size must stop the test here, because the copies below write at these
    // offsets.
    ASSERT_EQ(bytes.size(), sizeof(void *) == 4 ? 15856u : 15888u);
    // Every byte is zero but for the five slots and these words.
    const std::vector<std::pair<size_t, uint32_t>> WORDS = {
        {ACCESS + 0, 2},      {ACCESS + 4, 1},   {ACCESS + 8, 0},      {ACCESS + 12, 1},
        {ACCESS + 192, 1}, // power_up_count
        {ACCESS + 196, 2},    {ACCESS + 200, 1}, {ACCESS + 204, 0},    {ACCESS + 208, 1},
        {ACCESS + 388, 1},    // power_down_count
        {ACCESS + 392, 1},    // i2c_frequency_mode
        {ACCESS + 396, 0xA0}, // slave_address
        {ACCESS + 400, 0},    {ACCESS + 404, 2}, {ACCESS + 408, 4954}, {ACCESS + 412, 1},
        {ACCESS + 416, 2},    {ACCESS + 420, 1}, {ACCESS + 2320, 1}, // setting_count
        {ACCESS + 15820, 1},                                         // memory_map_count
    };
    std::vector<uint8_t> expected(bytes.size(), 0);
    // The addresses depend on where the libraries were loaded, so they are taken from the table
    // itself and prove nothing here; SlotsHoldTheOperationsAndHostUtilities checks them. The three
    // slots after them stay zero in the expected bytes and are compared.
    std::memcpy(expected.data(), bytes.data(), 5 * sizeof(void *)); // the five addresses
    for (const auto &[offset, value] : WORDS) {
        std::memcpy(expected.data() + offset, &value, sizeof value);
    }
    EXPECT_EQ(changed_ranges(expected, bytes), byte_ranges{});
    // Absolute offsets, written out without ACCESS: 224 is 32 + 192 (power_up_count) and 15852 is
    // 32 + 15820. They hold only where pointers take four bytes.
    if (sizeof(void *) == 4) {
        // The device offsets, byte for byte.
        EXPECT_EQ(word_at(bytes, 224), 1u);
        EXPECT_EQ(word_at(bytes, 420), 1u);
        EXPECT_EQ(word_at(bytes, 424), 1u);
        EXPECT_EQ(word_at(bytes, 428), 0xA0u);
        EXPECT_EQ(word_at(bytes, 440), 4954u);
        EXPECT_EQ(word_at(bytes, 2352), 1u);
        EXPECT_EQ(word_at(bytes, 15852), 1u);
    }
}

// The first two slots are compared with the library's own functions by address. The next three
// come from the host's utility library, so they are identified by symbol name instead.
TEST(ModuleTable, SlotsHoldTheOperationsAndHostUtilities)
{
    loaded_library lib;
    const module_table *t = lib.open_lib();
    EXPECT_EQ(address_of(t->get_calibration_items), address_of(lib.get_calibration_items));
    EXPECT_EQ(address_of(t->format_calibration_data), address_of(lib.format_calibration_data));
    std::string file;
    EXPECT_EQ(symbol_of(address_of(t->autofocus_calibration), &file),
              "eeprom_autofocus_calibration");
    // dladdr gives the path the library was loaded by, so only the file name is looked for in it.
    EXPECT_NE(file.find("libzorbel_eeprom_util.so"), std::string::npos) << file;
    EXPECT_EQ(symbol_of(address_of(t->whitebalance_calibration)),
              "eeprom_whitebalance_calibration");
    EXPECT_EQ(symbol_of(address_of(t->lensshading_calibration)), "eeprom_lensshading_calibration");
    EXPECT_EQ(t->slot_5, nullptr);
    EXPECT_EQ(t->slot_6, nullptr);
    EXPECT_EQ(t->slot_7, nullptr);
}

// Takes the table's bytes before any operation, then runs a whole formatting, the items query, the
// lens-shading operation alone and a call with a null record. Both the table's address and its
// bytes must come out the same.
TEST(ModuleTable, SameTableUnchangedAfterEveryOperation)
{
    loaded_library lib;
    const module_table *first = lib.open_lib();
    const std::vector<uint8_t> before = table_bytes(first);
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib, *rec, image);
    lib.get_calibration_items(rec.get());
    lib.format_lensshading(rec.get());
    lib.format_calibration_data(nullptr);
    EXPECT_EQ(lib.open_lib(), first);
    EXPECT_EQ(changed_ranges(before, table_bytes(lib.open_lib())), byte_ranges{});
}
