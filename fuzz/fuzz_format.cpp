// The fuzz target: the host's path through the library with any count and any bytes,
// checking after every call what no image may ever change.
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

#include <sys/mman.h>
#include <unistd.h>

#include "log_stub.h"
#include "property_stub.h"
#include "s5k3l8_vorn_eeprom.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBEL_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORBEL_FUZZ_ASAN 1
#endif

namespace {

constexpr int32_t OTP_IMAGE_SIZE = 4954;
constexpr int32_t OTP_USED_SIZE = 4856;     // up to the dual-camera checksum byte
constexpr uint32_t ALL_ERROR_BITS = 0x3f;   // module info, AWB, AF, PDAF, LSC, dual camera
constexpr uint32_t DUALCAM_ERROR_BIT = 0x20;
constexpr uint8_t RECORD_PATTERN = 0xA5;
constexpr uint8_t ERASED_BYTE = 0xFF;

constexpr const char STATUS_PROPERTY[] = "persist.camera.otp.main.status";
constexpr const char STATUS_VALUE_PROPERTY[] = "persist.camera.otp.main.status.value";

// The record lives for the whole process, like the host's; prefilled before each input.
calibration_record g_record;
module_table g_table_copy;
const module_table *g_table = nullptr;
uint32_t g_mask_seen = 0;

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

// The lent bytes. With AddressSanitizer a heap block of exactly count bytes; without
// it the last byte sits at the end of a page followed by an unreadable page, so a
// read past the count faults in the plain and the ARM builds as well.
class lent_image {
public:
    lent_image(const uint8_t *bytes, size_t available, size_t count) : count_(count)
    {
#ifdef ZORBEL_FUZZ_ASAN
        data_ = new uint8_t[count];
#else
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t data_pages = (count + page - 1) / page;
        mapping_size_ = (data_pages + 1) * page;
        void *m = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        require(m != MAP_FAILED, "mmap of the lent image");
        mapping_ = static_cast<uint8_t *>(m);
        require(mprotect(mapping_ + data_pages * page, page, PROT_NONE) == 0,
                "mprotect of the guard page");
        data_ = mapping_ + data_pages * page - count;
#endif
        const size_t copied = available < count ? available : count;
        if (copied != 0) {
            std::memcpy(data_, bytes, copied);
        }
        if (count > copied) {
            std::memset(data_ + copied, ERASED_BYTE, count - copied);
        }
    }
    ~lent_image()
    {
#ifdef ZORBEL_FUZZ_ASAN
        delete[] data_;
#else
        munmap(mapping_, mapping_size_);
#endif
    }
    lent_image(const lent_image &) = delete;
    lent_image &operator=(const lent_image &) = delete;

    const uint8_t *data() const { return data_; }
    size_t size() const { return count_; }

private:
    size_t count_;
    uint8_t *data_ = nullptr;
#ifndef ZORBEL_FUZZ_ASAN
    uint8_t *mapping_ = nullptr;
    size_t mapping_size_ = 0;
#endif
};

bool all_pattern(const void *area, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(area);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != RECORD_PATTERN) {
            return false;
        }
    }
    return true;
}

// The areas of the record that are the host's: the library never writes them.
void check_host_areas(const calibration_record &rec)
{
    require(all_pattern(rec.host_bytes_0_39, sizeof rec.host_bytes_0_39), "host bytes 0..39");
    require(all_pattern(rec.host_bytes_to_223, sizeof rec.host_bytes_to_223), "host bytes to 223");
    require(all_pattern(rec.host_bytes_248_279, sizeof rec.host_bytes_248_279), "host bytes 248..279");
    require(all_pattern(rec.host_bytes_418_419, sizeof rec.host_bytes_418_419), "host bytes 418..419");
    require(all_pattern(rec.host_bytes_14588_73919, sizeof rec.host_bytes_14588_73919),
            "host bytes 14588..73919");
    require(all_pattern(rec.host_bytes_75930_76235, sizeof rec.host_bytes_75930_76235),
            "host bytes 75930..76235");
    for (const lsc_table &t : rec.lsc_tables) {
        require(all_pattern(t.host_pad_2_3, sizeof t.host_pad_2_3), "lens-shading table pad");
    }
    require(all_pattern(&rec.OffsetX, sizeof rec.OffsetX) && all_pattern(&rec.OffsetY, sizeof rec.OffsetY) &&
                all_pattern(&rec.RatioX, sizeof rec.RatioX) && all_pattern(&rec.RatioY, sizeof rec.RatioY),
            "PDAF offsets and ratios");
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
    require(same_text(status->name, STATUS_PROPERTY), "status property first");
    if (same_text(status->value, "ok")) {
        require(n == 1, "ok without a value");
        require(g_mask_seen == 0, "ok after an error bit was set");
        require(count >= OTP_USED_SIZE, "ok from a short image");
        return;
    }
    require(same_text(status->value, "fail") && n == 2, "fail with its value");
    const property_stub_record *value = property_stub_entry(1);
    require(same_text(value->name, STATUS_VALUE_PROPERTY), "value property second");
    char *end = nullptr;
    const unsigned long mask = std::strtoul(value->value, &end, 10);
    require(end != value->value && *end == '\0', "value is a decimal number");
    require(mask != 0 && mask <= ALL_ERROR_BITS, "value holds only the six bits");
    const auto bits = static_cast<uint32_t>(mask);
    require((bits & g_mask_seen) == g_mask_seen, "error bits only grow");
    require(count >= OTP_USED_SIZE || (bits & DUALCAM_ERROR_BIT) != 0,
            "a short image fails the dual-camera block");
    g_mask_seen = bits;
}

void check_table()
{
    require(s5k3l8_vorn_eeprom_open_lib() == g_table, "one table address");
    require(std::memcmp(g_table, &g_table_copy, sizeof g_table_copy) == 0, "module table unchanged");
}

void run_null_record()
{
    property_stub_clear();
    s5k3l8_vorn_eeprom_format_calibration_data(nullptr);
    s5k3l8_vorn_eeprom_get_calibration_items(nullptr);
    s5k3l8_vorn_eeprom_format_lensshading(nullptr);
    require(property_stub_count() == 0, "a null record publishes nothing");
}

void run_record(const uint8_t *buffer, int32_t count)
{
    std::memset(&g_record, RECORD_PATTERN, sizeof g_record);
    g_record.raw_buffer = buffer;
    g_record.raw_num_bytes = count;
    property_stub_clear();

    s5k3l8_vorn_eeprom_format_calibration_data(&g_record);
    check_publication(count, buffer != nullptr && count != 0);
    s5k3l8_vorn_eeprom_get_calibration_items(&g_record);
    check_items(g_record);
    s5k3l8_vorn_eeprom_format_lensshading(&g_record);
    require(property_stub_count() <= 2, "the lens-shading operation publishes nothing");
    s5k3l8_vorn_eeprom_get_calibration_items(&g_record);
    check_items(g_record);

    require(g_record.raw_buffer == buffer && g_record.raw_num_bytes == count,
            "the image pointer and count are the host's");
    check_host_areas(g_record);
}

} // namespace

namespace fuzz {

void start()
{
    log_stub_set_mode(LOG_STUB_DISCARD);
    redirect_camera_dir_to_temp();
    g_table = s5k3l8_vorn_eeprom_open_lib();
    std::memcpy(&g_table_copy, g_table, sizeof g_table_copy);
}

void run_input(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return;
    }
    const auto count = static_cast<int16_t>(static_cast<uint16_t>(data[0] | (data[1] << 8)));
    const uint8_t *bytes = data + 2;
    const size_t available = size - 2;

    if (count == NULL_RECORD_COUNT) {
        run_null_record();
    } else if (count == NULL_BUFFER_COUNT) {
        run_record(nullptr, OTP_IMAGE_SIZE);
    } else {
        const lent_image image(bytes, available, count > 0 ? static_cast<size_t>(count) : 0);
        run_record(image.data(), count);
    }
    check_table();
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::run_input(data, size);
    return 0;
}
