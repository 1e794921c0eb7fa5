// The recorder through its API, on an SQLite file and on the test server: a run kept
// whole with its facts, every module's verdicts, status, values and broken rules; a run
// abandoned, or dropped unfinished, keeps nothing; a digest as sha256sum gives it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backends.h"
#include "history/digest.h"
#include "history/recorder.h"
#include "history/schema.h"
#include "history_fixture.h"

namespace {

using namespace history_fixture;

constexpr int64_t STARTED_US = 1718000000000000; // 2024-06-10 06:13:20 UTC
// The SHA-256 of the two bytes "{}", as any implementation gives it.
constexpr const char EMPTY_OBJECT_SHA256[] =
    "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";

history::run_facts facts(const std::string &station)
{
    history::run_facts f;
    f.command = "check";
    f.station = station;
    f.host = "bench-7";
    f.tool_version = "9.8.7";
    f.library_path = "/opt/lib/libzorbel.so";
    f.library_build_id = "0123abcd";
    f.limits = history::limits_facts{"limits.json", "{}"};
    f.started_us = STARTED_US;
    return f;
}

class Recorder : public on_each_backend {};

TEST_P(Recorder, KeepsARunWholeWithItsModules)
{
    const test_history h(postgresql());
    // The builder's module (AF infinity 100, macro 300; R/Gr word 512; date 2018-05-31),
    // the same with a corrupt AF block, and one that broke a rule.
    judged_module valid(library(), image_with({}), "lot/a/m1.bin");
    judged_module corrupt(library(), image_with({.corrupt_af = true}), "lot/a/m2.bin");
    judged_module ruled(library(), image_with({.af_infinity = 180, .af_macro = 420}),
                        "lot/b/m3.bin");
    valid.keep_limits();
    corrupt.keep_limits();
    ruled.break_rule("auto_focus.stroke", "240", "300..600");
    {
        history::history_db db = history::open_to_write(h.target());
        history::recorder rec(db, facts("line-a"));
        rec.add(valid.entry(), valid.size(), valid.sha256(), STARTED_US + 1);
        rec.add(corrupt.entry(), corrupt.size(), corrupt.sha256(), STARTED_US + 2);
        rec.add(ruled.entry(), ruled.size(), ruled.sha256(), STARTED_US + 3);
        rec.finish(STARTED_US + 4);
        EXPECT_EQ(rec.run_id(), 1);
        EXPECT_EQ(rec.modules(), 3U);
    }
    EXPECT_EQ(
        h.texts("SELECT id || ' ' || started_us || ' ' || ended_us || ' ' || host || ' ' || "
                "station || ' ' || command || ' ' || limits_path || ' ' || limits_text || ' ' "
                "|| tool_version || ' ' || library_path || ' ' || library_build_id || ' ' "
                "|| modules FROM history_run"),
        std::vector<std::string>{"1 1718000000000000 1718000000000004 bench-7 line-a check "
                                 "limits.json {} 9.8.7 /opt/lib/libzorbel.so 0123abcd 3"});
    EXPECT_EQ(h.texts("SELECT limits_sha256 FROM history_run"),
              std::vector<std::string>{EMPTY_OBJECT_SHA256});
    EXPECT_EQ(h.texts("SELECT ordinal || ' ' || checked_us || ' ' || path || ' ' || folder || ' ' "
                      "|| size || ' ' || published || ' ' || error_mask || ' ' || passed "
                      "FROM history_module ORDER BY ordinal"),
              (std::vector<std::string>{"0 1718000000000001 lot/a/m1.bin lot/a 4954 ok 0 1",
                                        "1 1718000000000002 lot/a/m2.bin lot/a 4954 fail 4 0",
                                        "2 1718000000000003 lot/b/m3.bin lot/b 4954 ok 0 0"}));
    EXPECT_EQ(h.texts("SELECT sha256 FROM history_module ORDER BY ordinal"),
              (std::vector<std::string>{history::digest_text(valid.sha256()),
                                        history::digest_text(corrupt.sha256()),
                                        history::digest_text(ruled.sha256())}));
    // Each block's verdict; a value of a block that is not valid is none.
    EXPECT_EQ(h.texts("SELECT \"auto_focus.verdict\" || ' ' || \"white_balance.verdict\" FROM "
                      "history_module ORDER BY ordinal"),
              (std::vector<std::string>{"valid valid", "corrupt valid", "valid valid"}));
    EXPECT_EQ(h.texts("SELECT \"auto_focus.stroke\" FROM history_module ORDER BY ordinal"),
              (std::vector<std::string>{"200", "NULL", "240"}));
    EXPECT_EQ(h.texts("SELECT \"module_info.module_id\" || ' ' || \"module_info.lens_id\" || ' ' "
                      "|| \"module_info.date\" FROM history_module WHERE ordinal = 0"),
              std::vector<std::string>{"1 2 2018-05-31"});
    // A ratio as the library stores it, in single precision: 512 / 1023.
    EXPECT_EQ(h.numbers("SELECT \"white_balance.r_gr\" FROM history_module WHERE ordinal = 0"),
              std::vector<double>{static_cast<double>(512.0f / 1023.0f)});
    // The library leaves the AF infinity margin at negative zero; it comes back so.
    const std::vector<double> margin =
        h.numbers("SELECT \"auto_focus.infinity_margin\" FROM history_module WHERE ordinal = 0");
    ASSERT_EQ(margin.size(), 1U);
    EXPECT_EQ(margin[0], 0.0);
    EXPECT_TRUE(std::signbit(margin[0]));
    // Lens shading R holds 1000 + c in cell c: 1000 to 1220, mean 1110.
    EXPECT_EQ(h.numbers("SELECT \"lens_shading.r.min\" FROM history_module WHERE ordinal = 0"),
              std::vector<double>{1000});
    EXPECT_EQ(h.numbers("SELECT \"lens_shading.r.max\" FROM history_module WHERE ordinal = 0"),
              std::vector<double>{1220});
    EXPECT_EQ(h.numbers("SELECT \"lens_shading.r.mean\" FROM history_module WHERE ordinal = 0"),
              std::vector<double>{1110});
    EXPECT_EQ(h.texts("SELECT ordinal || ' ' || place || ' ' || rule || ' ' || value || ' ' || "
                      "allowed FROM history_rule"),
              std::vector<std::string>{"2 0 auto_focus.stroke 240 300..600"});
    EXPECT_EQ(h.numbers("SELECT value_number FROM history_rule"), std::vector<double>{240});
}

TEST_P(Recorder, AbandonedOrUnfinishedRunKeepsNothing)
{
    const test_history h(postgresql());
    judged_module m(library(), image_with({}), "m.bin");
    history::history_db db = history::open_to_write(h.target());
    {
        history::recorder rec(db, facts("line-a"));
        rec.add(m.entry(), m.size(), m.sha256(), STARTED_US + 1);
        rec.abandon();
    }
    {
        history::recorder rec(db, facts("line-a"));
        rec.add(m.entry(), m.size(), m.sha256(), STARTED_US + 1);
        // gone without finish: as a run that stops at an error
    }
    EXPECT_EQ(h.count("SELECT count(*) FROM history_run"), 0);
    EXPECT_EQ(h.count("SELECT count(*) FROM history_module"), 0);
    // The history is still one to write to.
    history::recorder rec(db, facts("line-b"));
    rec.add(m.entry(), m.size(), m.sha256(), STARTED_US + 1);
    rec.finish(STARTED_US + 2);
    EXPECT_EQ(h.texts("SELECT station FROM history_run"), std::vector<std::string>{"line-b"});
    EXPECT_EQ(h.count("SELECT count(*) FROM history_module"), 1);
}

TEST_P(Recorder, InspectRunKeepsNoLimits)
{
    const test_history h(postgresql());
    judged_module m(library(), image_with({}), "m.bin");
    history::run_facts f = facts("");
    f.command = "inspect";
    f.limits.reset();
    history::history_db db = history::open_to_write(h.target());
    history::recorder rec(db, f);
    rec.add(m.entry(), m.size(), m.sha256(), STARTED_US + 1);
    rec.finish(STARTED_US + 2);
    EXPECT_EQ(h.texts("SELECT command || ' ' || station || '|' || coalesce(limits_path, 'none') "
                      "|| ' ' || coalesce(limits_sha256, 'none') FROM history_run"),
              std::vector<std::string>{"inspect |none none"});
    EXPECT_EQ(h.count("SELECT passed FROM history_module"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, Recorder, ::testing::Bool(), backend_name);

// A row handed over as bytes comes back whole; bytes cut short or with more after them
// are refused.
TEST(RecorderRow, BytesAndBack)
{
    judged_module m(library(), image_with({.af_infinity = 180, .af_macro = 420}), "lot/a\nb.bin");
    m.break_rule("auto_focus.stroke", "240", "300..600");
    m.break_rule("module_info.date", "2025-02-30, no such date", "2024-01-01..2024-12-31");
    history::module_row made;
    history::fill_row(made, m.entry(), m.size(), m.sha256(), STARTED_US);
    std::string bytes;
    history::append_row(bytes, made);
    history::module_row back;
    history::read_row(bytes, back);
    EXPECT_EQ(back.checked_us, STARTED_US);
    EXPECT_EQ(back.path, "lot/a\nb.bin");
    EXPECT_EQ(back.folder, "lot");
    EXPECT_EQ(back.size, 4954);
    EXPECT_EQ(back.sha256, history::digest_text(m.sha256()));
    EXPECT_EQ(back.published, std::optional<std::string>("ok"));
    EXPECT_EQ(back.error_mask, std::optional<int64_t>(0));
    EXPECT_FALSE(back.passed);
    ASSERT_EQ(back.values.size(), made.values.size());
    for (size_t i = 0; i < made.values.size(); ++i) {
        EXPECT_EQ(back.values[i].type, made.values[i].type);
        EXPECT_EQ(back.values[i].integer, made.values[i].integer);
        EXPECT_EQ(std::bit_cast<uint64_t>(back.values[i].number),
                  std::bit_cast<uint64_t>(made.values[i].number));
        EXPECT_EQ(back.values[i].text, made.values[i].text);
    }
    ASSERT_EQ(back.broken.size(), 2U);
    EXPECT_EQ(back.broken[0].rule, "auto_focus.stroke");
    EXPECT_EQ(back.broken[0].number, std::optional<double>(240));
    EXPECT_EQ(back.broken[1].value, "2025-02-30, no such date");
    EXPECT_FALSE(back.broken[1].number);
    EXPECT_EQ(back.broken[1].allowed, "2024-01-01..2024-12-31");
    EXPECT_THROW(history::read_row(std::string_view(bytes).substr(0, bytes.size() - 1), back),
                 std::logic_error);
    EXPECT_THROW(history::read_row(bytes + "x", back), std::logic_error);
}

// The digest of a file against coreutils' sha256sum of the same file.
TEST(Digest, OfAFileAsSha256sumGivesIt)
{
    const test_history h(false);
    const std::string path = h.folder() + "/module.bin";
    write_bytes(path, image_with({.af_macro = 512}));
    // Another implementation's answer; the command is the test's own text.
    // NOLINTNEXTLINE(cert-env33-c)
    std::unique_ptr<FILE, int (*)(FILE *)> sum(popen(("sha256sum " + path).c_str(), "r"), pclose);
    ASSERT_NE(sum, nullptr);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, sum.get()), nullptr);
    EXPECT_EQ(history::digest_text(history::digest_of_file(path)), std::string(line, 64));
    EXPECT_EQ(history::digest_from_text(std::string(line, 64)), history::digest_of_file(path));
    EXPECT_FALSE(history::digest_from_text(std::string(line, 63)));
    EXPECT_FALSE(history::digest_from_text(std::string(63, '0') + "g"));
}

TEST(Digest, LibraryBuildIdFromItsNotes)
{
    // gcc and clang link with a GNU build id: 20 bytes of SHA-1, as readelf -n shows it.
    const std::string id = history::library_build_id(hostemu::built_library_path());
    std::unique_ptr<FILE, int (*)(FILE *)> notes(
        // NOLINTNEXTLINE(cert-env33-c): the command is the test's own text
        popen(("readelf -n " + std::string(hostemu::built_library_path())).c_str(), "r"), pclose);
    ASSERT_NE(notes, nullptr);
    std::string shown;
    char line[512];
    while (fgets(line, sizeof line, notes.get()) != nullptr) {
        const std::string l = line;
        if (const size_t at = l.find("Build ID: "); at != std::string::npos) {
            shown = l.substr(at + 10, l.find_first_of("\n ", at + 10) - at - 10);
        }
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(id, shown);
    // A file with no notes: its digest.
    const test_history h(false);
    const std::string plain = h.folder() + "/plain.so";
    write_bytes(plain, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    EXPECT_EQ(history::library_build_id(plain),
              "sha256:" + history::digest_text(history::digest_of_file(plain)));
}

} // namespace
