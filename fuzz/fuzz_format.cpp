// The fuzz target: the host's path through the library with any count and any bytes,
// checking after every call what no image may ever change. The library is loaded as
// the host loads it, and each input starts from its freshly loaded state.
//
// An input is a count and image bytes:
//   bytes 0..1  the count, signed 16-bit little-endian, so negative counts, zero,
//               short images, the whole image and counts past it all occur;
//   bytes 2..   the image. The library is lent exactly max(count, 0) bytes: these,
//               then 0xFF (what an unprogrammed EEPROM reads) where the input ends
//               before the count.
// Two counts stand for the host's worst slips: NULL_RECORD_COUNT passes no record,
// NULL_BUFFER_COUNT a record without an image but with the full count.
#include "fuzz_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "device_folder.h"
#include "fixed_names.h"
#include "lent_image.h"
#include "log_check.h"
#include "loader.h"
#include "log_stub.h"
#include "property_stub.h"
#include "reference_check.h"
#include "reference_layout.h"
#include "s5k3l8_vorn_eeprom.h"
#include "sentinel_record.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBEL_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORBEL_FUZZ_ASAN 1
#endif

namespace {

using hostemu::ERR_ALL;
using hostemu::ERR_DUALCAM;
using hostemu::IMAGE_SIZE;
using hostemu::USED_SIZE;

// With AddressSanitizer a heap block of exactly count bytes; without it the last byte
// sits at the end of a page followed by an unreadable page, so a read past the count
// faults in the plain and the ARM builds as well.
#ifdef ZORBEL_FUZZ_ASAN
constexpr hostemu::lending LENDING = hostemu::lending::exact_heap_block;
#else
constexpr hostemu::lending LENDING = hostemu::lending::before_guard_page;
#endif

// The library as the host loads it, and the record, which lives for the whole process
// like the host's and is prefilled before each input.
std::unique_ptr<hostemu::loaded_library> g_lib;
calibration_record g_record;
module_table g_table_copy;
uint32_t g_mask_seen = 0;
char g_camera_dir[512];
std::string g_export_path; // the export as it lands in g_camera_dir

[[noreturn]] void breach(const char *what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    __builtin_trap();
}

void require(bool holds, const char *what)
{
    if (!holds) {
        breach(what);
    }
}

void check_host_areas(const calibration_record &rec)
{
    const char *touched = hostemu::touched_host_area(rec);
    require(touched == nullptr, touched != nullptr ? touched : "");
}

void check_items(const calibration_record &rec)
{
    const uint32_t *w = rec.calibration_items;
    require(w[0] == 0 && w[4] == 0 && w[5] == 0, "always-zero item words");
    require(w[1] <= 1 && w[2] <= 1 && w[3] <= 1, "validity item words are 0 or 1");
}

bool same_text(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

// What the format call published: nothing for a rejected call, "ok" alone, or "fail"
// with a mask that holds every bit seen before in this process.
void check_publication(int32_t count, bool accepted)
{
    const size_t n = property_stub_count();
    if (!accepted) {
        require(n == 0, "a rejected call publishes nothing");
        return;
    }
    require(n == 1 || n == 2, "one or two properties per run");
    const property_stub_record *status = property_stub_entry(0);
    require(same_text(status->name, hostemu::STATUS_PROPERTY), "status property first");
    if (same_text(status->value, hostemu::STATUS_OK)) {
        require(n == 1, "ok without a value");
        require(g_mask_seen == 0, "ok after an error bit was set");
        require(count >= static_cast<int32_t>(USED_SIZE), "ok from a short image");
        return;
    }
    require(same_text(status->value, hostemu::STATUS_FAIL) && n == 2, "fail with its value");
    const property_stub_record *value = property_stub_entry(1);
    require(same_text(value->name, hostemu::STATUS_VALUE_PROPERTY), "value property second");
    char *end = nullptr;
    const unsigned long mask = std::strtoul(value->value, &end, 10);
    require(end != value->value && *end == '\0', "value is a decimal number");
    require(mask != 0 && mask <= ERR_ALL, "value holds only the six bits");
    const auto bits = static_cast<uint32_t>(mask);
    require((bits & g_mask_seen) == g_mask_seen, "error bits only grow");
    require(count >= static_cast<int32_t>(USED_SIZE) || (bits & ERR_DUALCAM) != 0,
            "a short image fails the dual-camera block");
    g_mask_seen = bits;
}

void check_table()
{
    require(g_lib->open_lib() == &g_lib->table(), "one table address");
    require(std::memcmp(&g_lib->table(), &g_table_copy, sizeof g_table_copy) == 0,
            "module table unchanged");
}

void run_null_record()
{
    property_stub_clear();
    g_lib->format(nullptr);
    g_lib->query_items(nullptr);
    g_lib->format_lensshading(nullptr);
    require(property_stub_count() == 0, "a null record publishes nothing");
}

void run_record(const uint8_t *buffer, int32_t count)
{
    hostemu::fill_sentinel(g_record);
    g_record.raw_buffer = buffer;
    g_record.raw_num_bytes = count;
    property_stub_clear();
    (void)::unlink(g_export_path.c_str()); // absent before the first input; else the last one's

    g_lib->format(&g_record);
    check_publication(count, buffer != nullptr && count != 0);
    g_lib->query_items(&g_record);
    check_items(g_record);
    g_lib->format_lensshading(&g_record);
    require(property_stub_count() <= 2, "the lens-shading operation publishes nothing");
    g_lib->query_items(&g_record);
    check_items(g_record);

    require(g_record.raw_buffer == buffer && g_record.raw_num_bytes == count,
            "the image pointer and count are the host's");
    check_host_areas(g_record);
    fuzz::check_against_reference({buffer, count}, g_record, g_export_path);
    fuzz::check_logged_values({buffer, count}, g_record);
}

// A crash (a trap, a sanitizer's report, a signal) ends the process without its exit
// handlers. A child that waits for the end of its parent, on a pipe whose other end
// only the parent holds, removes the camera folder however the parent ended.
void remove_folder_after_exit(const char *dir)
{
    static char file[sizeof g_camera_dir + sizeof hostemu::EXPORT_NAME + 1];
    std::snprintf(file, sizeof file, "%s/%s", dir, hostemu::EXPORT_NAME);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("zorbel fuzz: pipe for the folder's removal");
        std::abort();
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("zorbel fuzz: child for the folder's removal");
        std::abort();
    }
    if (pid == 0) {
        (void)::close(ends[1]);
        // Away from the terminal's signals and from the parent's output, which others
        // may read until every holder has closed it.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            (void)std::signal(sig, SIG_IGN);
        }
        const int none = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2 && none >= 0; ++fd) {
            (void)::dup2(none, fd);
        }
        char byte = 0;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        // Only the export is ever made in the folder.
        (void)::unlink(file);
        (void)::rmdir(dir);
        _exit(0);
    }
    (void)::close(ends[0]); // the write end stays open, unused, until the parent ends
}

} // namespace

namespace fuzz {

void start()
{
    // Kept, formatted: the golden ratios, the ids, the date and the checksums reach
    // nothing but the log.
    log_stub_set_mode(LOG_STUB_CAPTURE);
    redirect_camera_dir_to_temp();
    try {
        g_lib = std::make_unique<hostemu::loaded_library>();
    } catch (const hostemu::load_error &e) {
        std::fprintf(stderr, "zorbel fuzz: %s\n", e.what());
        std::abort();
    }
    std::memcpy(&g_table_copy, &g_lib->table(), sizeof g_table_copy);
}

void redirect_camera_dir_to_temp()
{
    const char *tmp = std::getenv("TMPDIR");
    const int n = std::snprintf(g_camera_dir, sizeof g_camera_dir, "%s/zorbel-fuzz-XXXXXX",
                                tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (n <= 0 || static_cast<size_t>(n) >= sizeof g_camera_dir ||
        mkdtemp(g_camera_dir) == nullptr) {
        std::perror("zorbel fuzz: temporary camera folder");
        std::abort();
    }
    hostemu::redirect_camera_dir(g_camera_dir);
    g_export_path = std::string(g_camera_dir) + "/" + hostemu::EXPORT_NAME;
    remove_folder_after_exit(g_camera_dir);
    (void)std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_camera_dir, ignored);
    });
}

void run_input(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return;
    }
    const auto count = static_cast<int16_t>(static_cast<uint16_t>(data[0] | (data[1] << 8)));
    const std::span<const uint8_t> bytes(data + 2, size - 2);
    // Every input starts from the library's freshly loaded state.
    g_lib->restore_fresh_state();
    g_mask_seen = 0;
    log_stub_clear();

    if (count == NULL_RECORD_COUNT) {
        run_null_record();
    } else if (count == NULL_BUFFER_COUNT) {
        run_record(nullptr, static_cast<int32_t>(IMAGE_SIZE));
    } else {
        const hostemu::lent_image image(bytes, count > 0 ? static_cast<size_t>(count) : 0, LENDING);
        run_record(image.data(), count);
    }
    check_table();
}

} // namespace fuzz
