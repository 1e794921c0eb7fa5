// The fuzz target's custom mutation: what it says it made of each block is what the
// reference layout judges the block to be, every shape occurs for every block, and the
// input reaches the whole image and a little past it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "input_shaper.h"
#include "reference_layout.h"

using namespace fuzz;

namespace {

constexpr unsigned SEEDS = 2000;

// Room for the largest input, the first size bytes random (the same for the same seed).
std::vector<uint8_t> random_input(unsigned seed, size_t size)
{
    std::minstd_rand rng(seed);
    std::vector<uint8_t> data(MAX_INPUT_SIZE);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(rng() & 0xFFu);
    }
    return data;
}

int16_t count_of(const std::vector<uint8_t> &data)
{
    return static_cast<int16_t>(static_cast<uint16_t>(data[0] | (data[1] << 8)));
}

hostemu::block_verdict verdict_for(block_shape shape)
{
    switch (shape) {
    case block_shape::valid:
        return hostemu::block_verdict::valid;
    case block_shape::corrupt:
        return hostemu::block_verdict::corrupt;
    case block_shape::empty:
        return hostemu::block_verdict::empty;
    default:
        break;
    }
    return hostemu::block_verdict::not_in_image;
}

// Where a shaped block is counted: valid, corrupt, empty.
size_t shape_index(block_shape shape)
{
    return shape == block_shape::valid ? 0 : shape == block_shape::corrupt ? 1 : 2;
}

} // namespace

TEST(FuzzShaper, BlocksAreWhatTheShaperSays)
{
    const auto blocks = hostemu::blocks();
    ASSERT_LE(blocks.size(), MAX_SHAPED_BLOCKS);
    // Per block: valid, corrupt, empty seen; and for PDAF a valid block with both
    // checksums counted and one with neither.
    std::vector<std::array<int, 3>> seen(blocks.size());
    int pdaf_both_counted = 0;
    int pdaf_none_counted = 0;
    for (unsigned seed = 0; seed < SEEDS; ++seed) {
        SCOPED_TRACE(seed);
        const size_t size = COUNT_SIZE + (seed * 7919u) % (hostemu::IMAGE_SIZE + 1);
        std::vector<uint8_t> data = random_input(seed + 1, size);
        std::array<block_shape, MAX_SHAPED_BLOCKS> shapes{};
        const size_t shaped = shape_input(data.data(), size, data.size(), seed, shapes.data());
        ASSERT_GE(shaped, size);
        ASSERT_LE(shaped, MAX_INPUT_SIZE);
        const std::span<const uint8_t> img(data.data() + COUNT_SIZE, shaped - COUNT_SIZE);
        for (size_t b = 0; b < blocks.size(); ++b) {
            SCOPED_TRACE(blocks[b].key);
            const hostemu::block_verdict v = hostemu::judge_block(img, blocks[b]);
            if (shapes[b] == block_shape::as_mutated) {
                continue;
            }
            EXPECT_EQ(v, verdict_for(shapes[b]));
            if (shapes[b] == block_shape::not_in_input) {
                continue;
            }
            ++seen[b][shape_index(shapes[b])];
            if (&blocks[b] == &hostemu::pdaf_block() && shapes[b] == block_shape::valid) {
                int counted = 0;
                for (const hostemu::checksum_span &c : blocks[b].checksums) {
                    counted += hostemu::checksum_enabled(img, c) ? 1 : 0;
                }
                pdaf_both_counted += counted == 2 ? 1 : 0;
                pdaf_none_counted += counted == 0 ? 1 : 0;
            }
        }
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(blocks[b].key);
        EXPECT_GT(seen[b][0], 0) << "valid";
        EXPECT_GT(seen[b][1], 0) << "corrupt";
        EXPECT_GT(seen[b][2], 0) << "empty";
    }
    EXPECT_GT(pdaf_both_counted, 0);
    EXPECT_GT(pdaf_none_counted, 0);
}

// Short inputs grow, up to the whole image and past it; the count is mostly the image
// bytes the input holds, sometimes past the image; the same seed shapes the same way.
TEST(FuzzShaper, LengthsAndCounts)
{
    int whole_image = 0;
    int past_image = 0;
    int exact_count = 0;
    int count_past_image = 0;
    for (unsigned seed = 0; seed < SEEDS; ++seed) {
        SCOPED_TRACE(seed);
        const size_t size = seed % 64;
        std::vector<uint8_t> data = random_input(seed + 1, size);
        std::vector<uint8_t> again = data;
        const size_t shaped = shape_input(data.data(), size, data.size(), seed);
        ASSERT_EQ(shape_input(again.data(), size, again.size(), seed), shaped);
        ASSERT_EQ(again, data);
        whole_image += shaped == COUNT_SIZE + hostemu::IMAGE_SIZE ? 1 : 0;
        past_image += shaped > COUNT_SIZE + hostemu::IMAGE_SIZE ? 1 : 0;
        if (shaped >= COUNT_SIZE) {
            exact_count += count_of(data) == static_cast<int16_t>(shaped - COUNT_SIZE) ? 1 : 0;
            count_past_image += count_of(data) > static_cast<int16_t>(hostemu::IMAGE_SIZE) ? 1 : 0;
        }
    }
    EXPECT_GT(whole_image, 0);
    EXPECT_GT(past_image, 0);
    EXPECT_GT(exact_count, static_cast<int>(SEEDS) / 2);
    EXPECT_GT(count_past_image, 0);
    // No room: nothing grows past what libFuzzer allows.
    std::vector<uint8_t> data = random_input(SEEDS, 10);
    for (unsigned seed = 0; seed < SEEDS; ++seed) {
        EXPECT_LE(shape_input(data.data(), 10, 10, seed), 10u);
    }
}
