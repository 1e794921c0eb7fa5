// The block table of the reference layout and its checksum arithmetic.
#include "reference_layout.h"

#include <string_view>

namespace hostemu {

std::span<const block_layout> blocks()
{
    return BLOCKS;
}

// The key comes with a length and need not end in a zero byte. Length and characters must both
// match, so a mere prefix of a key finds nothing and gives nullptr.
const block_layout *find_block(std::span<const char> key)
{
    const std::string_view wanted(key.data(), key.size());
    for (const block_layout &b : BLOCKS) {
        if (wanted == b.key) {
            return &b;
        }
    }
    return nullptr;
}

// The index is the distance from the start of BLOCKS, so block must refer to an element of that
// table, as blocks() and find_block hand out. A copy of a block_layout has no valid index here.
size_t block_index(const block_layout &block)
{
    return static_cast<size_t>(&block - BLOCKS);
}

// This accessor and the five after it pick their block by its fixed place in BLOCKS, so reordering
// the table means changing these indexes too.
const block_layout &module_info_block()
{
    return BLOCKS[0];
}

const block_layout &white_balance_block()
{
    return BLOCKS[1];
}

const block_layout &lens_shading_block()
{
    return BLOCKS[2];
}

const block_layout &auto_focus_block()
{
    return BLOCKS[3];
}

const block_layout &pdaf_block()
{
    return BLOCKS[4];
}

const block_layout &dual_camera_block()
{
    return BLOCKS[5];
}

// The full sum, not cut to a byte. span.last is inclusive: first 10 and last 13 add four bytes.
// The range must lie inside img, as subspan does not check it.
uint32_t byte_sum(std::span<const uint8_t> img, const checksum_span &span)
{
    // A count rather than "i <= last", which the compiler cannot prove to end: counted,
    // the loop is summed many bytes a step.
    const std::span<const uint8_t> bytes = img.subspan(span.first, span.last - span.first + 1);
    uint32_t sum = 0;
    for (const uint8_t b : bytes) {
        sum += b;
    }
    return sum;
}

// Bytes 200 and 100 add up to 300, which gives 44 here.
uint8_t stored_sum_for(std::span<const uint8_t> img, const checksum_span &span)
{
    // The low 8 bits of the sum are the sum of the bytes modulo 256: added in 8 bits,
    // wrapping, the compiler adds 16 bytes a step instead of widening each to 32 bits;
    // unrolled four times, the loop's own count and branch are paid once for 64 bytes.
    const std::span<const uint8_t> bytes = img.subspan(span.first, span.last - span.first + 1);
    uint8_t sum = 0;
#pragma GCC unroll 4
    for (const uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    return sum;
}

bool checksum_enabled(std::span<const uint8_t> img, const checksum_span &span)
{
    // The ALWAYS_CHECKED test must stay first: it is a marker, not an offset, and must not be used
    // to index img.
    return span.enable_offset == ALWAYS_CHECKED || img[span.enable_offset] == SUM_ENABLED;
}

bool checksum_matches(std::span<const uint8_t> img, const checksum_span &span)
{
    return stored_sum_for(img, span) == img[span.sum_offset];
}

block_verdict judge_block(std::span<const uint8_t> img, const block_layout &block)
{
    // last is inclusive, so a block ending at byte 99 needs an image of at least 100 bytes. This
    // test comes before the reads below, which rely on it.
    if (block.last >= img.size()) {
        return block_verdict::not_in_image;
    }
    // An absent block is empty whatever its checksums say; they are not looked at.
    if (img[block.flag_offset] != FLAG_PRESENT) {
        return block_verdict::empty;
    }
    // One enabled checksum that fails makes the block corrupt. A disabled one is skipped, so a
    // present block with all its checksums disabled counts as valid.
    for (const checksum_span &c : block.checksums) {
        if (checksum_enabled(img, c) && !checksum_matches(img, c)) {
            return block_verdict::corrupt;
        }
    }
    return block_verdict::valid;
}

const char *verdict_name(block_verdict v)
{
    switch (v) {
    case block_verdict::not_in_image:
        return "not in the dump";
    case block_verdict::empty:
        return "empty";
    case block_verdict::corrupt:
        return "corrupt";
    case block_verdict::valid:
        break;
    }
    return "valid";
}

} // namespace hostemu
