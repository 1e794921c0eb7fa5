// Writes the fuzz target's seed corpus into a folder: whole images (valid, erased,
// every flag 0 or 2, every checksum off by one, PDAF checksums switched off, random
// bytes), one input on each side of every block's last byte, and the counts and
// pointers a host may get wrong. Each file is named for what it exercises. Dumps named
// after the folder (files, or folders of .bin files) are added whole, as the host
// would lend them: "sample_" and the dump's name.
//   zorbel_fuzz_seeds folder [dump-or-folder...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "eeprom_image.h"
#include "fuzz_format.h"
#include "reference_layout.h"

namespace {

using hostemu::IMAGE_SIZE;

// Every block present, every checksum enabled and matching, over a pattern that
// differs from byte to byte.
std::vector<uint8_t> valid_image()
{
    hostemu::eeprom_image img = hostemu::eeprom_image::erased();
    for (size_t i = 0; i < IMAGE_SIZE; ++i) {
        img.set(i, static_cast<uint8_t>((i * 7 + 3) & 0xFFu));
    }
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        img.set(b.flag_offset, hostemu::FLAG_PRESENT);
    }
    img.set(hostemu::PDAF_GAIN_SUM_ENABLE_OFFSET, hostemu::SUM_ENABLED);
    img.set(hostemu::PDCCC_SUM_ENABLE_OFFSET, hostemu::SUM_ENABLED);
    img.fix_sums();
    return img.bytes();
}

std::vector<uint8_t> with_flags(uint8_t flag)
{
    std::vector<uint8_t> img = valid_image();
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        img[b.flag_offset] = flag;
    }
    return img;
}

// Every stored checksum one above the right one.
std::vector<uint8_t> sums_off_by_one()
{
    std::vector<uint8_t> img = valid_image();
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        for (const hostemu::checksum_span &c : b.checksums) {
            img[c.sum_offset] = static_cast<uint8_t>(img[c.sum_offset] + 1);
        }
    }
    return img;
}

// The PDAF checksums switched off (enable bytes other than 1), the rest still right.
std::vector<uint8_t> pdaf_unchecked()
{
    hostemu::eeprom_image img = hostemu::eeprom_image::erased();
    const std::vector<uint8_t> valid = valid_image();
    for (size_t i = 0; i < IMAGE_SIZE; ++i) {
        img.set(i, valid[i]);
    }
    img.set(hostemu::PDAF_GAIN_SUM_ENABLE_OFFSET, 0xFF);
    img.set(hostemu::PDCCC_SUM_ENABLE_OFFSET, 0);
    img.fix_sums();
    return img.bytes();
}

std::vector<uint8_t> random_image()
{
    std::vector<uint8_t> img(IMAGE_SIZE);
    uint32_t state = 0x2545F491u; // fixed, so the corpus is the same on every build
    for (uint8_t &b : img) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return img;
}

bool write_input(const std::string &dir, const char *name, int16_t count,
                 const std::vector<uint8_t> &image, size_t image_bytes)
{
    const std::string path = dir + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const auto raw = static_cast<uint16_t>(count);
    const uint8_t header[2] = {static_cast<uint8_t>(raw & 0xFFu), static_cast<uint8_t>(raw >> 8)};
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    if (image_bytes != 0) {
        ok = ok && std::fwrite(image.data(), 1, image_bytes, f) == image_bytes;
    }
    return std::fclose(f) == 0 && ok;
}

// The first count bytes of the image, named for the count and what it holds:
// "count_1808_lens_shading_cut" ends one byte short of the block.
bool write_cut(const std::string &dir, const char *what, const char *how, size_t count,
               const std::vector<uint8_t> &image)
{
    char name[64];
    std::snprintf(name, sizeof name, "count_%04zu_%s_%s", count, what, how);
    return write_input(dir, name, static_cast<int16_t>(count), image, count);
}

// Each dump whole, its count its size (as far as the count's 16 bits reach).
bool write_dumps(const std::string &dir, const char *arg)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> dumps;
    if (fs::is_directory(arg)) {
        for (const auto &e : fs::directory_iterator(arg)) {
            if (e.is_regular_file() && e.path().extension() == ".bin") {
                dumps.push_back(e.path());
            }
        }
        std::sort(dumps.begin(), dumps.end());
    } else {
        dumps.emplace_back(arg);
    }
    bool ok = true;
    for (const fs::path &p : dumps) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", p.c_str());
            ok = false;
            continue;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const size_t count = std::min<size_t>(bytes.size(), INT16_MAX);
        const std::string name = "sample_" + p.stem().string();
        ok = write_input(dir, name.c_str(), static_cast<int16_t>(count), bytes, count) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s folder [dump-or-folder...]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), made.message().c_str());
        return 1;
    }
    const std::vector<uint8_t> valid = valid_image();

    struct whole_input {
        const char *name;
        std::vector<uint8_t> image;
    };
    const whole_input WHOLE[] = {
        {"whole_valid", valid},
        {"whole_erased", hostemu::eeprom_image::erased().bytes()},
        {"whole_flags_zero", with_flags(0)},
        {"whole_flags_two", with_flags(2)},
        {"whole_checksums_off_by_one", sums_off_by_one()},
        {"whole_pdaf_checksums_disabled", pdaf_unchecked()},
        {"whole_random_bytes", random_image()},
    };
    bool ok = true;
    for (const whole_input &w : WHOLE) {
        ok = write_input(dir, w.name, static_cast<int16_t>(IMAGE_SIZE), w.image, IMAGE_SIZE) && ok;
    }

    // A valid image cut on either side of each block's last byte, and the whole image.
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        ok = write_cut(dir, b.key, "cut", b.last, valid) && ok;
        ok = write_cut(dir, b.key, "whole", b.last + 1, valid) && ok;
    }
    ok = write_cut(dir, "image", "whole", IMAGE_SIZE, valid) && ok;

    struct cut_input {
        const char *name;
        int16_t count;
    };
    // Counts and pointers the host may get wrong; the image bytes are all there.
    const cut_input SLIPS[] = {
        {"count_zero", 0},
        {"count_negative", -1},
        {"count_most_negative_image", INT16_MIN + 2},
        {"count_past_image", 8000},
        {"count_largest", INT16_MAX},
        {"null_record", fuzz::NULL_RECORD_COUNT},
        {"null_buffer", fuzz::NULL_BUFFER_COUNT},
    };
    for (const cut_input &c : SLIPS) {
        ok = write_input(dir, c.name, c.count, valid, IMAGE_SIZE) && ok;
    }
    for (int i = 2; i < argc; ++i) {
        ok = write_dumps(dir, argv[i]) && ok;
    }
    return ok ? 0 : 1;
}
