// The library takes no heap: this program counts every allocator call of its process
// (the emulated host's counting allocator) around the format operation, the items query and the
// lens-shading operation, on every kind of image. The log stand-in captures into fixed storage, so
// reading the lines back afterwards neither hides nor causes a count.
#include <cerrno>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "alloc_count.h"
#include "device_folder.h"
#include "log_stub.h"
#include "run_helpers.h"
#include "temp_dir.h"

using namespace fixture;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBEL_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORBEL_SANITIZED_HEAP 1
#endif

namespace {

// Counts the allocator calls that fn makes.
template <typename F> long allocator_calls_of(F fn)
{
#ifdef ZORBEL_SANITIZED_HEAP
    fn();
    return 0;
#else
    const uint64_t before = hostemu::allocator_call_count();
    fn();
    return static_cast<long>(hostemu::allocator_call_count() - before);
#endif
}

} // namespace

namespace {

#ifdef ZORBEL_SANITIZED_HEAP
constexpr bool SANITIZED_HEAP = true;
#else
constexpr bool SANITIZED_HEAP = false;
#endif
constexpr const char SANITIZED_HEAP_SKIP[] =
    "AddressSanitizer replaces the allocator; counting needs the process's own";

} // namespace

TEST(NoHeap, CounterSeesAllocationsMadeOnPurpose)
{
    if (SANITIZED_HEAP) {
        GTEST_SKIP() << SANITIZED_HEAP_SKIP;
    }
    // Two calls each: the allocation and its release.
    EXPECT_EQ(allocator_calls_of([] {
                  void *volatile p = std::malloc(16);
                  std::free(p);
              }),
              2);
    EXPECT_EQ(allocator_calls_of([] {
                  int *volatile p = new int(7);
                  delete p;
              }),
              2);
    // A capture of many lines allocates nothing: the stand-in keeps them in place.
    start_capture();
    EXPECT_EQ(allocator_calls_of([] {
                  for (int i = 0; i < 100; ++i) {
                      __android_log_print(6, "zorbel", "line %d %f %s\n", i, 1.5, "text");
                  }
              }),
              0);
    EXPECT_EQ(log_stub_count(), 100u);
}

TEST(NoHeap, FormatItemsAndLensShadingAllocateNothing)
{
    if (SANITIZED_HEAP) {
        GTEST_SKIP() << SANITIZED_HEAP_SKIP;
    }
    const temp_dir camera;
    redirect_camera_dir(camera.path());

    eeprom_image corrupt = eeprom_image::valid();
    corrupt.bump(MODULE_SUM_OFFSET);
    corrupt.bump(WB_SUM_OFFSET);
    corrupt.bump(LSC_SUM_OFFSET);
    corrupt.bump(AF_SUM_OFFSET);
    corrupt.bump(PDAF_GAIN_SUM_OFFSET);
    corrupt.bump(DUALCAM_SUM_OFFSET);
    struct heap_case {
        const char *name;
        std::vector<uint8_t> image;
        int32_t count;
        bool null_buffer;
        std::vector<property> published;
    };
    const std::vector<heap_case> CASES = {
        {"Valid", eeprom_image::valid().bytes(), 4954, false, {{STATUS_PROPERTY, "ok"}}},
        {"Erased",
         eeprom_image::erased().bytes(),
         4954,
         false,
         {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "63"}}},
        {"EveryChecksumOff",
         corrupt.bytes(),
         4954,
         false,
         {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "63"}}},
        {"Short",
         eeprom_image::valid().bytes(2805),
         2805,
         false,
         {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "40"}}},
        {"NegativeCount",
         eeprom_image::valid().bytes(),
         -1,
         false,
         {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "63"}}},
        {"ZeroCount", eeprom_image::valid().bytes(), 0, false, {}},
        {"NullBuffer", {}, 4954, true, {}},
    };
    for (const heap_case &c : CASES) {
        SCOPED_TRACE(c.name);
        loaded_library lib;
        auto rec = sentinel_record();
        rec->raw_buffer = c.null_buffer ? nullptr : c.image.data();
        rec->raw_num_bytes = c.count;
        start_capture();
        (void)take_redirect_counts();
        EXPECT_EQ(allocator_calls_of([&] {
                      lib.format_calibration_data(rec.get());
                      lib.get_calibration_items(rec.get());
                      lib.format_lensshading(rec.get());
                      lib.get_calibration_items(rec.get());
                  }),
                  0);
        // The calls did their work while counted: lines, properties, the export.
        EXPECT_EQ(captured_properties(), c.published);
        EXPECT_GE(log_stub_count(), 3u);
        EXPECT_EQ(log_stub_dropped(), 0u);
        EXPECT_EQ(take_redirect_counts().writes, std::string(c.name) == "Valid" ? 1 : 0);
    }
}

TEST(NoHeap, NullRecordAllocatesNothing)
{
    if (SANITIZED_HEAP) {
        GTEST_SKIP() << SANITIZED_HEAP_SKIP;
    }
    loaded_library lib;
    start_capture();
    EXPECT_EQ(allocator_calls_of([&] {
                  lib.format_calibration_data(nullptr);
                  lib.get_calibration_items(nullptr);
                  lib.format_lensshading(nullptr);
              }),
              0);
    EXPECT_EQ(log_stub_count(), 4u);
}
