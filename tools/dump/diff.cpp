// Comparing two dumps field by field: verdicts as the library must reach them, values as
// the image stores them.
#include "dump/diff.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace dump {
namespace {

using namespace hostemu;

// Compares two dumps block by block and gathers the differences in one dump_diff. diff_dumps pads
// both dumps with erased bytes to at least the image size, so a field can be read at its offset
// even from a short dump, while verdicts come from the unpadded bytes. For each block the scalars
// are compared first, then the arrays if both dumps have the block, and decoded_the_same reduces
// the result to one flag. The record points at the two dump files and at the tables, so both files
// must outlive it.
std::vector<uint8_t> padded(const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> out(std::max(bytes.size(), IMAGE_SIZE), ERASED_BYTE);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// Walks the cells once, counting those that differ and remembering the one with the largest
// difference; nullopt when all cells are equal.
std::optional<array_change> array_delta(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                        const dump_field &f)
{
    array_change c{&f, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < f.count; ++i) {
        const int64_t va = stored_element(f, a, i);
        const int64_t vb = stored_element(f, b, i);
        if (va == vb) {
            continue;
        }
        ++c.differing;
        // The strict comparison keeps the earliest cell on a tie: +5 at cell 3 and -5 at cell 9
        // report cell 3. The first differing cell is taken in any case, as largest starts at 0.
        if (std::abs(vb - va) > std::abs(c.largest)) {
            c = {&f, c.differing, vb - va, i, va, vb};
        }
    }
    return c.differing == 0 ? std::nullopt : std::optional<array_change>(c);
}

// Reads the image bytes directly, so both spans must reach the end of the array; the padded copies
// are passed for that reason. Results come out in ascending offset.
std::vector<byte_change> byte_delta(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                    const dump_field &f)
{
    std::vector<byte_change> out;
    for (size_t i = 0; i < f.count; ++i) {
        const uint8_t va = a[f.image_offset + i];
        const uint8_t vb = b[f.image_offset + i];
        if (va != vb) {
            out.push_back({i, va, vb});
        }
    }
    return out;
}

// The bytes nothing decodes that differ: the auto-focus bytes that are only summed
// and the unused ranges, within the shorter dump.
std::vector<size_t> undecoded_delta(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                    size_t common)
{
    std::vector<size_t> offsets(std::begin(AF_SUM_ONLY_OFFSETS), std::end(AF_SUM_ONLY_OFFSETS));
    for (const byte_range &r : UNREAD_RANGES) {
        // Ranges include their last byte.
        for (size_t i = r.first; i <= r.last; ++i) {
            offsets.push_back(i);
        }
    }
    // The offsets come from two tables; sorting puts the lowest differing one first, which
    // diff_text prints.
    std::sort(offsets.begin(), offsets.end());
    std::vector<size_t> out;
    for (size_t off : offsets) {
        // Past the end of the shorter dump one side is only padding, and comparing it would report
        // differences that neither file holds.
        if (off < common && a[off] != b[off]) {
            out.push_back(off);
        }
    }
    return out;
}

// Views only: the padded vectors in diff_dumps own the bytes and must stay alive while these are
// used.
struct two_images {
    std::span<const uint8_t> a; // padded: values read where a block is not in a dump
    std::span<const uint8_t> b;
};

// The scalar fields that differ: the block's own bytes first, then its values.
void compare_scalars(block_change &c, const two_images &img, bool in_a, bool in_b)
{
    // The first pass takes the fields whose role is not value, the second the values, which gives
    // the order block_change promises.
    for (bool own : {true, false}) {
        for (const dump_field &f : fields_of(*c.block)) {
            if (!is_stored(f) || f.count != 1 || (f.role != field_role::value) != own) {
                continue;
            }
            const std::optional<int64_t> x =
                in_a ? std::optional<int64_t>(stored_element(f, img.a)) : std::nullopt;
            const std::optional<int64_t> y =
                in_b ? std::optional<int64_t>(stored_element(f, img.b)) : std::nullopt;
            // An empty optional never equals a held value, so a block in only one dump lists all
            // its stored scalars, and a block in neither lists none.
            if (x != y) {
                c.fields.push_back({&f, x, y});
            }
        }
    }
}

void compare_arrays(block_change &c, const two_images &img)
{
    for (const dump_field &f : fields_of(*c.block)) {
        if (!is_stored(f) || f.count == 1) {
            continue;
        }
        if (f.image_type == field_type::u8) {
            // Set even when no byte differs, so the JSON can tell an unchanged byte array from a
            // block without one.
            c.bytes_field = &f;
            c.bytes = byte_delta(img.a, img.b, f);
        } else if (const std::optional<array_change> d = array_delta(img.a, img.b, f)) {
            c.arrays.push_back(*d);
        }
    }
}

// Whether the library decodes the block the same in both dumps.
bool decoded_the_same(const block_change &c)
{
    if (c.a != c.b) {
        return false;
    }
    // With the same verdict other than valid, differing contents do not count against the same
    // decoding.
    if (c.a != block_verdict::valid) {
        return true;
    }
    // A changed flag or checksum is reported but does not count here, as long as both blocks are
    // still valid.
    const bool values_same = std::all_of(c.fields.begin(), c.fields.end(), [](const auto &f) {
        return f.field->role != field_role::value;
    });
    return values_same && c.arrays.empty() && c.bytes.empty();
}

} // namespace

dump_diff diff_dumps(const files::dump_file &a, const files::dump_file &b)
{
    const std::vector<uint8_t> pa = padded(a.bytes);
    const std::vector<uint8_t> pb = padded(b.bytes);
    const two_images img{pa, pb};
    dump_diff out{
        &a, &b, {}, undecoded_delta(pa, pb, std::min(a.bytes.size(), b.bytes.size())), true};
    for (const block_layout &blk : blocks()) {
        // Verdicts on the bytes as read; values on the padded copies.
        block_change c{&blk, judge_block(a.bytes, blk), judge_block(b.bytes, blk), {}, {}, nullptr,
                       {}};
        const bool in_a = c.a != block_verdict::not_in_image;
        const bool in_b = c.b != block_verdict::not_in_image;
        compare_scalars(c, img, in_a, in_b);
        if (in_a && in_b) {
            compare_arrays(c, img);
        }
        // One block that decodes differently settles the answer for the whole dump; undecoded
        // bytes have no say in it. This must come before the move below, which empties c.
        out.same_decoding = out.same_decoding && decoded_the_same(c);
        out.blocks.push_back(std::move(c));
    }
    return out;
}

} // namespace dump
