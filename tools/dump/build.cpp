// Each block of a description written field by field, as the field table lays them out;
// then the raw pieces, then the checksums.
#include "dump/build.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cli/errors.h"
#include "dump/description_keys.h"
#include "dump/mesh.h"
#include "dump/numbers.h"
#include "files/bounded_read.h"
#include "reference_layout.h"

namespace dump {
namespace {

using namespace hostemu;
using nlohmann::json;

constexpr long WORD_MAX = 65535;
constexpr std::string_view WRONG_SUM = "wrong"; // the right checksum plus 1

std::string where_of(const dump_field &f)
{
    return std::string(f.block) + "." + f.name;
}

struct number_range {
    long lo;
    long hi;
};

// The values a description may give for a stored type. A type without a case of its own counts as
// an unsigned word, 0 to 65535.
number_range range_of(field_type t)
{
    switch (t) {
    case field_type::u8:
        return {0, 255};
    case field_type::s16:
        return {-32768, 32767};
    default:
        break;
    }
    return {0, WORD_MAX};
}

// Writes element i of a field. The casts keep the low bits only, so callers check a description's
// value against range_of first; a negative s16 goes in as two's complement, -1 as 0xFFFF.
void put_element(std::vector<uint8_t> &img, const dump_field &f, size_t i, long value)
{
    const size_t off = f.image_offset + i * element_size(f.image_type);
    if (f.image_type == field_type::u8) {
        img[off] = static_cast<uint8_t>(value);
    } else {
        put_word(img, off, static_cast<uint16_t>(value));
    }
}

// v is null when the description leaves the field out. describe omits a flag equal to
// FLAG_PRESENT, so a flag's build_default has to be that value for its dump to build again.
long scalar(const json *v, const dump_field &f)
{
    if (v == nullptr) {
        if (f.build_default == NO_DEFAULT) {
            refuse(where_of(f), "missing");
        }
        return f.build_default;
    }
    const number_range r = range_of(f.image_type);
    return whole_number(*v, where_of(f), r.lo, r.hi);
}

// A ratio as a number (stored as ratio x divisor, rounded) or a raw word {"raw": N}.
long ratio_word(const json *v, const dump_field &f)
{
    const std::string at = where_of(f);
    if (v == nullptr) {
        // refuse must not return: the lines below use v without another test, here and in the
        // other functions that call it.
        refuse(at, "missing");
    }
    if (v->is_object()) {
        if (!v->contains(RAW_KEY)) {
            refuse(at + ".raw", "missing");
        }
        return whole_number((*v)[RAW_KEY], at + ".raw", 0, WORD_MAX);
    }
    if (!v->is_number()) {
        refuse(at, "expected a ratio or {\"raw\": word}");
    }
    // With a divisor of 1024, a ratio of 1.5 is stored as 1536. describe looks for its shortest
    // decimal with the same rounding, so the two must change together.
    const double scaled = std::round(v->get<double>() * double{f.divisor});
    // Written as a negation so that NaN, which fails every comparison, is refused too. It comes
    // before the cast, which is undefined for a value long cannot hold.
    if (!(scaled >= 0 && scaled <= static_cast<double>(WORD_MAX))) {
        refuse(at, "ratio out of range");
    }
    return static_cast<long>(scaled);
}

void put_mesh(std::vector<uint8_t> &img, const dump_field &f, const json *v)
{
    if (v == nullptr) {
        refuse(where_of(f), "missing");
    }
    const std::vector<uint16_t> cells = mesh_cells(*v, where_of(f));
    // mesh_cells has to give at least MESH_COUNT cells, as the loop indexes them without a check.
    for (size_t i = 0; i < MESH_COUNT; ++i) {
        put_element(img, f, i, cells[i]);
    }
}

// An array of whole numbers, each its default when the array is left out.
void put_array(std::vector<uint8_t> &img, const dump_field &f, const json *v)
{
    const std::string at = where_of(f);
    if (v != nullptr && (!v->is_array() || v->size() != f.count)) {
        refuse(at, "expected " + std::to_string(f.count) + " values");
    }
    const number_range r = range_of(f.image_type);
    for (size_t i = 0; i < f.count; ++i) {
        const long value =
            v == nullptr ? f.build_default
                         : whole_number((*v)[i], at + "[" + std::to_string(i) + "]", r.lo, r.hi);
        put_element(img, f, i, value);
    }
}

// A byte array: a file of exactly its size beside the description, or one fill byte.
void put_bytes(std::vector<uint8_t> &img, const dump_field &f, const json &section,
               const std::filesystem::path &base)
{
    const std::string file_at = std::string(f.block) + "." + FILE_KEY;
    // A file takes precedence over a fill byte. With neither, the field's default fills the array;
    // describe relies on this for mixed bytes, which it leaves to raw pieces.
    if (!section.contains(FILE_KEY)) {
        const json *fill = section.contains(FILL_KEY) ? &section[FILL_KEY] : nullptr;
        const long byte = fill == nullptr
                              ? f.build_default
                              : whole_number(*fill, std::string(f.block) + "." + FILL_KEY, 0, 255);
        std::fill_n(img.begin() + static_cast<long>(f.image_offset), f.count,
                    static_cast<uint8_t>(byte));
        return;
    }
    if (!section[FILE_KEY].is_string()) {
        refuse(file_at, "expected a file name");
    }
    const std::filesystem::path file = base / section[FILE_KEY].get<std::string>();
    files::bounded_bytes blob;
    try {
        blob = files::read_bounded(file.string(), f.count, "blob");
    } catch (const cli::input_error &e) {
        // Refused again under the description's key, so the message names the field as well as the
        // cause.
        refuse(file_at, e.what());
    }
    // Both a shorter and a longer file are refused, so the copy below fills the field exactly and
    // never reaches its neighbours.
    if (blob.more || blob.bytes.size() != f.count) {
        // The best size known, for the message: the file's own size, else "more than" the field's
        // count when bytes were left unread, else the number read.
        const std::string held = blob.size   ? std::to_string(*blob.size)
                                 : blob.more ? "more than " + std::to_string(f.count)
                                             : std::to_string(blob.bytes.size());
        refuse(file_at, file.string() + ": holds " + held + " bytes, the " + f.name + " is " +
                            std::to_string(f.count));
    }
    std::copy(blob.bytes.begin(), blob.bytes.end(),
              img.begin() + static_cast<long>(f.image_offset));
}

// The order of the tests matters: a single u8 must be caught by its count before the byte array
// case, and a mesh before the general arrays. A divisor other than 1 marks a ratio.
void build_field(std::vector<uint8_t> &img, const dump_field &f, const json &section,
                 const std::filesystem::path &base)
{
    const json *v = member(section, f);
    if (f.count == 1) {
        put_element(img, f, 0, f.divisor != 1.0f ? ratio_word(v, f) : scalar(v, f));
    } else if (is_mesh(f)) {
        put_mesh(img, f, v);
    } else if (f.image_type == field_type::u8) {
        put_bytes(img, f, section, base);
    } else {
        put_array(img, f, v);
    }
}

// The stored checksum: computed, or as the description sets it (a byte, or "wrong"
// for the computed one plus 1).
void put_sum(std::vector<uint8_t> &img, const checksum_span &span, const dump_field &f,
             const json &section)
{
    // Computed from the image as it stands, so every byte the span covers must be in place before
    // this call.
    const uint8_t right = stored_sum_for(img, span);
    const json *v = member(section, f);
    if (v == nullptr) {
        img[span.sum_offset] = right;
    } else if (v->is_string() && *v->get_ptr<const std::string *>() == WRONG_SUM) {
        // The cast wraps: a right sum of 255 is stored as 0, which still differs from it.
        img[span.sum_offset] = static_cast<uint8_t>(right + 1);
    } else {
        img[span.sum_offset] = static_cast<uint8_t>(whole_number(*v, where_of(f), 0, 255));
    }
}

// Raw bytes: [{"offset": N, "bytes": "hex"}], for bytes no field describes. They
// land after the fields and before the checksums, so every computed checksum covers
// them; a checksum byte of a described block is set through its own key only.
struct raw_bytes {
    size_t offset;
    std::vector<uint8_t> bytes;
};

raw_bytes raw_piece(const json &r, const std::string &at)
{
    if (!r.is_object()) {
        refuse(at, "expected {\"offset\": N, \"bytes\": \"hex\"}");
    }
    check_keys(r, at, {"offset", "bytes"});
    if (!r.contains("offset")) {
        refuse(at + ".offset", "missing");
    }
    if (!r.contains("bytes") || !r["bytes"].is_string()) {
        refuse(at + ".bytes", "expected a text of hex digits");
    }
    // Bounded by the last byte of the image, so the sum with the text's length below cannot
    // overflow.
    const auto offset = static_cast<size_t>(
        whole_number(r["offset"], at + ".offset", 0, static_cast<long>(IMAGE_SIZE) - 1));
    const std::string hex = r["bytes"].get<std::string>();
    // Checked before stoul, which would also take a sign or a space and would throw on other
    // letters. "0A1f" gives the two bytes 0x0A and 0x1F; an empty text passes and gives a piece
    // that writes nothing.
    if (hex.size() % 2 != 0 ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        refuse(at + ".bytes", "expected an even number of hex digits");
    }
    // At offset 4953 two digits still fit, as 4953 + 1 is 4954, the image's size; four digits are
    // refused.
    if (offset + hex.size() / 2 > IMAGE_SIZE) {
        refuse(at + ".bytes", "runs past byte 4953");
    }
    raw_bytes run{offset, {}};
    for (size_t k = 0; k < hex.size(); k += 2) {
        run.bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
    }
    return run;
}

std::vector<raw_bytes> raw_pieces(const json &d)
{
    if (!d.contains(RAW_KEY)) {
        return {};
    }
    const json &list = d[RAW_KEY];
    if (!list.is_array()) {
        refuse(RAW_KEY, "expected a list of {\"offset\": N, \"bytes\": \"hex\"}");
    }
    std::vector<raw_bytes> pieces;
    for (size_t i = 0; i < list.size(); ++i) {
        pieces.push_back(raw_piece(list[i], "raw[" + std::to_string(i) + "]"));
    }
    return pieces;
}

// put_sums runs after the raw pieces and would silently overwrite such a byte, so it is refused
// here. In a block the description leaves out no sum is written, and a raw piece may set that
// byte.
void check_raw_clear_of_sums(const json &d, const std::vector<raw_bytes> &pieces)
{
    for (const block_layout &b : blocks()) {
        if (section(d, b) == nullptr) {
            continue;
        }
        for (const checksum_span &c : b.checksums) {
            for (size_t i = 0; i < pieces.size(); ++i) {
                const raw_bytes &r = pieces[i];
                // The end is exclusive: a piece of 4 bytes at offset 100 covers 100 to 103, so a
                // sum at 104 is clear of it.
                if (c.sum_offset >= r.offset && c.sum_offset < r.offset + r.bytes.size()) {
                    refuse("raw[" + std::to_string(i) + "]",
                           "byte " + std::to_string(c.sum_offset) + " is the " + c.name +
                               " checksum; set it in " + b.key);
                }
            }
        }
    }
}

// The checksum field stored at a checksum's byte.
const dump_field &sum_field(const block_layout &b, const checksum_span &c)
{
    const std::span<const dump_field> rows = fields_of(b);
    // The field table must hold a checksum row at each span's sum_offset, as the result is used
    // without a test for the end. The reference points into the table, not into the local span.
    return *std::find_if(rows.begin(), rows.end(), [&](const dump_field &f) {
        return f.role == field_role::checksum && f.image_offset == c.sum_offset;
    });
}

// The stored checksums of the described blocks, in the layout's order (the PDAF gain
// sum before the PDCCC sum, which covers it).
void put_sums(std::vector<uint8_t> &img, const json &d)
{
    for (const block_layout &b : blocks()) {
        const json *m = section(d, b);
        if (m == nullptr) {
            continue;
        }
        for (const checksum_span &c : b.checksums) {
            put_sum(img, c, sum_field(b, c), *m);
        }
    }
}

} // namespace

// Checks the keys, version and raw pieces first, then writes fields, raw pieces and checksums in
// that order, each step building on the bytes before it. describe_dump compares its result with
// the dump byte for byte, so a change here has to keep to what describe writes.
std::vector<uint8_t> build_dump(const json &d, const std::filesystem::path &base_dir)
{
    if (!d.is_object()) {
        refuse("description", "expected an object");
    }
    check_known_keys(d);
    // The lower and upper bounds are the same, so only version 1 is accepted; a description
    // without the key is taken as it is.
    if (d.contains(SCHEMA_VERSION_KEY)) {
        (void)whole_number(d[SCHEMA_VERSION_KEY], SCHEMA_VERSION_KEY, DESCRIPTION_SCHEMA_VERSION,
                           DESCRIPTION_SCHEMA_VERSION);
    }
    const std::vector<raw_bytes> raw = raw_pieces(d);
    check_raw_clear_of_sums(d, raw);
    std::vector<uint8_t> img(IMAGE_SIZE, ERASED_BYTE);
    for (const block_layout &b : blocks()) {
        if (const json *m = section(d, b)) {
            for (const dump_field &f : fields_of(b)) {
                // Checksums wait for put_sums, since raw pieces can still change the bytes they
                // cover.
                if (is_stored(f) && f.role != field_role::checksum) {
                    build_field(img, f, *m, base_dir);
                }
            }
        }
    }
    // Copied in list order, so where two pieces overlap the later one stands.
    for (const raw_bytes &r : raw) {
        std::copy(r.bytes.begin(), r.bytes.end(), img.begin() + static_cast<long>(r.offset));
    }
    put_sums(img, d);
    // A shorter dump stands for a read that ended early.
    if (d.contains(SIZE_KEY)) {
        // Cut last, so the checksums are those of the full image: a size of 4000 keeps bytes 0 to
        // 3999 unchanged, and 0 gives an empty dump.
        img.resize(static_cast<size_t>(whole_number(d[SIZE_KEY], SIZE_KEY, 0, IMAGE_SIZE)));
    }
    return img;
}

} // namespace dump
