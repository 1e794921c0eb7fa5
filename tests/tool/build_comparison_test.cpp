// The comparison of two builds' runs: where each difference is said to lie, how many
// elements differ, and both values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "record_layouts.h"
#include "run/comparison.h"

namespace {

// Two results of the same valid-looking run; a case changes the second.
struct run_pair {
    // Both sides start with equal contents, so whatever compare_runs reports for a case comes from
    // that case's change alone.
    run::result a;
    run::result b;
    run_pair()
    {
        for (run::result *r : {&a, &b}) {
            // The record has to be allocated already when the constructor body runs. Clearing it
            // by its whole size makes padding and host bytes equal too, and untouched elements
            // read as 0 on both sides.
            std::memset(r->record.get(), 0, sizeof *r->record);
            r->image = {1, 2, 3};
            r->log = {{6, "zorbel", "one\n"}, {6, "zorbel", "two\n"}};
            r->log_kept = true;
            r->properties_set = {{"persist.camera.otp.main.status", "ok"}};
            r->export_seen.attempted = true;
            r->export_seen.opened = true;
            r->export_seen.bytes_written = 2048;
            // The size repeats bytes_written, so the account of the writes and the file's contents
            // agree until a case changes one of them.
            r->exported = hostemu::export_contents{2048, std::vector<uint8_t>(2048, 0x5A)};
        }
    }
};

struct difference_case {
    const char *name;
    // Receives the second result alone, so the value left of the bar in an expected text is the
    // unchanged one. Lambdas without captures convert to this pointer type.
    void (*change)(run::result &second);
    std::vector<std::string> expected; // "<where>: <first> | <second>"
};

// Flattens the differences into strings in their order, so one vector comparison catches a
// missing, surplus, reordered or misworded difference.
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
    // The byte places follow from the index: element 474 of the two-byte Left_GainMap lies 948
    // bytes past its start, at 74882..74883, and index 2 of the host bytes from 14588 is byte
    // 14590.
    const difference_case cases[] = {
        {"Same", [](run::result &) {}, {}},
        {"ThreeGainsOfAMesh",
         [](run::result &r) {
             // Changes within one array make one difference, placed at the lowest index, 5, with
             // that element's four bytes and values. The count of 3 takes in 7 and 220, the last
             // of the 221 elements.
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
             // With the open failed there is no file, which is expected as a second difference
             // beside the one about the open.
             r.exported.reset();
         },
         {"open and writes: opened, 2048 bytes written | open failed: Too many levels of symbolic "
          "links",
          "file after the run: a file of 2048 bytes | none"}},
        {"ExportLongerAndChanged",
         [](run::result &r) {
             r.exported->size = 4096;
             // Bytes are compared over the common length of 2048, so the appended zeros show in
             // the size alone and byte 100 is the one that differs.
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

// The export as the device root shows it after each run: whether the file there is the
// one the run opened (only where both runs opened one), and what stands there.
TEST(BuildComparison, ExportAsTheDeviceShowsIt)
{
    struct state_case {
        const char *name;
        void (*change)(device::export_state &second);
        std::vector<std::string> expected;
    };
    const state_case cases[] = {
        {"Same", [](device::export_state &) {}, {}},
        {"AnotherFileThere",
         [](device::export_state &e) { e.same_file = false; },
         {"file there after the run: the file the run opened | another file than it opened"}},
        {"NotOpenedBySecond",
         [](device::export_state &e) {
             // same_file differs from the first state here, yet no difference is expected: without
             // an open on both sides there is no identity to compare.
             e.opened = false;
             e.same_file = false;
         },
         {}},
        {"FifoThere",
         [](device::export_state &e) {
             // An empty size means no regular file. The text in other then says what stands there,
             // and when that is empty too the expected text is "(nothing)".
             e.size.reset();
             e.other = "a FIFO, not a regular file";
         },
         {"place after the run: a file of 2048 bytes | a FIFO, not a regular file"}},
        {"NothingThere",
         [](device::export_state &e) { e.size.reset(); },
         {"place after the run: a file of 2048 bytes | (nothing)"}},
    };
    for (const state_case &c : cases) {
        SCOPED_TRACE(c.name);
        run_pair p;
        run::export_states states;
        // Both states begin equal, and p.a and p.b are never changed, so a difference can come
        // from states.second alone.
        for (device::export_state *e : {&states.first, &states.second}) {
            e->open_attempted = true;
            e->opened = true;
            e->bytes_written = 2048;
            e->same_file = true;
            e->size = 2048;
        }
        c.change(states.second);
        EXPECT_EQ(texts(run::compare_runs(p.a, p.b, states)), c.expected);
    }
}

// A run of the 32-bit build brings its record as the device held it: the four host
// bytes the tool's own layout has no place for are compared too.
TEST(BuildComparison, DeviceOnlyHostBytes)
{
    run_pair p;
    // Converted from a record equal to the first run's, so byte 49, set next, is the one place
    // where the two can differ.
    p.b.device_record = hostemu::record_to_device(*p.b.record);
    p.b.device_record[49] = 0x01;
    EXPECT_EQ(texts(run::compare_runs(p.a, p.b)),
              std::vector<std::string>{"host bytes 48..51 (byte 49): 0x00 | 0x01"});
}

} // namespace
