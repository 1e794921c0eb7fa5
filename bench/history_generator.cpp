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
#include "history_modules.h"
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
constexpr unsigned RECHECK_ONE_IN = 50;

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
        std::vector<std::unique_ptr<bench::judged_template>> templates;
        for (size_t i = 0; i < TEMPLATES; ++i) {
            templates.push_back(std::make_unique<bench::judged_template>());
            bench::judge(lib, bench::varied_image(rng), !limits.empty(), *templates.back());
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
                bench::judged_template &j = *templates[t];
                std::vector<uint8_t> &image = j.result.image;
                for (size_t b = 0; b < sizeof s; ++b) {
                    image[SERIAL_OFFSET + b] = static_cast<uint8_t>(s >> (8 * b));
                }
                const std::string path =
                    "lot" + std::to_string(r) + "/m" + std::to_string(s) + ".bin";
                at += MODULE_US;
                j.dump.path = path;
                rec.add(j.entry(), image.size(), history::digest_of(image), at);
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
