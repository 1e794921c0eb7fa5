// zorbel_history_generator HISTORY COUNT [RUNS] [SEED] [LIMITS]: a history of COUNT
// modules for the history's benchmarks, kept through the recorder as check keeps a lot:
// RUNS runs (default 100) at four stations an hour apart, each module a dump of its own.
// The dumps are variations of the builder's valid image (white balance, AF codes, module
// and lens ids, production dates over 40 weeks; one in 30 with a corrupt AF block), 4096
// of them each run once through the library; every module takes one and writes its
// serial into the image's unused bytes, so that each is another file with a digest of
// its own and the same decoded values. One module in 50 is checked again in the next run.
// Not a benchmark itself: scripts/history-bench times the tool on what it writes.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "eeprom_image.h"
#include "history/digest.h"
#include "history/recorder.h"
#include "history/schema.h"
#include "loader.h"
#include "log_stub.h"
#include "reference_fields.h"
#include "reference_layout.h"
#include "run/judged.h"
#include "run/library.h"
#include "sentinel_record.h"

namespace {

constexpr size_t TEMPLATES = 4096;
constexpr size_t SERIAL_OFFSET = hostemu::USED_SIZE; // the first byte no block holds
constexpr int64_t FIRST_RUN_US = 1704096000000000;   // 2024-01-01T08:00:00Z
constexpr int64_t HOUR_US = 3600000000;
constexpr int64_t MODULE_US = 10000; // between two checks of a run
constexpr unsigned STATIONS = 4;
constexpr unsigned CORRUPT_ONE_IN = 30;
constexpr unsigned RECHECK_ONE_IN = 50;
constexpr int STROKE_MAX = 600; // of the sample limits: a longer stroke breaks the rule

// A dump's bytes, run through the library and judged as the reference layout judges
// it, as the recorder takes a check's judged dump.
struct judged_template {
    files::dump_file dump;
    run::result result;
    run::judged_dump judged;
};

void judge(hostemu::loaded_library &lib, const std::vector<uint8_t> &bytes, bool limits,
           judged_template &t)
{
    t.dump.bytes = bytes;
    t.dump.file_size = bytes.size();
    t.result.image = bytes;
    hostemu::lend_image(*t.result.record, t.result.image);
    lib.restore_fresh_state();
    lib.format(t.result.record.get());
    t.judged.dump = &t.dump;
    t.judged.run = &t.result;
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
        if (t.judged.block(hostemu::block_of(*meshes[m])).valid()) {
            t.judged.figures[m] =
                hostemu::figures_of(hostemu::decoded_mesh(*meshes[m], t.judged.sources()));
        }
    }
    if (limits) {
        t.judged.limits.emplace();
        const auto &af = t.judged.block(hostemu::auto_focus_block());
        const hostemu::dump_field *stroke = hostemu::find_field("auto_focus", "stroke");
        if (af.valid() &&
            hostemu::decoded_element(*stroke, t.judged.sources()).integer > STROKE_MAX) {
            run::broken_rule &r = t.judged.limits->broken.emplace_back();
            r.rule = "auto_focus.stroke";
            r.value.type = run::rule_value_kind::integer;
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
    img.set_be16(hostemu::WB_R_GR_OFFSET, static_cast<uint16_t>(563 + wb(rng)));
    img.set_be16(hostemu::WB_B_GB_OFFSET, static_cast<uint16_t>(634 + wb(rng)));
    img.set_be16(hostemu::WB_GOLDEN_R_GR_OFFSET, 573);
    img.set_be16(hostemu::WB_GOLDEN_B_GR_OFFSET, 614);
    img.set_be16(hostemu::AF_INFINITY_OFFSET, static_cast<uint16_t>(180 + af(rng) / 2));
    img.set_be16(hostemu::AF_MACRO_OFFSET, static_cast<uint16_t>(620 + af(rng)));
    img.set(hostemu::MODULE_ID_OFFSET, static_cast<uint8_t>(0x11 + rng() % 2));
    img.set(hostemu::LENS_ID_OFFSET, static_cast<uint8_t>(0x22 + rng() % 2));
    // Weeks from 2023-10-02: day of the year's 275th on, as year, month and day.
    const int day = 275 + week(rng) * 7 + static_cast<int>(rng() % 7);
    const int year = day > 365 ? 24 : 23;
    int left = day > 365 ? day - 365 : day;
    const int lengths[] = {31, year == 24 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 1;
    while (left > lengths[month - 1]) {
        left -= lengths[month - 1];
        ++month;
    }
    img.set(hostemu::YEAR_OFFSET, static_cast<uint8_t>(year));
    img.set(hostemu::MONTH_OFFSET, static_cast<uint8_t>(month));
    img.set(hostemu::DAY_OFFSET, static_cast<uint8_t>(left));
    img.fix_sums();
    if (rng() % CORRUPT_ONE_IN == 0) {
        img.bump(hostemu::AF_SUM_OFFSET);
    }
    return img.bytes();
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw cli::input_error(path + ": cannot read");
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 6) {
        std::cerr << "usage: zorbel_history_generator HISTORY COUNT [RUNS] [SEED] [LIMITS]\n";
        return 2;
    }
    try {
        const size_t count = std::strtoull(argv[2], nullptr, 10);
        const size_t runs = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100;
        std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 31);
        const std::string limits = argc > 5 ? argv[5] : "";
        log_stub_set_mode(LOG_STUB_DISCARD);
        hostemu::loaded_library lib;
        std::vector<std::unique_ptr<judged_template>> templates;
        for (size_t i = 0; i < TEMPLATES; ++i) {
            templates.push_back(std::make_unique<judged_template>());
            judge(lib, varied_image(rng), !limits.empty(), *templates.back());
        }
        history::history_db db = history::open_to_write(argv[1]);
        history::run_facts facts;
        facts.command = "check";
        facts.host = "bench-host";
        facts.tool_version = "bench";
        facts.library_path = hostemu::built_library_path();
        facts.library_build_id = history::library_build_id(facts.library_path);
        if (!limits.empty()) {
            facts.limits = history::limits_facts{limits, file_text(limits)};
        }
        const size_t per_run = (count + runs - 1) / runs;
        std::vector<std::pair<size_t, size_t>> again; // module serial, template, for the next run
        size_t serial = 0;
        for (size_t r = 0; r < runs && serial < count; ++r) {
            facts.station = "line-" + std::to_string(1 + r % STATIONS);
            facts.started_us = FIRST_RUN_US + static_cast<int64_t>(r) * HOUR_US;
            history::recorder rec(db, facts);
            int64_t at = facts.started_us;
            std::vector<std::pair<size_t, size_t>> next;
            const auto keep = [&](size_t s, size_t t) {
                judged_template &j = *templates[t];
                std::vector<uint8_t> &image = j.result.image;
                for (size_t b = 0; b < sizeof s; ++b) {
                    image[SERIAL_OFFSET + b] = static_cast<uint8_t>(s >> (8 * b));
                }
                const std::string path =
                    "lot" + std::to_string(r) + "/m" + std::to_string(s) + ".bin";
                at += MODULE_US;
                rec.add(j.judged, path, image.size(), history::digest_of(image), at);
            };
            for (const auto &[s, t] : again) {
                keep(s, t);
            }
            for (size_t k = 0; k < per_run && serial < count; ++k, ++serial) {
                const size_t t = rng() % TEMPLATES;
                keep(serial, t);
                if (rng() % RECHECK_ONE_IN == 0) {
                    next.emplace_back(serial, t);
                }
            }
            rec.finish(at + MODULE_US);
            again = std::move(next);
        }
        std::cout << serial << " modules in " << runs << " runs\n";
    } catch (const cli::input_error &e) {
        std::cerr << "zorbel_history_generator: " << e.what() << "\n";
        return 2;
    }
    return 0;
}
