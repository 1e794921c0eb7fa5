// zorbel_random_dumps SEED COUNT FOLDER: writes COUNT seeded dumps into FOLDER
// (dump-00000.bin, ...), the same dumps for the same seed, so that two builds of the
// library can be compared on far more than the samples. Four kinds take turns:
//  - the builder's valid image with up to eight random bytes changed, its checksums
//    fixed again half the time (mostly valid blocks with odd values, some corrupt);
//  - every block of the image filled with random bytes, its flag 1 and its checksums
//    matching (every block decoded, from values no sample holds: negative codes,
//    infinite and tiny ratios, any PDAF sizes);
//  - the fuzz target's shaping of random bytes (blocks valid, corrupt, empty or as
//    they came, the image cut where its count says);
//  - random bytes.
// Every fifth dump is then cut to a random size (none, part of a block, all of them).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "eeprom_image.h"
#include "input_shaper.h"
#include "reference_layout.h"

namespace {

using hostemu::eeprom_image;
using generator = std::mt19937;

constexpr int KINDS = 4;
constexpr int CUT_ONE_IN = 5;
constexpr size_t CHANGES_MAX = 8;

uint8_t random_byte(generator &rng)
{
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
}

size_t random_below(generator &rng, size_t n)
{
    return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
}

std::vector<uint8_t> changed_valid(generator &rng)
{
    eeprom_image m = eeprom_image::valid();
    for (size_t k = random_below(rng, CHANGES_MAX + 1); k > 0; --k) {
        m.set(random_below(rng, hostemu::IMAGE_SIZE), random_byte(rng));
    }
    if (random_below(rng, 2) == 0) {
        m.fix_sums();
    }
    return m.bytes();
}

std::vector<uint8_t> random_blocks(generator &rng)
{
    eeprom_image m = eeprom_image::erased();
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        for (size_t i = b.first; i <= b.last; ++i) {
            m.set(i, random_byte(rng));
        }
        m.set(b.flag_offset, hostemu::FLAG_PRESENT);
        for (const hostemu::checksum_span &c : b.checksums) {
            if (c.enable_offset != hostemu::ALWAYS_CHECKED) {
                m.set(c.enable_offset, random_below(rng, 4) == 0 ? random_byte(rng) : 1);
            }
        }
    }
    m.fix_sums();
    return m.bytes();
}

std::vector<uint8_t> shaped(generator &rng)
{
    std::vector<uint8_t> input(fuzz::MAX_INPUT_SIZE);
    for (uint8_t &b : input) {
        b = random_byte(rng);
    }
    const size_t size =
        fuzz::shape_input(input.data(), input.size(), input.size(), static_cast<unsigned>(rng()));
    std::vector<uint8_t> image(input.begin() + fuzz::COUNT_SIZE,
                               input.begin() + static_cast<std::ptrdiff_t>(size));
    const int count = static_cast<int16_t>(input[0] | input[1] << 8);
    if (count >= 0 && static_cast<size_t>(count) < image.size()) {
        image.resize(static_cast<size_t>(count));
    }
    image.resize(std::min(image.size(), hostemu::IMAGE_SIZE));
    return image;
}

std::vector<uint8_t> random_bytes(generator &rng)
{
    std::vector<uint8_t> dump(hostemu::IMAGE_SIZE);
    for (uint8_t &b : dump) {
        b = random_byte(rng);
    }
    return dump;
}

std::vector<uint8_t> make_dump(generator &rng, long n)
{
    std::vector<uint8_t> (*const kinds[KINDS])(generator &) = {changed_valid, random_blocks, shaped,
                                                               random_bytes};
    std::vector<uint8_t> dump = kinds[n % KINDS](rng);
    if (n % CUT_ONE_IN == CUT_ONE_IN - 1) {
        dump.resize(random_below(rng, dump.size() + 1));
    }
    return dump;
}

bool number(const char *text, long &out)
{
    char *end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && out >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    long seed = 0;
    long count = 0;
    if (argc != 4 || !number(argv[1], seed) || !number(argv[2], count)) {
        std::fprintf(stderr, "usage: zorbel_random_dumps SEED COUNT FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[3];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    generator rng(static_cast<generator::result_type>(seed));
    for (long n = 0; n < count; ++n) {
        const std::vector<uint8_t> dump = make_dump(rng, n);
        char name[32];
        std::snprintf(name, sizeof name, "dump-%05ld.bin", n);
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(dump.data()),
                  static_cast<std::streamsize>(dump.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "zorbel_random_dumps: %s: cannot write\n",
                         (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
