// N calls of one case, for counting instructions on a build without Google Benchmark
// (the 32-bit ARM one, under qemu-arm): the library loaded as the host loads it, the
// floors checked against it first, the log stand-in discarding. scripts/arm-instructions
// runs it for two values of N and takes the difference per call.
//   zorbel_count_calls CASE N      CASE: a (format of the valid image), c (the floor),
//                                  g (the floor with the library's log calls), d (the
//                                  items query), e (format of an erased image)
//   zorbel_count_calls stack       the painted stack of format calls, with the log
//                                  stand-in discarding and with it formatting each line
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "device_folder.h"
#include "eeprom_image.h"
#include "floor_checks.h"
#include "floor_honest.h"
#include "loader.h"
#include "log_calls_floor.h"
#include "log_stub.h"
#include "painted_stack.h"
#include "property_stub.h"
#include "sentinel_record.h"

namespace {

int run_case(char which, long calls)
{
    const hostemu::loaded_library lib(hostemu::built_library_path());
    const std::vector<uint8_t> image = hostemu::eeprom_image::valid().bytes();
    std::string error;
    if (!bench::check_floor(lib.format_calibration_data, lib.get_calibration_items, image, error) ||
        !bench::check_log_calls_floor(lib.format_calibration_data, image, error)) {
        std::fprintf(stderr, "zorbel_count_calls: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> erased = hostemu::eeprom_image::erased().bytes();
    auto rec = hostemu::sentinel_record();
    hostemu::lend_image(*rec, which == 'e' ? erased : image);
    log_stub_set_mode(LOG_STUB_DISCARD);
    uint32_t failed = 0;
    for (long i = 0; i < calls; ++i) {
        // The property stand-in keeps a bounded number of entries: the same work each call.
        property_stub_clear();
        switch (which) {
        case 'a':
        case 'e':
            lib.format(rec.get());
            break;
        case 'd':
            lib.query_items(rec.get());
            break;
        case 'c':
            failed |= bench::format_floor(rec.get());
            break;
        default:
            failed |= bench::format_floor_with_logs(rec.get());
            break;
        }
    }
    std::printf("case %c: %ld calls, floor error bits 0x%x\n", which, calls, failed);
    return failed == 0 ? 0 : 1;
}

struct stack_run {
    const hostemu::loaded_library *lib;
    std::vector<std::vector<uint8_t>> images;
};

void format_each(void *context)
{
    const auto *run = static_cast<const stack_run *>(context);
    for (const std::vector<uint8_t> &image : run->images) {
        auto rec = hostemu::sentinel_record();
        hostemu::lend_image(*rec, image);
        run->lib->format(rec.get());
        run->lib->query_items(rec.get());
        property_stub_clear();
    }
}

// The deepest paths: every block valid (matrices, dump, export written into a
// temporary camera folder), two failing (status text), an erased image.
int paint_stack()
{
    const hostemu::loaded_library lib(hostemu::built_library_path());
    std::string folder = (std::filesystem::temp_directory_path() / "zorbel-paint-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "zorbel_count_calls: no temporary camera folder\n");
        return 1;
    }
    hostemu::redirect_camera_dir(folder);
    hostemu::eeprom_image corrupt = hostemu::eeprom_image::valid();
    corrupt.bump(hostemu::LSC_SUM_OFFSET);
    corrupt.bump(hostemu::DUALCAM_SUM_OFFSET);
    stack_run run = {&lib,
                     {hostemu::eeprom_image::valid().bytes(), corrupt.bytes(),
                      hostemu::eeprom_image::erased().bytes()}};
    log_stub_set_mode(LOG_STUB_DISCARD);
    const size_t discarding = bench::painted_stack_bytes(format_each, &run);
    log_stub_set_mode(LOG_STUB_FORMAT);
    const size_t formatting = bench::painted_stack_bytes(format_each, &run);
    log_stub_set_mode(LOG_STUB_DISCARD);
    hostemu::stop_camera_redirect();
    std::filesystem::remove_all(folder);
    if (discarding == 0 || formatting == 0) {
        std::fprintf(stderr, "zorbel_count_calls: cannot run the painted thread\n");
        return 1;
    }
    std::printf("painted stack of format calls: %zu bytes with the log discarding, %zu bytes "
                "with each line formatted\n",
                discarding, formatting);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "stack") == 0) {
        try {
            return paint_stack();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "zorbel_count_calls: %s\n", e.what());
            return 1;
        }
    }
    if (argc != 3 || std::strlen(argv[1]) != 1 || std::strchr("acdeg", argv[1][0]) == nullptr) {
        std::fprintf(stderr, "usage: %s a|c|d|e|g CALLS, or %s stack\n", argv[0], argv[0]);
        return 2;
    }
    try {
        return run_case(argv[1][0], std::strtol(argv[2], nullptr, 10));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zorbel_count_calls: %s\n", e.what());
        return 1;
    }
}
