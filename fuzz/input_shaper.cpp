// The shaper's choices: the input's length, its count, and each block's shape.
#include "input_shaper.h"

#include <algorithm>
#include <array>
#include <random>
#include <span>

namespace fuzz {
namespace {

using hostemu::block_layout;
using hostemu::checksum_span;

// Chances out of 16 of each shape for a block the input holds.
constexpr unsigned VALID_IN_16 = 8;
constexpr unsigned CORRUPT_IN_16 = 3;
constexpr unsigned EMPTY_IN_16 = 3; // the rest: as mutated
// Chances out of 8: the whole input left as libFuzzer made it; the input grown; the
// count set to the image bytes the input holds (else to a count of the layout's edges,
// or left as mutated); a PDAF checksum enabled in a block made valid or corrupt.
constexpr unsigned UNSHAPED_IN_8 = 1;
constexpr unsigned GROWN_IN_8 = 2;
constexpr unsigned EXACT_COUNT_IN_8 = 6;
constexpr unsigned SUM_ENABLED_IN_8 = 6;

// Flag bytes of an empty block: erased, cleared, the next value, or any other.
constexpr std::array<uint8_t, 3> EMPTY_FLAGS = {hostemu::ERASED_BYTE, 0x00, 0x02};

using generator = std::minstd_rand;

// cppcheck-suppress constParameter ; every draw moves the generator on
bool chance(generator &rng, unsigned in, unsigned of)
{
    return rng() % of < in;
}

uint8_t random_byte(generator &rng)
{
    return static_cast<uint8_t>(rng() & 0xFFu);
}

// A byte other than want.
uint8_t byte_other_than(generator &rng, uint8_t want)
{
    const auto delta = static_cast<uint8_t>(1 + rng() % 255);
    return static_cast<uint8_t>(want + delta);
}

void write_count(uint8_t *data, long count)
{
    const auto value = static_cast<uint16_t>(std::clamp<long>(count, INT16_MIN, INT16_MAX));
    data[0] = static_cast<uint8_t>(value & 0xFFu);
    data[1] = static_cast<uint8_t>(value >> 8);
}

// Lengths the input grows to: the whole image, the decoded part, or any length up to
// a little past the image.
// cppcheck-suppress constParameter ; every draw moves the generator on
size_t grown_size(generator &rng, size_t size, size_t room)
{
    const std::array<size_t, 2> edges = {COUNT_SIZE + hostemu::IMAGE_SIZE,
                                         COUNT_SIZE + hostemu::USED_SIZE};
    const unsigned pick = rng() % 4;
    const size_t target = pick < edges.size() ? edges[pick] : size + 1 + rng() % (room - size);
    return std::clamp(target, size, room);
}

// Counts at the layout's edges: the image, the decoded part and one byte short of it,
// one byte short of a block and its whole, none, and a negative one.
long edge_count(generator &rng)
{
    const auto all = hostemu::blocks();
    const unsigned pick = rng() % 7;
    const block_layout &b = all[rng() % all.size()];
    switch (pick) {
    case 0:
        return static_cast<long>(hostemu::IMAGE_SIZE);
    case 1:
        return static_cast<long>(hostemu::USED_SIZE);
    case 2:
        return static_cast<long>(hostemu::USED_SIZE) - 1;
    case 3:
        return static_cast<long>(b.last);
    case 4:
        return static_cast<long>(b.last) + 1;
    case 5:
        return 0;
    default:
        return -1 - static_cast<long>(rng() % 16);
    }
}

// Flag 1, each PDAF enable byte 1 or not, and every checksum written in the layout's
// order (the PDAF gain sum before the PDCCC sum, which covers it).
void make_valid(generator &rng, std::span<uint8_t> img, const block_layout &b)
{
    img[b.flag_offset] = hostemu::FLAG_PRESENT;
    for (const checksum_span &c : b.checksums) {
        if (c.enable_offset != hostemu::ALWAYS_CHECKED) {
            img[c.enable_offset] = chance(rng, SUM_ENABLED_IN_8, 8)
                                       ? hostemu::SUM_ENABLED
                                       : byte_other_than(rng, hostemu::SUM_ENABLED);
        }
    }
    for (const checksum_span &c : b.checksums) {
        img[c.sum_offset] = hostemu::stored_sum_for(img, c);
    }
}

// Valid, then one checksum that counts made not to match (enabled first where none is).
void make_corrupt(generator &rng, std::span<uint8_t> img, const block_layout &b)
{
    make_valid(rng, img, b);
    const checksum_span &c = b.checksums[rng() % b.checksums.size()];
    if (!hostemu::checksum_enabled(img, c)) {
        img[c.enable_offset] = hostemu::SUM_ENABLED;
        for (const checksum_span &each : b.checksums) {
            img[each.sum_offset] = hostemu::stored_sum_for(img, each);
        }
    }
    img[c.sum_offset] = byte_other_than(rng, img[c.sum_offset]);
}

void make_empty(generator &rng, std::span<uint8_t> img, const block_layout &b)
{
    const unsigned pick = rng() % (EMPTY_FLAGS.size() + 1);
    img[b.flag_offset] =
        pick < EMPTY_FLAGS.size() ? EMPTY_FLAGS[pick] : byte_other_than(rng, hostemu::FLAG_PRESENT);
}

block_shape shape_block(generator &rng, std::span<uint8_t> img, const block_layout &b)
{
    if (b.last >= img.size()) {
        return block_shape::not_in_input;
    }
    const unsigned pick = rng() % 16;
    if (pick < VALID_IN_16) {
        make_valid(rng, img, b);
        return block_shape::valid;
    }
    if (pick < VALID_IN_16 + CORRUPT_IN_16) {
        make_corrupt(rng, img, b);
        return block_shape::corrupt;
    }
    if (pick < VALID_IN_16 + CORRUPT_IN_16 + EMPTY_IN_16) {
        make_empty(rng, img, b);
        return block_shape::empty;
    }
    return block_shape::as_mutated;
}

} // namespace

size_t shape_input(uint8_t *data, size_t size, size_t max_size, unsigned seed, block_shape *shapes)
{
    generator rng(seed);
    const auto all = hostemu::blocks();
    if (shapes != nullptr) {
        std::fill_n(shapes, all.size(), block_shape::as_mutated);
    }
    if (chance(rng, UNSHAPED_IN_8, 8)) {
        if (shapes != nullptr) {
            for (size_t i = 0; i < all.size(); ++i) {
                shapes[i] = COUNT_SIZE + all[i].last < size ? block_shape::as_mutated
                                                            : block_shape::not_in_input;
            }
        }
        return size;
    }
    const size_t room = std::min(max_size, MAX_INPUT_SIZE);
    if (size < room && (size < COUNT_SIZE || chance(rng, GROWN_IN_8, 8))) {
        const size_t grown = grown_size(rng, size, room);
        const bool erased = chance(rng, 1, 2);
        for (size_t i = size; i < grown; ++i) {
            data[i] = erased ? hostemu::ERASED_BYTE : random_byte(rng);
        }
        size = grown;
    }
    if (size < COUNT_SIZE) {
        return size;
    }
    const std::span<uint8_t> img(data + COUNT_SIZE, size - COUNT_SIZE);
    for (size_t i = 0; i < all.size(); ++i) {
        const block_shape s = shape_block(rng, img, all[i]);
        if (shapes != nullptr) {
            shapes[i] = s;
        }
    }
    if (chance(rng, EXACT_COUNT_IN_8, 8)) {
        write_count(data, static_cast<long>(img.size()));
    } else if (chance(rng, 1, 2)) {
        write_count(data, edge_count(rng));
    }
    return size;
}

} // namespace fuzz
