// The library takes no heap: this program counts every allocator call of its process
// while armed, around the format operation, the items query and the lens-shading
// operation, on every kind of image. The log stand-in captures into fixed storage, so
// reading the lines back afterwards neither hides nor causes a count.
#include <cerrno>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "fs_redirect.h"
#include "log_stub.h"
#include "run_helpers.h"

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

bool g_armed = false;
long g_allocator_calls = 0;

[[maybe_unused]] void note_call()
{
    if (g_armed) {
        ++g_allocator_calls;
    }
}

// Counts the allocator calls that fn makes.
template <typename F> long allocator_calls_of(F fn)
{
    g_allocator_calls = 0;
    g_armed = true;
    fn();
    g_armed = false;
    return g_allocator_calls;
}

} // namespace

#ifndef ZORBEL_SANITIZED_HEAP

// glibc's own allocator under its internal names; every call of the process comes
// here first, the loaded library's included (it binds to the program's symbols).
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size) noexcept
{
    note_call();
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) noexcept
{
    note_call();
    return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size) noexcept
{
    note_call();
    return __libc_realloc(p, size);
}
void free(void *p) noexcept
{
    note_call();
    __libc_free(p);
}
void *memalign(size_t alignment, size_t size) noexcept
{
    note_call();
    return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    note_call();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size) noexcept
{
    note_call();
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
}

namespace {

void *new_block(size_t size)
{
    note_call();
    void *p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void *new_aligned_block(size_t size, std::align_val_t alignment)
{
    note_call();
    void *p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void delete_block(void *p)
{
    note_call();
    __libc_free(p);
}

} // namespace

void *operator new(size_t size) { return new_block(size); }
void *operator new[](size_t size) { return new_block(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    note_call();
    return __libc_malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    note_call();
    return __libc_malloc(size == 0 ? 1 : size);
}
void *operator new(size_t size, std::align_val_t a) { return new_aligned_block(size, a); }
void *operator new[](size_t size, std::align_val_t a) { return new_aligned_block(size, a); }
void operator delete(void *p) noexcept { delete_block(p); }
void operator delete[](void *p) noexcept { delete_block(p); }
void operator delete(void *p, size_t) noexcept { delete_block(p); }
void operator delete[](void *p, size_t) noexcept { delete_block(p); }
void operator delete(void *p, std::align_val_t) noexcept { delete_block(p); }
void operator delete[](void *p, std::align_val_t) noexcept { delete_block(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { delete_block(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { delete_block(p); }

#endif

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

    test_image corrupt = test_image::valid();
    corrupt.bump(MI_SUM);
    corrupt.bump(WB_SUM);
    corrupt.bump(LSC_SUM);
    corrupt.bump(AF_SUM);
    corrupt.bump(PDAF_GAIN_SUM);
    corrupt.bump(DC_SUM);
    struct heap_case {
        const char *name;
        std::vector<uint8_t> image;
        int32_t count;
        bool null_buffer;
        std::vector<property> published;
    };
    const std::vector<heap_case> CASES = {
        {"Valid", test_image::valid().bytes(), 4954, false, {{STATUS_PROPERTY, "ok"}}},
        {"Erased", test_image::erased().bytes(), 4954, false,
         {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "63"}}},
        {"EveryChecksumOff", corrupt.bytes(), 4954, false,
         {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "63"}}},
        {"Short", test_image::valid().bytes(2805), 2805, false,
         {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "40"}}},
        {"NegativeCount", test_image::valid().bytes(), -1, false,
         {{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "63"}}},
        {"ZeroCount", test_image::valid().bytes(), 0, false, {}},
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
