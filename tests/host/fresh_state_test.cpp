// The emulated host's fresh state: putting the library's writable memory back as it
// was after loading gives every run what a dlclose/dlopen cycle gives it: the same
// published status, properties, record bytes and log lines.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "captures.h"
#include "log_stub.h"
#include "property_stub.h"
#include "run_helpers.h"

using namespace fixture;

namespace {

struct named_image {
    std::string name;
    std::vector<uint8_t> bytes;
};

// What one host cycle leaves: everything a test can see of it.
struct outcome {
    std::vector<property> properties;
    std::vector<std::string> lines; // whole texts, line numbers included
    std::vector<uint8_t> record;
    bool operator==(const outcome &) const = default;
};

outcome run_once(const loaded_library &lib, const std::vector<uint8_t> &image)
{
    auto rec = sentinel_record();
    lend_image(*rec, image);
    start_capture();
    lib.format(rec.get());
    lib.query_items(rec.get());
    outcome o{captured_properties(), {}, record_bytes(*rec)};
    for (const log_line &l : captured_lines()) {
        o.lines.push_back(l.text);
    }
    return o;
}

// A failing run, then passing and failing ones: without a fresh state the runs after
// the first would all fail.
std::vector<named_image> images()
{
    eeprom_image corrupt_wb = eeprom_image::valid();
    corrupt_wb.bump(WB_SUM_OFFSET);
    std::vector<named_image> out = {
        {"Erased", eeprom_image::erased().bytes()},
        {"Valid", eeprom_image::valid().bytes()},
        {"CorruptWhiteBalance", corrupt_wb.bytes()},
        {"ValidAgain", eeprom_image::valid().bytes()},
        {"Short", eeprom_image::valid().bytes(2000)},
        {"ValidAfterShort", eeprom_image::valid().bytes()},
    };
#ifdef ZORBEL_SAMPLE_DIR
    // The workstation tool's sample dumps, where it is built.
    std::vector<std::filesystem::path> samples;
    for (const auto &e : std::filesystem::directory_iterator(ZORBEL_SAMPLE_DIR)) {
        if (e.path().extension() == ".bin") {
            samples.push_back(e.path());
        }
    }
    std::sort(samples.begin(), samples.end());
    EXPECT_FALSE(samples.empty());
    for (const std::filesystem::path &p : samples) {
        std::ifstream in(p, std::ios::binary);
        out.push_back({"sample " + p.filename().string(),
                       std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>())});
        out.push_back({"valid after " + p.filename().string(), eeprom_image::valid().bytes()});
    }
#endif
    return out;
}

} // namespace

TEST(FreshState, RestoreGivesWhatAReloadGives)
{
    const std::vector<named_image> runs = images();
    std::vector<outcome> reloaded;
    for (const named_image &img : runs) {
        loaded_library lib;
        reloaded.push_back(run_once(lib, img.bytes));
    }
    ASSERT_FALSE(library_loaded(built_library_path())) << "a reload would not start afresh";

    loaded_library lib;
    EXPECT_GT(lib.fresh_state_size(), 0u);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        lib.restore_fresh_state();
        EXPECT_EQ(run_once(lib, runs[i].bytes), reloaded[i]);
    }
    // The runs tell fresh from carried-over state: a valid image after the erased one
    // publishes "ok" only from a fresh state.
    EXPECT_EQ(reloaded[1].properties, (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
    EXPECT_EQ(reloaded[0].properties,
              (std::vector<property>{{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "63"}}));
}

TEST(FreshState, WithoutRestoreTheStatusCarriesOver)
{
    loaded_library lib;
    (void)run_once(lib, eeprom_image::erased().bytes());
    const outcome carried = run_once(lib, eeprom_image::valid().bytes());
    EXPECT_EQ(carried.properties,
              (std::vector<property>{{STATUS_PROPERTY, "fail"}, {STATUS_VALUE_PROPERTY, "63"}}));
    lib.restore_fresh_state();
    EXPECT_EQ(run_once(lib, eeprom_image::valid().bytes()).properties,
              (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
}

namespace {

template <typename F> F symbol_of(const loaded_library &lib, const char *name)
{
    void *sym = dlsym(lib.handle(), name);
    EXPECT_NE(sym, nullptr) << name;
    F fn = nullptr;
    std::memcpy(&fn, &sym, sizeof fn);
    return fn;
}

} // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBEL_SANITIZED_ADDRESSES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORBEL_SANITIZED_ADDRESSES 1
#endif

// A private copy (a link namespace of its own) has stand-ins of its own, reached
// through its handle; its fresh state is restored all the same.
TEST(FreshState, RestoreOfAPrivateCopy)
{
#ifdef ZORBEL_SANITIZED_ADDRESSES
    GTEST_SKIP() << "AddressSanitizer's runtime cannot be loaded a second time, as a copy in "
                    "a link namespace of its own needs it";
#endif
    loaded_library lib(built_library_path(), {link_namespace::private_copy, nullptr});
    const auto set_log_mode = symbol_of<void (*)(log_stub_mode)>(lib, "log_stub_set_mode");
    const auto clear = symbol_of<void (*)()>(lib, "property_stub_clear");
    const auto count = symbol_of<size_t (*)()>(lib, "property_stub_count");
    const auto entry =
        symbol_of<const property_stub_record *(*)(size_t)>(lib, "property_stub_entry");
    ASSERT_TRUE(set_log_mode != nullptr && clear != nullptr && count != nullptr &&
                entry != nullptr);
    set_log_mode(LOG_STUB_DISCARD);
    const auto status_after = [&](const std::vector<uint8_t> &image) {
        auto rec = sentinel_record();
        lend_image(*rec, image);
        clear();
        lib.format(rec.get());
        return count() == 0 ? std::string() : std::string(entry(0)->value);
    };
    EXPECT_EQ(status_after(eeprom_image::erased().bytes()), "fail");
    EXPECT_EQ(status_after(eeprom_image::valid().bytes()), "fail");
    lib.restore_fresh_state();
    EXPECT_EQ(status_after(eeprom_image::valid().bytes()), "ok");
}
