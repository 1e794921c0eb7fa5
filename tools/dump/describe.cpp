// Describing a dump: its fields read through the field table, flags and checksums only
// where they are not what build would write, and raw pieces for the rest, checked by
// building the description again.
#include "dump/describe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "dump/build.h"
#include "dump/description_keys.h"
#include "dump/mesh.h"
#include "reference_fields.h"
#include "reference_layout.h"

namespace dump {
namespace {

using namespace hostemu;
using nlohmann::json;

bool all_erased(std::span<const uint8_t> img, size_t first, size_t last)
{
    return std::all_of(img.begin() + static_cast<long>(first),
                       img.begin() + static_cast<long>(last) + 1,
                       [](uint8_t b) { return b == ERASED_BYTE; });
}

// The shortest decimal ratio that build stores as this word again, else {"raw": w}.
json ratio(int64_t word, float divisor)
{
    for (int digits = 1; digits <= 17; ++digits) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*g", digits,
                      static_cast<double>(word) / double{divisor});
        const double r = std::strtod(text, nullptr);
        if (std::round(r * double{divisor}) == static_cast<double>(word)) {
            return r;
        }
    }
    return {{RAW_KEY, word}};
}

std::vector<int64_t> elements(const dump_field &f, std::span<const uint8_t> img)
{
    std::vector<int64_t> out;
    for (size_t i = 0; i < f.count; ++i) {
        out.push_back(stored_element(f, img, i));
    }
    return out;
}

// Where a field sits in its block's section: a dot in its name nests.
json::json_pointer pointer_of(const dump_field &f)
{
    std::string path(1, '/');
    path += f.name;
    std::replace(path.begin(), path.end(), '.', '/');
    return json::json_pointer(path);
}

const checksum_span &span_of(const block_layout &b, const dump_field &sum)
{
    return *std::find_if(b.checksums.begin(), b.checksums.end(),
                         [&](const checksum_span &c) { return c.sum_offset == sum.image_offset; });
}

// A byte array: one fill byte, or left to the raw pieces.
void describe_bytes(json &out, const dump_field &f, std::span<const uint8_t> img)
{
    const auto bytes = img.subspan(f.image_offset, f.count);
    if (std::all_of(bytes.begin(), bytes.end(), [&](uint8_t x) { return x == bytes[0]; })) {
        out[FILL_KEY] = bytes[0];
    }
}

// A field as build takes it; the flag and the checksums only where build would not
// write them by itself.
void describe_field(json &out, const block_layout &b, const dump_field &f,
                    std::span<const uint8_t> img, size_t dump_size)
{
    const int64_t first = stored_element(f, img);
    switch (f.role) {
    case field_role::flag:
        if (first != FLAG_PRESENT) {
            out[f.name] = first;
        }
        return;
    case field_role::checksum:
        if (f.image_offset < dump_size && first != stored_sum_for(img, span_of(b, f))) {
            out[f.name] = first;
        }
        return;
    default:
        break;
    }
    const json::json_pointer member_at = pointer_of(f);
    if (f.count == 1) {
        out[member_at] = f.divisor != 1.0f ? ratio(first, f.divisor) : json(first);
    } else if (is_mesh(f)) {
        const std::vector<int64_t> e = elements(f, img);
        out[member_at] = mesh_description(std::vector<uint16_t>(e.begin(), e.end()));
    } else if (f.image_type == field_type::u8) {
        describe_bytes(out, f, img);
    } else {
        out[member_at] = elements(f, img);
    }
}

// The checksum bytes of the described blocks: build sets them, raw pieces never.
std::vector<bool> described_sums(const json &d)
{
    std::vector<bool> sums(IMAGE_SIZE, false);
    for (const block_layout &b : blocks()) {
        if (d.contains(b.key)) {
            for (const checksum_span &c : b.checksums) {
                sums[c.sum_offset] = true;
            }
        }
    }
    return sums;
}

std::string hex(std::span<const uint8_t> bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// The bytes of the dump that the named fields do not give, as pieces.
json raw_pieces(const json &d, std::span<const uint8_t> dump)
{
    const std::vector<uint8_t> built = build_dump(d, {});
    const std::vector<bool> sums = described_sums(d);
    json pieces = json::array();
    size_t i = 0;
    while (i < dump.size()) {
        if (built[i] == dump[i] || sums[i]) {
            ++i;
            continue;
        }
        // Only bytes the fields get wrong: a field's byte inside a run would hide a
        // later change of that field.
        size_t last = i;
        while (last + 1 < dump.size() && built[last + 1] != dump[last + 1] && !sums[last + 1]) {
            ++last;
        }
        pieces.push_back({{"offset", i}, {"bytes", hex(dump.subspan(i, last - i + 1))}});
        i = last + 1;
    }
    return pieces;
}

} // namespace

json describe_dump(std::span<const uint8_t> dump)
{
    if (dump.size() > IMAGE_SIZE) {
        throw cli::input_error("holds " + std::to_string(dump.size()) +
                               " bytes, more than the 4954 of the EEPROM");
    }
    std::vector<uint8_t> padded(IMAGE_SIZE, ERASED_BYTE);
    std::copy(dump.begin(), dump.end(), padded.begin());
    const std::span<const uint8_t> img(padded);

    json d = {{SCHEMA_VERSION_KEY, DESCRIPTION_SCHEMA_VERSION}};
    for (const block_layout &b : blocks()) {
        if (all_erased(img, b.first, b.last)) {
            continue; // left out, it builds erased
        }
        json block = json::object();
        for (const dump_field &f : fields_of(b)) {
            if (is_stored(f)) {
                describe_field(block, b, f, img, dump.size());
            }
        }
        d[b.key] = block;
    }
    const json pieces = raw_pieces(d, dump);
    if (!pieces.empty()) {
        d[RAW_KEY] = pieces;
    }
    if (dump.size() != IMAGE_SIZE) {
        d[SIZE_KEY] = dump.size();
    }
    const std::vector<uint8_t> again = build_dump(d, {});
    if (!std::equal(again.begin(), again.end(), dump.begin(), dump.end())) {
        throw std::logic_error("the description does not build the dump again");
    }
    return d;
}

} // namespace dump
