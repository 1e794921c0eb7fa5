// The fuzz target's custom mutation, after libFuzzer's own: random bytes rarely carry
// a flag of 1 and a matching checksum, so the library's decoding of a block would be
// reached only through seeds. The shaper gives some blocks a flag of 1 and checksums
// that match (valid), some the same with one checksum off (corrupt), some a flag
// other than 1 (empty), and leaves the others as mutated; it may grow the input to
// the whole image and a little past it, and sets the count, mostly to the image bytes
// the input holds. Every offset comes from the reference layout.
#ifndef ZORBEL_FUZZ_INPUT_SHAPER_H
#define ZORBEL_FUZZ_INPUT_SHAPER_H

#include <cstddef>
#include <cstdint>

#include "reference_layout.h"

namespace fuzz {

// An input: the count (2 bytes, signed, little-endian), then the image bytes.
constexpr size_t COUNT_SIZE = 2;
// Image bytes an input may hold past the EEPROM's own, so that counts and images
// longer than the image occur.
constexpr size_t PAST_IMAGE_SIZE = 64;
constexpr size_t MAX_INPUT_SIZE = COUNT_SIZE + hostemu::IMAGE_SIZE + PAST_IMAGE_SIZE;

// What the shaper made of one block.
enum class block_shape {
    not_in_input, // the input ends before the block's last byte: left alone
    as_mutated,
    valid,
    corrupt,
    empty,
};
constexpr size_t MAX_SHAPED_BLOCKS = 8;

// Shapes the input in data (size bytes, room for max_size) as the seed decides, the
// same way for the same seed. Returns the new size; when shapes is given, what became
// of each block, in the reference layout's order.
size_t shape_input(uint8_t *data, size_t size, size_t max_size, unsigned seed,
                   block_shape *shapes = nullptr);

} // namespace fuzz

#endif
