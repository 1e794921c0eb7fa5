// The record between the device's 32-bit layout and the tool's own, and the comparison
// of two builds' runs: where each difference is said to lie, how many elements differ,
// and both values.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "run/comparison.h"
#include "run/record_view.h"

namespace {

void put(std::vector<uint8_t> &bytes, size_t at, std::vector<uint8_t> values)
{
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<long>(at));
}

// Each field at its device offset, written by hand from the 32-bit layout; the tool's
// view has each of them where its own layout puts it.
TEST(RecordView, FieldsFromTheDevicesLayout)
{
    std::vector<uint8_t> device(run::DEVICE_RECORD_SIZE, 0);
    put(device, 40, {0x78, 0x56, 0x34, 0x12});    // raw_buffer: the host's address
    put(device, 44, {0x5A, 0x13, 0x00, 0x00});    // raw_num_bytes 4954
    put(device, 48, {0xEE, 0xEE, 0xEE, 0xEE});    // host bytes with no place in a 64-bit record
    put(device, 52, {0x42});                      // host byte 52
    put(device, 236, {0x01, 0x00, 0x00, 0x00});   // calibration_items[3], is_lsc
    put(device, 408, {0x01, 0x00, 0x80, 0x3F});   // awb_gr_over_gb, 1.0f and a bit
    put(device, 412, {0x02, 0x81});               // af_macro_dac 0x8102
    put(device, 14584, {0x00, 0x00, 0x80, 0x44}); // lsc_tables[3].b_gain[220], 1024.0f
    put(device, 76240, {0x06, 0x00});             // pdccc_height
    put(device, 76243, {0x99});                   // the host's last byte
    auto rec = std::make_unique<calibration_record>();
    run::record_from_device(device, *rec);
    EXPECT_EQ(rec->raw_buffer, nullptr);
    EXPECT_EQ(rec->raw_num_bytes, 4954);
    EXPECT_EQ(rec->host_bytes_to_223[0], 0x42); // byte 52 in both layouts
    EXPECT_EQ(rec->calibration_items[3], 1u);
    EXPECT_EQ(std::bit_cast<uint32_t>(rec->awb_gr_over_gb), 0x3F800001u);
    EXPECT_EQ(rec->af_macro_dac, static_cast<int16_t>(0x8102));
    EXPECT_EQ(std::bit_cast<uint32_t>(rec->lsc_tables[3].b_gain[220]), 0x44800000u);
    EXPECT_EQ(rec->pdccc_height, 6);

    std::vector<uint8_t> expected = device;
    put(expected, 40, {0, 0, 0, 0}); // the pointer is never carried over
    put(expected, 48, {0, 0, 0, 0}); // as the tool's host leaves them: cleared
    EXPECT_EQ(run::record_to_device(*rec), expected);
}

// Every byte of the device's record but the pointer and the four host bytes without a
// place comes back where it was: no part is misplaced or overlaps another.
TEST(RecordView, EveryByteComesBack)
{
    std::vector<uint8_t> device(run::DEVICE_RECORD_SIZE);
    for (size_t i = 0; i < device.size(); ++i) {
        device[i] = static_cast<uint8_t>(i * 7 + i / 256 + 1);
    }
    auto rec = std::make_unique<calibration_record>();
    run::record_from_device(device, *rec);
    const std::vector<uint8_t> back = run::record_to_device(*rec);
    for (size_t i = 0; i < device.size(); ++i) {
        const bool dropped = (i >= 40 && i < 44) || (i >= 48 && i < 52);
        ASSERT_EQ(back[i], dropped ? 0 : device[i]) << "byte " << i;
    }
}

// Two results of the same valid-looking run; a case changes the second.
struct run_pair {
    run::result a;
    run::result b;
    run_pair()
    {
        for (run::result *r : {&a, &b}) {
            std::memset(r->record.get(), 0, sizeof *r->record);
            r->image = {1, 2, 3};
            r->log = {{6, "zorbel", "one\n"}, {6, "zorbel", "two\n"}};
            r->log_kept = true;
            r->properties_set = {{"persist.camera.otp.main.status", "ok"}};
            r->export_seen.attempted = true;
            r->export_seen.opened = true;
            r->export_seen.bytes_written = 2048;
            r->exported = hostemu::export_contents{2048, std::vector<uint8_t>(2048, 0x5A)};
        }
    }
};

struct difference_case {
    const char *name;
    void (*change)(run::result &second);
    std::vector<std::string> expected; // "<where>: <first> | <second>"
};

std::vector<std::string> texts(const run::comparison &c)
{
    std::vector<std::string> out;
    for (const run::difference &d : c.differences) {
        out.push_back(d.where + ": " + d.first + " | " + d.second);
    }
    return out;
}

TEST(BuildComparison, EachDifferenceWhereItLies)
{
    const difference_case cases[] = {
        {"Same", [](run::result &) {}, {}},
        {"ThreeGainsOfAMesh",
         [](run::result &r) {
             for (size_t c : {5, 7, 220}) {
                 r.record->lsc_tables[0].r_gain[c] = 1.5f;
             }
         },
         {"lsc_tables[0].r_gain[5] (bytes 452..455), 3 of 221 elements differ: 0 (0x00000000) | "
          "1.5 (0x3fc00000)"}},
        {"SignedCode",
         [](run::result &r) { r.record->af_infinity_dac = -3; },
         {"af_infinity_dac (bytes 414..415): 0 | -3"}},
        {"HostByte",
         [](run::result &r) { r.record->host_bytes_14588_73919[2] = 0x80; },
         {"host bytes 14588..73919 (byte 14590): 0x00 | 0x80"}},
        {"GainMapTail",
         [](run::result &r) { r.record->Left_GainMap[474] = 513; },
         {"Left_GainMap[474] (bytes 74882..74883): 0 (0x0) | 513 (0x201)"}},
        {"ImageShorter",
         [](run::result &r) {
             r.image = {1, 2};
         },
         {"bytes lent: 3 | 2"}},
        {"LogLineMissingAndChanged",
         [](run::result &r) {
             r.log = {{6, "zorbel", "One\n"}};
         },
         {"line 1: E/zorbel: one | E/zorbel: One", "line 2: E/zorbel: two | (no line)"}},
        {"PropertyMore",
         [](run::result &r) { r.properties_set.emplace_back("persist.x", "1"); },
         {"set 2: (nothing) | persist.x = 1"}},
        {"ExportOpenFailed",
         [](run::result &r) {
             r.export_seen.opened = false;
             r.export_seen.open_error = 40; // ELOOP
             r.export_seen.bytes_written = 0;
             r.exported.reset();
         },
         {"open and writes: opened, 2048 bytes written | open failed: Too many levels of symbolic "
          "links",
          "file after the run: a file of 2048 bytes | none"}},
        {"ExportLongerAndChanged",
         [](run::result &r) {
             r.exported->size = 4096;
             r.exported->bytes.resize(4096, 0);
             r.exported->bytes[100] = 0x5B;
         },
         {"file size: 2048 | 4096", "file byte 100, 1 of 2048 bytes differ: 0x5a | 0x5b"}},
    };
    for (const difference_case &c : cases) {
        SCOPED_TRACE(c.name);
        run_pair p;
        c.change(p.b);
        EXPECT_EQ(texts(run::compare_runs(p.a, p.b)), c.expected);
    }
}

// A run of the 32-bit build brings its record as the device held it: the four host
// bytes the tool's own layout has no place for are compared too.
TEST(BuildComparison, DeviceOnlyHostBytes)
{
    run_pair p;
    p.b.device_record = run::record_to_device(*p.b.record);
    p.b.device_record[49] = 0x01;
    EXPECT_EQ(texts(run::compare_runs(p.a, p.b)),
              std::vector<std::string>{"host bytes 48..51 (byte 49): 0x00 | 0x01"});
}

} // namespace
