// The description of a dump: every block optional (left out, it stays erased), every
// checksum computed unless the description sets it, unused bytes 0xFF.
#include "dump_builder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "bounded_read.h"
#include "input_error.h"
#include "reference_layout.h"

namespace dump {
namespace {

using namespace hostemu;
using nlohmann::json;

[[noreturn]] void fail(const std::string &where, const std::string &why)
{
    throw tool::input_error(where + ": " + why);
}

// A whole number within lo..hi; any other, however large, is refused naming the key.
long integer(const json &v, const std::string &where, long lo, long hi)
{
    if (!v.is_number_integer()) {
        fail(where, "expected a whole number");
    }
    const std::string range = "expected " + std::to_string(lo) + ".." + std::to_string(hi);
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (hi < 0 || u > static_cast<uint64_t>(hi) || static_cast<long>(u) < lo) {
            fail(where, range + ", got " + std::to_string(u));
        }
        return static_cast<long>(u);
    }
    const int64_t n = v.get<int64_t>();
    if (n < lo || n > hi) {
        fail(where, range + ", got " + std::to_string(n));
    }
    return static_cast<long>(n);
}

uint8_t byte_field(const json &obj, const char *key, const std::string &where, uint8_t fallback)
{
    return obj.contains(key) ? static_cast<uint8_t>(integer(obj[key], where + "." + key, 0, 255))
                             : fallback;
}

uint16_t word_field(const json &obj, const char *key, const std::string &where, long lo = 0,
                    long hi = 65535)
{
    if (!obj.contains(key)) {
        fail(where + "." + key, "missing");
    }
    return static_cast<uint16_t>(integer(obj[key], where + "." + key, lo, hi));
}

// A ratio as a number (stored as ratio x 1023, rounded) or a raw word {"raw": N}.
uint16_t ratio_word(const json &obj, const char *key, const std::string &where)
{
    const std::string at = where + "." + key;
    if (!obj.contains(key)) {
        fail(at, "missing");
    }
    const json &v = obj[key];
    if (v.is_object()) {
        return word_field(v, "raw", at);
    }
    if (!v.is_number()) {
        fail(at, "expected a ratio or {\"raw\": word}");
    }
    const double scaled = std::round(v.get<double>() * double{WB_RATIO_SCALE});
    if (!(scaled >= 0 && scaled <= 65535)) {
        fail(at, "ratio out of range");
    }
    return static_cast<uint16_t>(scaled);
}

// 221 values, or 13 rows of 17.
std::vector<uint16_t> mesh_from_values(const json &v, const std::string &where)
{
    json flat = json::array();
    for (const json &e : v) {
        if (!e.is_array()) {
            flat.push_back(e);
            continue;
        }
        if (e.size() != MESH_COLS) {
            fail(where, "a row needs 17 values");
        }
        flat.insert(flat.end(), e.begin(), e.end());
    }
    if (flat.size() != MESH_COUNT) {
        fail(where, "expected 221 values, got " + std::to_string(flat.size()));
    }
    std::vector<uint16_t> cells;
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        const json &c = flat[i];
        // The place is named only when a cell is wrong: meshes are read by the thousand.
        const bool word = c.is_number_unsigned() && c.get<unsigned long>() <= 65535;
        cells.push_back(word ? static_cast<uint16_t>(c.get<unsigned long>())
                             : static_cast<uint16_t>(
                                   integer(c, where + "[" + std::to_string(i) + "]", 0, 65535)));
    }
    return cells;
}

// gradient: [left, right] across the columns; radial: [centre, corner], growing with
// the square of the distance from the middle cell.
std::vector<uint16_t> mesh_from_ends(const json &ends, bool gradient, const std::string &at)
{
    if (!ends.is_array() || ends.size() != 2 || !ends[0].is_number() || !ends[1].is_number()) {
        fail(at, "expected [from, to]");
    }
    const double from = ends[0].get<double>();
    const double to = ends[1].get<double>();
    const double mid_row = (MESH_ROWS - 1) / 2.0;
    const double mid_col = (MESH_COLS - 1) / 2.0;
    const double far = mid_row * mid_row + mid_col * mid_col;
    std::vector<uint16_t> cells;
    for (size_t row = 0; row < MESH_ROWS; ++row) {
        for (size_t col = 0; col < MESH_COLS; ++col) {
            const double dr = static_cast<double>(row) - mid_row;
            const double dc = static_cast<double>(col) - mid_col;
            const double t =
                gradient ? static_cast<double>(col) / (MESH_COLS - 1) : (dr * dr + dc * dc) / far;
            const double value = std::round(from + (to - from) * t);
            if (!(value >= 0 && value <= 65535)) {
                fail(at, "generated value out of 0..65535");
            }
            cells.push_back(static_cast<uint16_t>(value));
        }
    }
    return cells;
}

// A 13 x 17 mesh: its values or a generator.
std::vector<uint16_t> mesh(const json &v, const std::string &where)
{
    if (v.is_array()) {
        return mesh_from_values(v, where);
    }
    if (!v.is_object()) {
        fail(where, "expected 221 values or a generator");
    }
    if (v.contains("constant")) {
        const auto c = static_cast<uint16_t>(integer(v["constant"], where + ".constant", 0, 65535));
        return std::vector<uint16_t>(MESH_COUNT, c);
    }
    if (v.contains("gradient")) {
        return mesh_from_ends(v["gradient"], true, where + ".gradient");
    }
    if (v.contains("radial")) {
        return mesh_from_ends(v["radial"], false, where + ".radial");
    }
    fail(where, "unknown generator (constant, gradient, radial)");
}

void put_mesh(std::vector<uint8_t> &img, size_t off, const std::vector<uint16_t> &cells)
{
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        put_word(img, off + 2 * i, cells[i]);
    }
}

// The stored checksum: computed, or as the description sets it (a byte, or "wrong"
// for the computed one plus 1).
void put_sum(std::vector<uint8_t> &img, const checksum_span &span, const json &obj, const char *key,
             const std::string &where)
{
    const uint8_t right = stored_sum_for(img, span);
    if (!obj.contains(key)) {
        img[span.sum_offset] = right;
        return;
    }
    const json &v = obj[key];
    if (v == "wrong") {
        img[span.sum_offset] = static_cast<uint8_t>(right + 1);
        return;
    }
    img[span.sum_offset] = static_cast<uint8_t>(integer(v, where + "." + key, 0, 255));
}

// The keys each object of a description may hold; anything else is a misspelling
// that would otherwise leave a block erased or a byte as built.
struct known_keys {
    const char *section;
    std::vector<const char *> keys;
};

void check_keys(const json &obj, const std::string &where, const std::vector<const char *> &keys)
{
    if (!obj.is_object()) {
        return;
    }
    for (const auto &item : obj.items()) {
        if (std::find_if(keys.begin(), keys.end(),
                         [&](const char *k) { return item.key() == k; }) == keys.end()) {
            fail(where.empty() ? item.key() : where + "." + item.key(), "unknown key");
        }
    }
}

void check_mesh_keys(const json &m, const std::string &where)
{
    check_keys(m, where, {"constant", "gradient", "radial"});
}

const known_keys SECTION_KEYS[] = {
    {"module_info",
     {"flag", "module_id", "lens_id", "vcm_id", "ois_vendor_id", "year", "month", "day",
      "checksum"}},
    {"white_balance",
     {"flag", "r_gr", "b_gb", "gb_gr", "golden_r_gr", "golden_b_gr", "golden_gb_gr", "checksum"}},
    {"auto_focus", {"flag", "infinity", "macro", "checksum"}},
    {"lens_shading", {"flag", "r", "gr", "gb", "b", "checksum"}},
    {"pdaf",
     {"flag", "version", "map_width", "map_height", "left", "right", "pdccc",
      "gain_checksum_enable", "pdccc_checksum_enable", "gain_checksum", "pdccc_checksum"}},
    {"dual_camera", {"flag", "fill", "file", "checksum"}},
};

const json *section(const json &d, const char *key)
{
    if (!d.contains(key) || d[key].is_null()) {
        return nullptr;
    }
    if (!d[key].is_object()) {
        fail(key, "expected an object");
    }
    return &d[key];
}

void module_info(std::vector<uint8_t> &img, const json &m)
{
    const std::string w = "module_info";
    img[MODULE_FLAG_OFFSET] = byte_field(m, "flag", w, FLAG_PRESENT);
    img[MODULE_ID_OFFSET] = byte_field(m, "module_id", w, 0);
    img[LENS_ID_OFFSET] = byte_field(m, "lens_id", w, 0);
    img[VCM_ID_OFFSET] = byte_field(m, "vcm_id", w, 0);
    img[OIS_VENDOR_ID_OFFSET] = byte_field(m, "ois_vendor_id", w, 0);
    img[YEAR_OFFSET] = byte_field(m, "year", w, 0);
    img[MONTH_OFFSET] = byte_field(m, "month", w, 1);
    img[DAY_OFFSET] = byte_field(m, "day", w, 1);
}

void white_balance(std::vector<uint8_t> &img, const json &m)
{
    const std::string w = "white_balance";
    img[WB_FLAG_OFFSET] = byte_field(m, "flag", w, FLAG_PRESENT);
    put_word(img, WB_R_GR_OFFSET, ratio_word(m, "r_gr", w));
    put_word(img, WB_B_GB_OFFSET, ratio_word(m, "b_gb", w));
    put_word(img, WB_GB_GR_OFFSET, ratio_word(m, "gb_gr", w));
    put_word(img, WB_GOLDEN_R_GR_OFFSET, ratio_word(m, "golden_r_gr", w));
    put_word(img, WB_GOLDEN_B_GR_OFFSET, ratio_word(m, "golden_b_gr", w));
    put_word(img, WB_GOLDEN_GB_GR_OFFSET, ratio_word(m, "golden_gb_gr", w));
}

void auto_focus(std::vector<uint8_t> &img, const json &m)
{
    const std::string w = "auto_focus";
    img[AF_FLAG_OFFSET] = byte_field(m, "flag", w, FLAG_PRESENT);
    put_word(img, AF_INFINITY_OFFSET, word_field(m, "infinity", w, -32768, 32767));
    put_word(img, AF_MACRO_OFFSET, word_field(m, "macro", w, -32768, 32767));
}

void lens_shading(std::vector<uint8_t> &img, const json &m)
{
    const std::string w = "lens_shading";
    img[LSC_FLAG_OFFSET] = byte_field(m, "flag", w, FLAG_PRESENT);
    const char *channels[] = {"r", "gr", "gb", "b"};
    for (size_t c = 0; c < 4; ++c) {
        if (!m.contains(channels[c])) {
            fail(w + "." + channels[c], "missing");
        }
        put_mesh(img, LSC_CHANNEL_OFFSETS[c], mesh(m[channels[c]], w + "." + channels[c]));
    }
}

void pdaf(std::vector<uint8_t> &img, const json &m)
{
    const std::string w = "pdaf";
    img[PDAF_FLAG_OFFSET] = byte_field(m, "flag", w, FLAG_PRESENT);
    put_word(img, PDAF_VERSION_OFFSET, word_field(m, "version", w));
    put_word(img, PDAF_MAP_WIDTH_OFFSET, word_field(m, "map_width", w));
    put_word(img, PDAF_MAP_HEIGHT_OFFSET, word_field(m, "map_height", w));
    for (const char *side : {"left", "right"}) {
        if (!m.contains(side)) {
            fail(w + "." + side, "missing");
        }
    }
    put_mesh(img, PDAF_LEFT_OFFSET, mesh(m["left"], w + ".left"));
    put_mesh(img, PDAF_RIGHT_OFFSET, mesh(m["right"], w + ".right"));
    const json pdccc = m.value("pdccc", json::object());
    const std::string pw = w + ".pdccc";
    put_word(img, PDCCC_Q_FORMAT_OFFSET, word_field(pdccc, "q_format", pw));
    put_word(img, PDCCC_WIDTH_OFFSET, word_field(pdccc, "width", pw));
    put_word(img, PDCCC_HEIGHT_OFFSET, word_field(pdccc, "height", pw));
    const json coeffs = pdccc.value("coefficients", json(std::vector<int>(PDCCC_COEFF_COUNT, 0)));
    if (!coeffs.is_array() || coeffs.size() != PDCCC_COEFF_COUNT) {
        fail(pw + ".coefficients", "expected 48 values");
    }
    for (size_t i = 0; i < PDCCC_COEFF_COUNT; ++i) {
        const long c =
            integer(coeffs[i], pw + ".coefficients[" + std::to_string(i) + "]", -32768, 32767);
        put_word(img, PDCCC_COEFF_OFFSET + 2 * i, static_cast<uint16_t>(c));
    }
    img[PDAF_GAIN_SUM_ENABLE_OFFSET] = byte_field(m, "gain_checksum_enable", w, 1);
    img[PDCCC_SUM_ENABLE_OFFSET] = byte_field(m, "pdccc_checksum_enable", w, 1);
}

void dual_camera(std::vector<uint8_t> &img, const json &m, const std::filesystem::path &base)
{
    const std::string w = "dual_camera";
    img[DUALCAM_FLAG_OFFSET] = byte_field(m, "flag", w, FLAG_PRESENT);
    if (m.contains("file")) {
        if (!m["file"].is_string()) {
            fail(w + ".file", "expected a file name");
        }
        const std::filesystem::path file = base / m["file"].get<std::string>();
        tool::bounded_bytes blob;
        try {
            blob = tool::read_bounded(file.string(), DUALCAM_BLOB_SIZE, "blob");
        } catch (const tool::input_error &e) {
            fail(w + ".file", e.what());
        }
        if (blob.more || blob.bytes.size() != DUALCAM_BLOB_SIZE) {
            const std::string held = blob.size   ? std::to_string(*blob.size)
                                     : blob.more ? "more than 2048"
                                                 : std::to_string(blob.bytes.size());
            fail(w + ".file", file.string() + ": holds " + held + " bytes, the blob is 2048");
        }
        std::copy(blob.bytes.begin(), blob.bytes.end(), img.begin() + DUALCAM_BLOB_OFFSET);
    } else {
        const uint8_t fill = byte_field(m, "fill", w, ERASED_BYTE);
        std::fill_n(img.begin() + DUALCAM_BLOB_OFFSET, DUALCAM_BLOB_SIZE, fill);
    }
}

// Raw bytes: [{"offset": N, "bytes": "hex"}], for bytes no field describes. They
// land after the fields and before the checksums, so every computed checksum covers
// them; a checksum byte of a described block is set through its own key only.
struct raw_bytes {
    size_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<raw_bytes> raw_runs(const json &d)
{
    if (!d.contains("raw")) {
        return {};
    }
    const json &list = d["raw"];
    if (!list.is_array()) {
        fail("raw", "expected a list of {\"offset\": N, \"bytes\": \"hex\"}");
    }
    std::vector<raw_bytes> runs;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = "raw[" + std::to_string(i) + "]";
        const json &r = list[i];
        if (!r.is_object()) {
            fail(at, "expected {\"offset\": N, \"bytes\": \"hex\"}");
        }
        check_keys(r, at, {"offset", "bytes"});
        if (!r.contains("offset")) {
            fail(at + ".offset", "missing");
        }
        if (!r.contains("bytes") || !r["bytes"].is_string()) {
            fail(at + ".bytes", "expected a text of hex digits");
        }
        const auto offset = static_cast<size_t>(
            integer(r["offset"], at + ".offset", 0, static_cast<long>(IMAGE_SIZE) - 1));
        const std::string hex = r["bytes"].get<std::string>();
        if (hex.size() % 2 != 0 ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            fail(at + ".bytes", "expected an even number of hex digits");
        }
        if (offset + hex.size() / 2 > IMAGE_SIZE) {
            fail(at + ".bytes", "runs past byte 4953");
        }
        raw_bytes run{offset, {}};
        for (size_t k = 0; k < hex.size(); k += 2) {
            run.bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

void check_raw_clear_of_sums(const json &d, const std::vector<raw_bytes> &runs)
{
    for (const block_layout &b : blocks()) {
        if (section(d, b.key) == nullptr) {
            continue;
        }
        for (const checksum_span &c : b.checksums) {
            for (size_t i = 0; i < runs.size(); ++i) {
                const raw_bytes &r = runs[i];
                if (c.sum_offset >= r.offset && c.sum_offset < r.offset + r.bytes.size()) {
                    fail("raw[" + std::to_string(i) + "]", "byte " + std::to_string(c.sum_offset) +
                                                               " is the " + c.name +
                                                               " checksum; set it in " + b.key);
                }
            }
        }
    }
}

// The stored checksums of the described blocks, in the layout's order (the PDAF gain
// sum before the PDCCC sum, which covers it).
void put_sums(std::vector<uint8_t> &img, const json &d)
{
    for (const block_layout &b : blocks()) {
        const json *m = section(d, b.key);
        if (m == nullptr) {
            continue;
        }
        if (&b == &pdaf_block()) {
            put_sum(img, b.checksums[0], *m, "gain_checksum", b.key);
            put_sum(img, b.checksums[1], *m, "pdccc_checksum", b.key);
        } else {
            put_sum(img, b.checksums[0], *m, "checksum", b.key);
        }
    }
}

} // namespace

void check_known_keys(const json &d)
{
    if (!d.is_object()) {
        return;
    }
    check_keys(d, "",
               {"schema_version", "base", "module_info", "white_balance", "auto_focus",
                "lens_shading", "pdaf", "dual_camera", "size", "raw"});
    for (const known_keys &k : SECTION_KEYS) {
        if (!d.contains(k.section) || !d[k.section].is_object()) {
            continue;
        }
        const json &m = d[k.section];
        const std::string w = k.section;
        check_keys(m, w, k.keys);
        for (const auto &item : m.items()) {
            const std::string at = w + "." + item.key();
            const bool own_byte = item.key() == "flag" || item.key().ends_with("checksum");
            if (w == "white_balance" && !own_byte) {
                check_keys(item.value(), at, {"raw"}); // a ratio's {"raw": word}
            } else if (w == "lens_shading" || item.key() == "left" || item.key() == "right") {
                check_mesh_keys(item.value(), at);
            }
        }
    }
    if (d.contains("pdaf") && d["pdaf"].is_object() && d["pdaf"].contains("pdccc")) {
        check_keys(d["pdaf"]["pdccc"], "pdaf.pdccc",
                   {"q_format", "width", "height", "coefficients"});
    }
}

std::vector<uint16_t> mesh_cells(const json &v, const std::string &where)
{
    return mesh(v, where);
}

std::vector<uint8_t> build_dump(const json &d, const std::filesystem::path &base_dir)
{
    if (!d.is_object()) {
        fail("description", "expected an object");
    }
    check_known_keys(d);
    if (d.contains("schema_version")) {
        (void)integer(d["schema_version"], "schema_version", DESCRIPTION_SCHEMA_VERSION,
                      DESCRIPTION_SCHEMA_VERSION);
    }
    const std::vector<raw_bytes> raw = raw_runs(d);
    check_raw_clear_of_sums(d, raw);
    std::vector<uint8_t> img(IMAGE_SIZE, ERASED_BYTE);
    if (const json *m = section(d, "module_info")) {
        module_info(img, *m);
    }
    if (const json *m = section(d, "auto_focus")) {
        auto_focus(img, *m);
    }
    if (const json *m = section(d, "white_balance")) {
        white_balance(img, *m);
    }
    if (const json *m = section(d, "lens_shading")) {
        lens_shading(img, *m);
    }
    if (const json *m = section(d, "pdaf")) {
        pdaf(img, *m);
    }
    if (const json *m = section(d, "dual_camera")) {
        dual_camera(img, *m, base_dir);
    }
    for (const raw_bytes &r : raw) {
        std::copy(r.bytes.begin(), r.bytes.end(), img.begin() + static_cast<long>(r.offset));
    }
    put_sums(img, d);
    // A shorter dump stands for a read that ended early.
    if (d.contains("size")) {
        img.resize(static_cast<size_t>(integer(d["size"], "size", 0, IMAGE_SIZE)));
    }
    return img;
}

} // namespace dump
