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
#include <vector>

#include "fuzz_format.h"

namespace {

constexpr size_t IMAGE_SIZE = 4954;

// Flag bytes, and the checksums as first..last summed into the byte at sum.
constexpr size_t FLAGS[] = {0, 12, 25, 39, 1809, 2806};
struct sum_span {
    size_t first;
    size_t last;
    size_t sum;
};
// Module info, auto focus, white balance, lens shading, PDAF gains, PDCCC, dual
// camera; the PDCCC sum covers the gain sum, so the gain sum is written first.
constexpr sum_span SUMS[] = {
    {1, 7, 8},         {13, 19, 20},       {26, 37, 38},     {40, 1807, 1808},
    {1809, 2699, 2803}, {2700, 2803, 2805}, {2806, 4854, 4855},
};
constexpr size_t PDAF_GAIN_SUM_ENABLE = 2802;
constexpr size_t PDCCC_SUM_ENABLE = 2804;

void write_sums(std::vector<uint8_t> &img)
{
    for (const sum_span &s : SUMS) {
        uint32_t sum = 0;
        for (size_t i = s.first; i <= s.last; ++i) {
            sum += img[i];
        }
        img[s.sum] = static_cast<uint8_t>(sum & 0xFFu);
    }
}

// Every block present, every checksum enabled and matching.
std::vector<uint8_t> valid_image()
{
    std::vector<uint8_t> img(IMAGE_SIZE);
    for (size_t i = 0; i < img.size(); ++i) {
        img[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFFu);
    }
    for (const size_t f : FLAGS) {
        img[f] = 1;
    }
    img[PDAF_GAIN_SUM_ENABLE] = 1;
    img[PDCCC_SUM_ENABLE] = 1;
    write_sums(img);
    return img;
}

std::vector<uint8_t> with_flags(uint8_t flag)
{
    std::vector<uint8_t> img = valid_image();
    for (const size_t f : FLAGS) {
        img[f] = flag;
    }
    return img;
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
    const std::vector<uint8_t> valid = valid_image();

    std::vector<uint8_t> off_by_one = valid;
    for (const sum_span &s : SUMS) {
        off_by_one[s.sum] = static_cast<uint8_t>(off_by_one[s.sum] + 1);
    }
    std::vector<uint8_t> pdaf_unchecked = valid;
    pdaf_unchecked[PDAF_GAIN_SUM_ENABLE] = 0xFF;
    pdaf_unchecked[PDCCC_SUM_ENABLE] = 0;
    write_sums(pdaf_unchecked);

    struct whole_input {
        const char *name;
        std::vector<uint8_t> image;
    };
    const whole_input WHOLE[] = {
        {"whole_valid", valid},
        {"whole_erased", std::vector<uint8_t>(IMAGE_SIZE, 0xFF)},
        {"whole_flags_zero", with_flags(0)},
        {"whole_flags_two", with_flags(2)},
        {"whole_checksums_off_by_one", off_by_one},
        {"whole_pdaf_checksums_disabled", pdaf_unchecked},
        {"whole_random_bytes", random_image()},
    };
    bool ok = true;
    for (const whole_input &w : WHOLE) {
        ok = write_input(dir, w.name, static_cast<int16_t>(IMAGE_SIZE), w.image, IMAGE_SIZE) && ok;
    }

    // A valid image cut on either side of each block's last byte.
    struct cut_input {
        const char *name;
        int16_t count;
    };
    const cut_input CUTS[] = {
        {"count_0008_module_info_cut", 8},   {"count_0009_module_info_whole", 9},
        {"count_0020_af_cut", 20},           {"count_0021_af_whole", 21},
        {"count_0038_wb_cut", 38},           {"count_0039_wb_whole", 39},
        {"count_1808_lsc_cut", 1808},        {"count_1809_lsc_whole", 1809},
        {"count_2805_pdaf_cut", 2805},       {"count_2806_pdaf_whole", 2806},
        {"count_4855_dualcam_cut", 4855},    {"count_4856_dualcam_whole", 4856},
        {"count_4954_whole_image", 4954},
    };
    for (const cut_input &c : CUTS) {
        ok = write_input(dir, c.name, c.count, valid, static_cast<size_t>(c.count)) && ok;
    }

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
