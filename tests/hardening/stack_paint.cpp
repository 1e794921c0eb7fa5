// Measures the stack that format calls take by painting: a thread runs on a stack of
// our own, filled with a pattern beforehand; afterwards the lowest byte that no longer
// holds the pattern shows how deep the calls went below the caller's frame. The log
// stand-in discards (returns at once), so the figure is the library's own frames plus
// the C library calls it makes (snprintf, open, write, ...).
//   zorbel_stack_paint <limit in bytes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <pthread.h>

#include "device_folder.h"
#include "eeprom_image.h"
#include "log_stub.h"
#include "s5k3l8_vorn_eeprom.h"
#include "sentinel_record.h"

namespace {

constexpr size_t STACK_SIZE = 256 * 1024;
constexpr uint8_t PAINT = 0x5A;

alignas(4096) uint8_t g_stack[STACK_SIZE];
calibration_record g_record;

struct measurement {
    std::vector<std::vector<uint8_t>> images;
    uintptr_t caller_sp = 0;
};

void format_each(const measurement &m)
{
    for (const std::vector<uint8_t> &image : m.images) {
        hostemu::fill_sentinel(g_record);
        g_record.raw_buffer = image.data();
        g_record.raw_num_bytes = static_cast<int32_t>(image.size());
        s5k3l8_vorn_eeprom_format_calibration_data(&g_record);
        s5k3l8_vorn_eeprom_get_calibration_items(&g_record);
    }
}

void *run(void *arg)
{
    auto *m = static_cast<measurement *>(arg);
    m->caller_sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    format_each(*m);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s limit-in-bytes\n", argv[0]);
        return 2;
    }
    const long limit = std::strtol(argv[1], nullptr, 10);
    log_stub_set_mode(LOG_STUB_DISCARD);
    // The export is written for real (its system calls are on the measured path), into
    // a folder of the run's own.
    char camera[] = "/tmp/zorbel-stack-XXXXXX";
    if (mkdtemp(camera) == nullptr) {
        std::perror("zorbel_stack_paint: temporary camera folder");
        return 2;
    }
    hostemu::redirect_camera_dir(camera);

    // The deepest of the paths: every block valid (matrices, dump, export written),
    // every block failing (status text printed), and an erased image.
    hostemu::eeprom_image corrupt = hostemu::eeprom_image::valid();
    corrupt.bump(hostemu::LSC_SUM_OFFSET);
    corrupt.bump(hostemu::DUALCAM_SUM_OFFSET);
    measurement m;
    m.images = {hostemu::eeprom_image::valid().bytes(), corrupt.bytes(),
                hostemu::eeprom_image::erased().bytes()};

    // Once beforehand, so that the loader's lazy binding of the calls' symbols, which
    // runs on the caller's stack at a first call, is not counted as the library's.
    format_each(m);

    std::memset(g_stack, PAINT, sizeof g_stack);
    pthread_attr_t attr;
    pthread_t thread{};
    if (pthread_attr_init(&attr) != 0 ||
        pthread_attr_setstack(&attr, g_stack, sizeof g_stack) != 0 ||
        pthread_create(&thread, &attr, run, &m) != 0 || pthread_join(thread, nullptr) != 0) {
        std::fprintf(stderr, "cannot run the measuring thread\n");
        return 2;
    }
    size_t lowest = 0;
    while (lowest < sizeof g_stack && g_stack[lowest] == PAINT) {
        ++lowest;
    }
    const uintptr_t deepest = reinterpret_cast<uintptr_t>(g_stack + lowest);
    const long used = static_cast<long>(m.caller_sp - deepest);
    std::printf("stack below the caller of one format call: %ld bytes (limit %ld)\n", used, limit);
    std::error_code ignored;
    std::filesystem::remove_all(camera, ignored);
    return used <= limit ? 0 : 1;
}
