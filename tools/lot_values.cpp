// Verdicts from the logged formats and the module's values from the record.
#include "lot_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fixed_names.h"

namespace lot {
namespace {

// A block decision line ends "<step>: <line>: <text>\n".
bool ends_with_line(std::string_view format, const char *text)
{
    // The three extra characters are the colon and space before the text and the newline after it.
    // For "empty", the format "a: 7: empty\n" matches, but one ending "not empty\n" does not, as
    // no colon and space stand right before the word. The length test has to come first, or the
    // offsets would wrap below zero.
    const std::string_view t(text);
    return format.size() >= t.size() + 3 && format.ends_with("\n") &&
           format.substr(format.size() - t.size() - 1, t.size()) == t &&
           format.substr(format.size() - t.size() - 3, 2) == ": ";
}

// Walks a row with step 1 and a column with step MESH_COLS. count must not be 0, as it is the
// divisor.
template <typename T> double mean_of(const T *cells, size_t first, size_t step, size_t count)
{
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        total += static_cast<double>(cells[first + i * step]);
    }
    return total / static_cast<double>(count);
}

// The difference relative to the mean of the two, so the order of the arguments does not matter:
// 1.1 and 0.9 are 20 percent apart.
double percent_apart(double a, double b)
{
    return std::abs(a - b) / ((a + b) / 2) * 100;
}

// Expects MESH_COUNT cells stored row by row. The edge figures compare the means of whole outer
// columns and rows, so a single odd cell weighs little.
channel_values channel_of(const float *cells)
{
    using hostemu::MESH_COLS;
    using hostemu::MESH_COUNT;
    using hostemu::MESH_ROWS;
    channel_values c;
    const auto [lo, hi] = std::minmax_element(cells, cells + MESH_COUNT);
    c.min = *lo;
    c.max = *hi;
    c.centre = cells[hostemu::MESH_CENTRE_CELL];
    // The first and last cells of the first and last rows; the cast makes the sum run in double.
    // Corners averaging 3 over a centre of 1.5 give 2.
    const double corners = (static_cast<double>(cells[0]) + cells[MESH_COLS - 1] +
                            cells[(MESH_ROWS - 1) * MESH_COLS] + cells[MESH_COUNT - 1]) /
                           4;
    c.corner_to_centre = corners / static_cast<double>(c.centre);
    c.left_right_percent = percent_apart(mean_of(cells, 0, MESH_COLS, MESH_ROWS),
                                         mean_of(cells, MESH_COLS - 1, MESH_COLS, MESH_ROWS));
    c.top_bottom_percent = percent_apart(mean_of(cells, 0, 1, MESH_COLS),
                                         mean_of(cells, (MESH_ROWS - 1) * MESH_COLS, 1, MESH_COLS));
    return c;
}

float golden(std::span<const uint8_t> img, size_t off)
{
    return static_cast<float>(hostemu::word_at(img, off)) / hostemu::WB_RATIO_SCALE;
}

// fmt must take exactly three unsigned values. Longer text is cut to fit the buffer, not written
// past it.
std::string printed(const char *fmt, unsigned a, unsigned b, unsigned c)
{
    char text[32];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

} // namespace

// Packs block and outcome into one number: twice the block's index for its empty line, one more
// for its corrupt line, -1 for any other format. The corrupt line of block 3 gives 7, which judge
// takes apart as 7 / 2 = 3 and 7 % 2 = 1. Results are kept in known_, -1 included, so a format
// seen again skips the search.
int format_judge::classify(const char *format)
{
    const auto known = known_.find(format);
    if (known != known_.end()) {
        return known->second;
    }
    int kind = -1;
    const std::string_view f = format != nullptr ? format : "";
    const std::span<const hostemu::block_layout> blocks = hostemu::blocks();
    for (size_t i = 0; i < blocks.size() && kind < 0; ++i) {
        if (ends_with_line(f, blocks[i].empty_line)) {
            kind = static_cast<int>(i * 2);
        } else if (ends_with_line(f, blocks[i].corrupt_line)) {
            kind = static_cast<int>(i * 2 + 1);
        }
    }
    known_.emplace(format, kind);
    return kind;
}

// Blocks start out valid and are only marked down, so a block without a decision line counts as
// valid. Empty wins over corrupt whichever is logged first, and not_in_image, set last, replaces
// both.
verdict_set format_judge::judge(std::span<const uint8_t> image,
                                const std::vector<const char *> &formats)
{
    using hostemu::block_verdict;
    verdict_set v;
    v.fill(block_verdict::valid);
    for (const char *f : formats) {
        const int kind = classify(f);
        if (kind < 0) {
            continue;
        }
        block_verdict &b = v[static_cast<size_t>(kind / 2)];
        if (kind % 2 == 0) {
            b = block_verdict::empty;
        } else if (b != block_verdict::empty) {
            b = block_verdict::corrupt;
        }
    }
    const std::span<const hostemu::block_layout> blocks = hostemu::blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        // last is the offset of the block's final byte: with last at 99, an image of 99 bytes is
        // too short and one of 100 fits.
        if (blocks[i].last >= image.size()) {
            v[i] = block_verdict::not_in_image;
        }
    }
    return v;
}

// Gives the same set as format_judge::judge, but from a run's description, matching blocks by
// position. described must hold "blocks", as a const lookup cannot add it. A block missing from
// the list, or with a name not matched here, stays valid.
verdict_set verdicts_of(const nlohmann::json &described)
{
    using hostemu::block_verdict;
    verdict_set v;
    v.fill(block_verdict::valid);
    const nlohmann::json &blocks = described["blocks"];
    for (size_t i = 0; i < BLOCK_COUNT && i < blocks.size(); ++i) {
        const std::string name = blocks[i]["verdict"].get<std::string>();
        for (block_verdict b : {block_verdict::not_in_image, block_verdict::empty,
                                block_verdict::corrupt, block_verdict::valid}) {
            if (name == hostemu::verdict_name(b)) {
                v[i] = b;
            }
        }
    }
    return v;
}

// Compares addresses, not contents, so block must be a reference to an element of
// hostemu::blocks(); a copy would give false.
bool block_valid(const module_values &v, const hostemu::block_layout &block)
{
    const std::span<const hostemu::block_layout> blocks = hostemu::blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (&blocks[i] == &block) {
            return v.verdicts[i] == hostemu::block_verdict::valid;
        }
    }
    return false;
}

// Fills a group of values only when its block is valid and then sets the group's decoded flag,
// which readers must test first. The verdicts are copied before anything else because block_valid
// reads them from v.
module_values module_values_of(std::span<const uint8_t> img, const calibration_record &rec,
                               const verdict_set &verdicts,
                               const std::vector<std::pair<std::string, std::string>> &properties)
{
    module_values v;
    v.verdicts = verdicts;
    for (const auto &[name, value] : properties) {
        if (name == hostemu::STATUS_PROPERTY) {
            v.published = value;
            // A status other than OK clears the mask until the value property supplies one, so
            // that pair has to follow the status in the list for its number to remain.
            v.error_mask = value == hostemu::STATUS_OK ? std::optional<uint32_t>(0) : std::nullopt;
        } else if (name == hostemu::STATUS_VALUE_PROPERTY) {
            v.error_mask = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        }
    }

    // A block beyond the end of the image has its own verdict and fails this test, which keeps the
    // direct reads by offset inside the image.
    if (block_valid(v, hostemu::module_info_block())) {
        v.module_decoded = true;
        v.module_id = img[hostemu::MODULE_ID_OFFSET];
        v.lens_id = img[hostemu::LENS_ID_OFFSET];
        v.vcm_id = img[hostemu::VCM_ID_OFFSET];
        v.ois_vendor_id = img[hostemu::OIS_VENDOR_ID_OFFSET];
        v.year = img[hostemu::YEAR_OFFSET];
        v.month = img[hostemu::MONTH_OFFSET];
        v.day = img[hostemu::DAY_OFFSET];
    }
    if (block_valid(v, hostemu::white_balance_block())) {
        v.wb_decoded = true;
        // The module's own ratios come from the record the run filled, the golden ones straight
        // from the image, scaled by golden().
        v.r_gr = rec.awb_r_over_gr[0];
        v.b_gb = rec.awb_b_over_gb[0];
        v.gr_gb = rec.awb_gr_over_gb;
        v.golden_r_gr = golden(img, hostemu::WB_GOLDEN_R_GR_OFFSET);
        v.golden_b_gr = golden(img, hostemu::WB_GOLDEN_B_GR_OFFSET);
        v.golden_gb_gr = golden(img, hostemu::WB_GOLDEN_GB_GR_OFFSET);
    }
    if (block_valid(v, hostemu::auto_focus_block())) {
        v.af_decoded = true;
        v.af_macro = rec.af_macro_dac;
        v.af_infinity = rec.af_infinity_dac;
    }
    if (block_valid(v, hostemu::lens_shading_block())) {
        v.lsc_decoded = true;
        const lsc_table &t = rec.lsc_tables[0];
        v.lsc = {channel_of(t.r_gain), channel_of(t.gr_gain), channel_of(t.gb_gain),
                 channel_of(t.b_gain)};
    }
    if (block_valid(v, hostemu::pdaf_block())) {
        v.pdaf_decoded = true;
        v.pdaf_version = rec.VersionNum;
        v.pdaf_map_width = rec.MapWidth;
        v.pdaf_map_height = rec.MapHeight;
        const auto [llo, lhi] =
            std::minmax_element(rec.Left_GainMap, rec.Left_GainMap + hostemu::MESH_COUNT);
        const auto [rlo, rhi] =
            std::minmax_element(rec.Right_GainMap, rec.Right_GainMap + hostemu::MESH_COUNT);
        // One range covers both maps, so a limit on it holds for left and right together.
        v.pdaf_gain_min = std::min(*llo, *rlo);
        v.pdaf_gain_max = std::max(*lhi, *rhi);
    }
    return v;
}

// Puts the digits after a literal 20 without padding: 24, 3, 7 gives 2024/3/7.
std::string logged_date(unsigned year, unsigned month, unsigned day)
{
    return printed("20%u/%u/%u", year, month, day);
}

// Adds 2000 as a number and pads each part, so 24, 3, 7 gives 2024-03-07 and these dates sort as
// text.
std::string readable_date(unsigned year, unsigned month, unsigned day)
{
    return printed("%04u-%02u-%02u", 2000 + year, month, day);
}

} // namespace lot
