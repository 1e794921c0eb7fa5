// Every log line names the line of the call that wrote it: the number it prints is the
// line of that call's LOG_LINE in the library's sources, on every compiler (also for a
// call spread over several lines), and distinct calls print distinct numbers.
#include <map>
#include <set>
#include <gtest/gtest.h>

#include "library_sources.h"
#include "run_helpers.h"

using namespace fixture;

namespace {

// Lines from runs that between them reach most call sites.
std::vector<log_line> lines_of_many_runs()
{
    std::vector<eeprom_image> images = {eeprom_image::valid(), eeprom_image::erased()};
    // One stored checksum is bumped per image rather than several in one, since a failed sum can
    // keep later lines from being reached: the PDCCC sum is not reached once the PDAF gain sum
    // failed.
    for (const size_t sum : {MODULE_SUM_OFFSET, AF_SUM_OFFSET, WB_SUM_OFFSET, LSC_SUM_OFFSET,
                             PDAF_GAIN_SUM_OFFSET, DUALCAM_SUM_OFFSET}) {
        eeprom_image img = eeprom_image::valid();
        img.bump(sum);
        images.push_back(img);
    }
    eeprom_image pdccc = eeprom_image::valid();
    pdccc.bump(PDCCC_SUM_OFFSET);
    images.push_back(pdccc);

    std::vector<log_line> all;
    // Copies the captured lines out, so that they outlive the capture they come from. Lines kept
    // twice do no harm, as the test below gathers them in sets.
    const auto keep = [&all] {
        const std::vector<log_line> lines = captured_lines();
        all.insert(all.end(), lines.begin(), lines.end());
    };
    for (const eeprom_image &img : images) {
        loaded_library lib;
        auto rec = sentinel_record();
        // Held in a local until the end of the round, so that a pointer to these bytes left in the
        // record stays good during the items query.
        const std::vector<uint8_t> image = img.bytes();
        format_run(lib, *rec, image);
        keep();
        start_capture();
        lib.get_calibration_items(rec.get());
        keep();
    }
    loaded_library lib;
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes(100);
    format_run(lib, *rec, image);
    keep();
    start_capture();
    lib.format_calibration_data(nullptr);
    lib.get_calibration_items(nullptr);
    lib.format_lensshading(nullptr);
    // A missing record and a record without a buffer are separate inputs, and no image can stand
    // for either, so both are passed by hand.
    rec->raw_buffer = nullptr;
    lib.format_calibration_data(rec.get());
    lib.format_lensshading(rec.get());
    keep();
    return all;
}

} // namespace

TEST(LogCallSites, LineNumberIsTheLineOfTheCall)
{
    const std::vector<call_site> sites = library_call_sites();
    ASSERT_GT(sites.size(), 50u);
    std::map<std::pair<std::string, int>, std::set<std::string>> formats_by_place;
    std::map<const call_site *, std::set<int>> lines_by_site;
    for (const log_line &l : lines_of_many_runs()) {
        SCOPED_TRACE(l.text);
        ASSERT_FALSE(l.function.empty());
        std::vector<const call_site *> matches;
        for (const call_site &s : sites) {
            // Both must agree: one format can occur at several lines, and one line number in
            // several source files.
            if (s.format == l.fmt && l.line == s.line) {
                matches.push_back(&s);
            }
        }
        // No match means that the printed number is not the line of a LOG_LINE with this format;
        // two mean that format and number together do not identify the call.
        ASSERT_EQ(matches.size(), 1u) << "no single LOG_LINE of this format at line " << l.line;
        formats_by_place[{l.function, l.line}].insert(l.fmt);
        lines_by_site[matches[0]].insert(l.line);
    }
    for (const auto &[place, formats] : formats_by_place) {
        EXPECT_EQ(formats.size(), 1u) << place.first << ":" << place.second;
    }
    for (const auto &[site, lines] : lines_by_site) {
        EXPECT_EQ(lines.size(), 1u) << site->file << ":" << site->line;
    }
}

TEST(LogCallSites, TheTwoPdafInvalidLinesAreDistinctCalls)
{
    std::set<int> lines;
    for (const size_t sum : {PDAF_GAIN_SUM_OFFSET, PDCCC_SUM_OFFSET}) {
        loaded_library lib;
        auto rec = sentinel_record();
        eeprom_image img = eeprom_image::valid();
        img.bump(sum);
        const std::vector<uint8_t> image = img.bytes();
        format_run(lib, *rec, image);
        for (const log_line &l : captured_lines()) {
            // Both calls print this text, so only the line number tells them apart. The set counts
            // a number once however often it is printed.
            if (l.text.find("pdaf data invalid data") != std::string::npos) {
                lines.insert(l.line);
            }
        }
    }
    EXPECT_EQ(lines.size(), 2u);
}
