// Variations of the valid image, judged.
#include "history_modules.h"

#include "eeprom_image.h"
#include "reference_fields.h"
#include "reference_layout.h"
#include "sentinel_record.h"

namespace bench {
namespace {

constexpr unsigned CORRUPT_ONE_IN = 30;
constexpr int STROKE_MAX = 600; // of the sample limits: a longer stroke breaks the rule

} // namespace

void judge(hostemu::loaded_library &lib, const std::vector<uint8_t> &bytes, bool limits,
           judged_template &t)
{
    t.dump.bytes = bytes;
    t.dump.file_size = bytes.size();
    t.result.image = bytes;
    hostemu::lend_image(*t.result.record, t.result.image);
    // Each module starts from the state the library has after loading, so nothing an earlier
    // format call left behind can affect this one.
    lib.restore_fresh_state();
    lib.format(t.result.record.get());
    // The judged dump points into t itself, so t must stay at its address from here on. Callers
    // hold each template through a unique_ptr, which lets their vector grow without moving it.
    t.judged.dump = &t.dump;
    t.judged.run = &t.result;
    // Collects the error bit of each block that fails. One corrupt block is enough to publish
    // "fail", with just its bit in the mask.
    uint32_t mask = 0;
    const std::span<const hostemu::block_layout> blocks = hostemu::blocks();
    for (size_t b = 0; b < blocks.size(); ++b) {
        t.judged.blocks[b].layout = &blocks[b];
        t.judged.blocks[b].verdict = hostemu::judge_block(t.result.image, blocks[b]);
        mask |= t.judged.blocks[b].valid() ? 0 : blocks[b].error_bit;
    }
    t.judged.published = mask == 0 ? "ok" : "fail";
    t.judged.error_mask = mask;
    const std::span<const hostemu::dump_field *const> meshes = hostemu::mesh_fields();
    for (size_t m = 0; m < meshes.size(); ++m) {
        // A mesh in a failed block gets no figures, but index m still follows the order of
        // mesh_fields().
        if (t.judged.block(hostemu::block_of(*meshes[m])).valid()) {
            t.judged.figures[m] =
                hostemu::figures_of(hostemu::decoded_mesh(*meshes[m], t.judged.sources()));
        }
    }
    if (limits) {
        // Engaged even when no rule breaks: an empty broken list means the limits were applied and
        // met, while entry() hands on a null pointer when they were not applied.
        t.limits.emplace();
        const auto &af = t.judged.block(hostemu::auto_focus_block());
        const hostemu::dump_field *stroke = hostemu::find_field("auto_focus", "stroke");
        if (af.valid() &&
            hostemu::decoded_element(*stroke, t.judged.sources()).integer > STROKE_MAX) {
            lot::broken_rule &r = t.limits->broken.emplace_back();
            r.rule = "auto_focus.stroke";
            r.value.type = lot::rule_value_kind::integer;
            r.value.integers[0] = hostemu::decoded_element(*stroke, t.judged.sources()).integer;
            r.value_text = std::to_string(r.value.integers[0]);
            r.allowed = "300..600";
        }
    }
}

std::vector<uint8_t> varied_image(std::mt19937_64 &rng)
{
    hostemu::eeprom_image img = hostemu::eeprom_image::valid();
    std::normal_distribution<double> wb(0, 6);
    std::normal_distribution<double> af(0, 25);
    std::uniform_int_distribution<int> week(0, 39);
    // The casts drop the fraction, so a draw of 2.7 gives 565.
    img.set_be16(hostemu::WB_R_GR_OFFSET, static_cast<uint16_t>(563 + wb(rng)));
    img.set_be16(hostemu::WB_B_GB_OFFSET, static_cast<uint16_t>(634 + wb(rng)));
    img.set_be16(hostemu::WB_GOLDEN_R_GR_OFFSET, 573);
    img.set_be16(hostemu::WB_GOLDEN_B_GR_OFFSET, 614);
    // Halving the draw gives infinity a deviation of 12.5 against macro's 25. The two codes lie
    // about 440 apart on average.
    img.set_be16(hostemu::AF_INFINITY_OFFSET, static_cast<uint16_t>(180 + af(rng) / 2));
    img.set_be16(hostemu::AF_MACRO_OFFSET, static_cast<uint16_t>(620 + af(rng)));
    img.set(hostemu::MODULE_ID_OFFSET, static_cast<uint8_t>(0x11 + rng() % 2));
    img.set(hostemu::LENS_ID_OFFSET, static_cast<uint8_t>(0x22 + rng() % 2));
    // Weeks from 2023-10-02: day of the year's 275th on, as year, month and day.
    const int day = 275 + week(rng) * 7 + static_cast<int>(rng() % 7);
    // The largest day is 275 + 39 * 7 + 6 = 554, so the dates reach into 2024 but never past it.
    const int year = day > 365 ? 24 : 23;
    int left = day > 365 ? day - 365 : day;
    const int lengths[] = {31, year == 24 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 1;
    // Day 400 leaves 35 in 2024; taking off January's 31 gives 4 February.
    while (left > lengths[month - 1]) {
        left -= lengths[month - 1];
        ++month;
    }
    img.set(hostemu::YEAR_OFFSET, static_cast<uint8_t>(year));
    img.set(hostemu::MONTH_OFFSET, static_cast<uint8_t>(month));
    img.set(hostemu::DAY_OFFSET, static_cast<uint8_t>(left));
    img.fix_sums();
    // Comes after fix_sums so that the changed sum stays wrong.
    if (rng() % CORRUPT_ONE_IN == 0) {
        img.bump(hostemu::AF_SUM_OFFSET);
    }
    return img.bytes();
}

} // namespace bench
