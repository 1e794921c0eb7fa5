// The reference's decoding of an image into the record, the status and the export,
// and its comparison with what the library did.
#include "reference_check.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixed_names.h"
#include "property_stub.h"
#include "reference_fields.h"
#include "reference_layout.h"
#include "sentinel_record.h"

namespace fuzz {
namespace {

using hostemu::block_verdict;

// The record of the run as the reference has it; static, as it is large.
calibration_record g_expected;

[[noreturn]] void differs(const char *what)
{
    std::fprintf(stderr, "fuzz: the library differs from the reference: %s\n", what);
    __builtin_trap();
}

void require(bool holds, const char *what)
{
    if (!holds) {
        differs(what);
    }
}

// The field of that block and name in the reference's field table, which the image
// stores.
const hostemu::dump_field &stored_field(const char *block, const char *name)
{
    const hostemu::dump_field *f = hostemu::find_field(block, name);
    if (f == nullptr || !hostemu::is_stored(*f)) {
        differs("a field the reference's table stores");
    }
    return *f;
}

// Element i of that field as the image stores it; the field's block lies in the image.
int64_t stored(std::span<const uint8_t> img, const char *block, const char *name, size_t i = 0)
{
    return hostemu::stored_element(stored_field(block, name), img, i);
}

float ratio(std::span<const uint8_t> img, const char *name)
{
    return static_cast<float>(stored(img, "white_balance", name)) / hostemu::WB_RATIO_SCALE;
}

void expect_white_balance(calibration_record &rec, std::span<const uint8_t> img)
{
    for (float &f : rec.awb_r_over_gr) {
        f = ratio(img, "r_gr");
    }
    for (float &f : rec.awb_b_over_gb) {
        f = ratio(img, "b_gb");
    }
    rec.awb_gr_over_gb = 1.0f / ratio(img, "gb_gr"); // +inf for a stored 0
}

void expect_auto_focus(calibration_record &rec, std::span<const uint8_t> img)
{
    const auto infinity = static_cast<int16_t>(stored(img, "auto_focus", "infinity"));
    const auto macro = static_cast<int16_t>(stored(img, "auto_focus", "macro"));
    rec.af_macro_dac = macro;
    rec.af_infinity_dac = infinity;
    rec.af_starting_dac = infinity;
    rec.af_macro_margin = 0.15f;
    // Negative zero unless the infinity code is negative; then the share of the span
    // from infinity to macro that lies below 0 (+inf for an empty span).
    rec.af_infinity_margin = -0.0f;
    if (infinity < 0) {
        const float span = static_cast<float>(macro - infinity);
        rec.af_infinity_margin = 0.0f - static_cast<float>(infinity) / span;
    }
}

void expect_lens_shading(calibration_record &rec, std::span<const uint8_t> img)
{
    const hostemu::dump_field &r = stored_field("lens_shading", "r");
    const hostemu::dump_field &gr = stored_field("lens_shading", "gr");
    const hostemu::dump_field &gb = stored_field("lens_shading", "gb");
    const hostemu::dump_field &b = stored_field("lens_shading", "b");
    for (lsc_table &t : rec.lsc_tables) {
        t.mesh_size = static_cast<int16_t>(hostemu::MESH_COUNT);
        for (size_t c = 0; c < hostemu::MESH_COUNT; ++c) {
            t.r_gain[c] = static_cast<float>(hostemu::stored_element(r, img, c));
            t.gr_gain[c] = static_cast<float>(hostemu::stored_element(gr, img, c));
            t.gb_gain[c] = static_cast<float>(hostemu::stored_element(gb, img, c));
            t.b_gain[c] = static_cast<float>(hostemu::stored_element(b, img, c));
        }
    }
}

void expect_pdaf(calibration_record &rec, std::span<const uint8_t> img)
{
    rec.VersionNum = static_cast<uint16_t>(stored(img, "pdaf", "version"));
    rec.MapWidth = static_cast<uint16_t>(stored(img, "pdaf", "map_width"));
    rec.MapHeight = static_cast<uint16_t>(stored(img, "pdaf", "map_height"));
    // The maps hold more entries than the image fills; the rest are cleared.
    std::memset(rec.Left_GainMap, 0, sizeof rec.Left_GainMap);
    std::memset(rec.Right_GainMap, 0, sizeof rec.Right_GainMap);
    const hostemu::dump_field &left = stored_field("pdaf", "left");
    const hostemu::dump_field &right = stored_field("pdaf", "right");
    for (size_t c = 0; c < hostemu::MESH_COUNT; ++c) {
        rec.Left_GainMap[c] = static_cast<uint16_t>(hostemu::stored_element(left, img, c));
        rec.Right_GainMap[c] = static_cast<uint16_t>(hostemu::stored_element(right, img, c));
    }
    const hostemu::dump_field &coefficients = stored_field("pdaf", "pdccc.coefficients");
    for (size_t i = 0; i < hostemu::PDCCC_COEFF_COUNT; ++i) {
        rec.pdccc_coeff[i] = static_cast<int16_t>(hostemu::stored_element(coefficients, img, i));
    }
    rec.pdccc_q_format = static_cast<uint16_t>(stored(img, "pdaf", "pdccc.q_format"));
    rec.pdccc_width = static_cast<uint16_t>(stored(img, "pdaf", "pdccc.width"));
    rec.pdccc_height = static_cast<uint16_t>(stored(img, "pdaf", "pdccc.height"));
}

// "ok" exactly when every block is valid, else "fail" with the mask of the blocks that
// are not, in decimal; nothing for a call the library refuses. The order and the names
// of the properties are checked by the target itself.
void check_publication(bool accepted, uint32_t mask)
{
    const size_t n = property_stub_count();
    if (!accepted) {
        require(n == 0, "a refused call publishes nothing");
        return;
    }
    const bool ok = n >= 1 && std::strcmp(property_stub_entry(0)->value, hostemu::STATUS_OK) == 0;
    require(ok == (mask == 0), "\"ok\" exactly when every block is valid");
    if (mask == 0) {
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(mask));
    require(n == 2 && std::strcmp(property_stub_entry(1)->value, text) == 0,
            "the value is the mask of the blocks not valid");
}

void check_record(const calibration_record &rec)
{
    const auto *want = reinterpret_cast<const uint8_t *>(&g_expected);
    const auto *got = reinterpret_cast<const uint8_t *>(&rec);
    if (std::memcmp(want, got, sizeof rec) == 0) {
        return;
    }
    size_t at = 0;
    while (want[at] == got[at]) {
        ++at;
    }
    std::fprintf(stderr, "fuzz: record byte %zu is 0x%02x, the reference says 0x%02x\n", at,
                 got[at], want[at]);
    differs("the record");
}

// The blob alone, mode 0644, when the dual-camera block is valid; else no file.
void check_export(const std::string &path, std::span<const uint8_t> img, bool written)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (!written) {
        const bool absent = fd < 0 && errno == ENOENT;
        if (fd >= 0) {
            (void)::close(fd); // read only
        }
        require(absent, "no export without a valid dual-camera block");
        return;
    }
    require(fd >= 0, "the export of a valid dual-camera block");
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    static uint8_t bytes[hostemu::DUALCAM_BLOB_SIZE + 1];
    size_t size = 0;
    ssize_t n = 0;
    while (size < sizeof bytes && (n = ::read(fd, bytes + size, sizeof bytes - size)) > 0) {
        size += static_cast<size_t>(n);
    }
    (void)::close(fd); // read only
    require(stated && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0644,
            "the export is a file of mode 0644");
    require(size == hostemu::DUALCAM_BLOB_SIZE &&
                std::memcmp(bytes, img.data() + hostemu::DUALCAM_BLOB_OFFSET, size) == 0,
            "the export holds the blob and nothing else");
}

} // namespace

void check_against_reference(const lent_view &lent, const calibration_record &rec,
                             const std::string &export_path)
{
    const bool accepted = lent.buffer != nullptr && lent.count != 0;
    const size_t lent_size =
        lent.buffer != nullptr && lent.count > 0 ? static_cast<size_t>(lent.count) : 0;
    const std::span<const uint8_t> img(lent.buffer, lent_size);

    hostemu::fill_sentinel(g_expected);
    g_expected.raw_buffer = lent.buffer;
    g_expected.raw_num_bytes = lent.count;
    std::memset(g_expected.calibration_items, 0, sizeof g_expected.calibration_items);
    uint32_t mask = 0;
    bool export_written = false;
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        const bool valid = accepted && hostemu::judge_block(img, b) == block_verdict::valid;
        mask |= valid ? 0 : b.error_bit;
        if (!valid) {
            continue;
        }
        // Item words: 1 auto focus, 2 white balance, 3 lens shading; the state is fresh,
        // so a block not valid leaves its word 0.
        if (&b == &hostemu::white_balance_block()) {
            expect_white_balance(g_expected, img);
            g_expected.calibration_items[2] = 1;
        } else if (&b == &hostemu::lens_shading_block()) {
            expect_lens_shading(g_expected, img);
            g_expected.calibration_items[3] = 1;
        } else if (&b == &hostemu::auto_focus_block()) {
            expect_auto_focus(g_expected, img);
            g_expected.calibration_items[1] = 1;
        } else if (&b == &hostemu::pdaf_block()) {
            expect_pdaf(g_expected, img);
        } else if (&b == &hostemu::dual_camera_block()) {
            export_written = true;
        }
    }
    check_publication(accepted, mask);
    check_record(rec);
    check_export(export_path, img, export_written);
}

} // namespace fuzz
