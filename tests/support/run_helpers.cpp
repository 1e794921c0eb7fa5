// Helpers shared by the tests.
#include "run_helpers.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace fixture {

// The '#' stands where normalised puts it, so the result compares equal to captured texts.
std::string sensor_line(const std::string &function, const std::string &text)
{
    return "<SENSOR><ERROR> " + function + ": #: " + text;
}

std::vector<std::string> checksum_lines(const std::string &summary, bool good)
{
    const std::string name = "s5k3l8_vorn_checksum";
    return {
        sensor_line(name, "Enter\n"),
        sensor_line(name, "s5k3l8_Checksum, " + summary + "\n"),
        sensor_line(name,
                    good ? "s5k3l8_eeprom_Checksum good\n" : "s5k3l8_eeprom_Checksum faild\n"),
        sensor_line(name, "Exit\n"),
    };
}

// The capture restarts just before the call, so afterwards it holds this run's lines alone, and
// those of earlier runs are gone.
void format_run(const loaded_library &lib, calibration_record &rec,
                const std::vector<uint8_t> &image)
{
    lend_image(rec, image);
    start_capture();
    lib.format_calibration_data(&rec);
}

formatted_record format_fresh_record(const loaded_library &lib, const eeprom_image &img)
{
    // The image is kept in the result because the record borrows it. Moving the vector out with
    // the result keeps its storage at the same address.
    formatted_record r{sentinel_record(), img.bytes(), {}};
    lend_image(*r.rec, r.image);
    // Taken after lending, so the lent pointer and count do not show up as changes made by the
    // library.
    r.before = record_bytes(*r.rec);
    start_capture();
    lib.format_calibration_data(r.rec.get());
    return r;
}

std::vector<uint32_t> query_items(const loaded_library &lib, calibration_record &rec)
{
    lib.get_calibration_items(&rec);
    return std::vector<uint32_t>(std::begin(rec.calibration_items),
                                 std::end(rec.calibration_items));
}

// Unlike step_texts, this gathers the function's lines from the whole capture, across gaps, and
// leaves out the helpers' lines.
std::vector<std::string> function_texts(const std::string &function)
{
    std::vector<log_line> mine;
    for (const log_line &l : captured_lines()) {
        if (l.function == function) {
            mine.push_back(l);
        }
    }
    return texts(mine);
}

byte_ranges changed_ranges(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after)
{
    byte_ranges out;
    // Only the common length is compared; extra bytes of the longer vector are not reported.
    const size_t n = std::min(before.size(), after.size());
    for (size_t i = 0; i < n; ++i) {
        if (before[i] == after[i]) {
            continue;
        }
        // A difference right after the last stretch extends it; otherwise a new one starts.
        // Differences at 3, 4 and 7 give [3, 4] and [7, 7].
        if (!out.empty() && out.back().second + 1 == i) {
            out.back().second = i;
        } else {
            out.emplace_back(i, i);
        }
    }
    return out;
}

std::vector<uint8_t> span_of(const std::vector<uint8_t> &bytes, size_t first, size_t last)
{
    // last is inclusive, hence the one added to the end iterator. It must be below bytes.size().
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(first),
                                bytes.begin() + static_cast<long>(last) + 1);
}

// With no allowed span, a single difference gives false; equal vectors give true.
bool only_changed_within(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                         const byte_ranges &allowed)
{
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i] == after[i]) {
            continue;
        }
        bool inside = false;
        for (const auto &[first, last] : allowed) {
            inside = inside || (i >= first && i <= last);
        }
        if (!inside) {
            return false;
        }
    }
    return true;
}

uint32_t float_bits(float value)
{
    // Tells 0.0 from -0.0, which == does not, and lets identical NaNs compare equal. 1.0 gives
    // 0x3F800000.
    return std::bit_cast<uint32_t>(value);
}

} // namespace fixture
