// Verdicts from the logged formats, checksums from the reference layout, the published
// status from the properties set.
#include "run/judge.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fixed_names.h"

namespace run {
namespace {

using hostemu::block_verdict;

constexpr int NO_DECISION = -1;
constexpr int SHORT_IMAGE = -2;
// The driver's line for a count below the decoded part: "... OTP buffer short: ...".
constexpr std::string_view SHORT_IMAGE_TEXT = "OTP buffer short:";

// A block decision line ends "<step>: <line>: <text>\n".
bool ends_with_line(std::string_view format, std::string_view text)
{
    return format.size() >= text.size() + 3 && format.ends_with("\n") &&
           format.substr(format.size() - text.size() - 1, text.size()) == text &&
           format.substr(format.size() - text.size() - 3, 2) == ": ";
}

using verdict_set = std::array<block_verdict, hostemu::BLOCK_COUNT>;

// A block's empty line decides; its corrupt line, unless the block was found empty.
void apply_decision(verdict_set &v, int kind)
{
    block_verdict &b = v[static_cast<size_t>(kind / 2)];
    if (kind % 2 == 0) {
        b = block_verdict::empty;
    } else if (b != block_verdict::empty) {
        b = block_verdict::corrupt;
    }
}

// The judgements below fill the slots of a fresh judged_dump in place: made there rather
// than copied in, the record's small optional fields are not stored once and read back
// across their bytes, which stalls the copy.
void check_sum(std::span<const uint8_t> img, const hostemu::checksum_span &c, bool in_dump,
               checksum_check &s)
{
    s.span = &c;
    if (!in_dump) {
        return;
    }
    if (c.enable_offset != hostemu::ALWAYS_CHECKED) {
        s.enable_byte = img[c.enable_offset];
    }
    s.checked = hostemu::checksum_enabled(img, c);
    s.stored = img[c.sum_offset];
    s.computed = hostemu::stored_sum_for(img, c);
}

void judge_block(std::span<const uint8_t> img, const hostemu::block_layout &b,
                 block_verdict verdict, std::optional<uint32_t> mask, block_judgement &j)
{
    j.layout = &b;
    j.verdict = verdict;
    const bool in_dump = j.in_dump();
    if (in_dump) {
        j.flag = img[b.flag_offset];
    }
    for (const hostemu::checksum_span &c : b.checksums) {
        check_sum(img, c, in_dump, j.sums[j.sum_count++]);
    }
    if (mask) {
        j.error_bit_set = (*mask & b.error_bit) != 0;
    }
}

// The library's error mask as this run published it: 0 with "ok", the value property
// with "fail"; unknown when the run published nothing.
void read_published(const result &r, judged_dump &out)
{
    for (const auto &[name, value] : r.properties_set) {
        if (name == hostemu::STATUS_PROPERTY) {
            out.published = value;
            out.error_mask =
                value == hostemu::STATUS_OK ? std::optional<uint32_t>(0) : std::nullopt;
        } else if (name == hostemu::STATUS_VALUE_PROPERTY) {
            out.error_mask = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        }
    }
}

// The figures of the meshes of the valid blocks, taken together.
void add_figures(judged_dump &d)
{
    const std::span<const hostemu::dump_field *const> meshes = hostemu::mesh_fields();
    std::array<const hostemu::dump_field *, hostemu::MESH_FIELD_COUNT> taken{};
    std::array<size_t, hostemu::MESH_FIELD_COUNT> index{};
    std::array<hostemu::mesh_figures, hostemu::MESH_FIELD_COUNT> figures{};
    size_t n = 0;
    for (size_t m = 0; m < meshes.size(); ++m) {
        if (!d.block(hostemu::block_of(*meshes[m])).valid()) {
            continue;
        }
        taken[n] = meshes[m];
        index[n++] = m;
    }
    hostemu::decoded_figures(std::span(taken.data(), n), d.sources(), std::span(figures.data(), n));
    for (size_t i = 0; i < n; ++i) {
        d.figures[index[i]] = figures[i];
    }
}

} // namespace

bool judged_dump::published_ok() const
{
    return published == hostemu::STATUS_OK;
}

int judge::classify_text(const char *format)
{
    const std::string_view f = format != nullptr ? format : "";
    for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
        if (ends_with_line(f, hostemu::BLOCKS[i].empty_line)) {
            return static_cast<int>(i * 2);
        }
        if (ends_with_line(f, hostemu::BLOCKS[i].corrupt_line)) {
            return static_cast<int>(i * 2 + 1);
        }
    }
    return f.find(SHORT_IMAGE_TEXT) != std::string_view::npos ? SHORT_IMAGE : NO_DECISION;
}

int judge::classify(const char *format)
{
    static_assert((KNOWN_FORMATS & (KNOWN_FORMATS - 1)) == 0, "a power of two, for the mask");
    // The address's low bits are alike for aligned literals: the hash mixes them all.
    constexpr uint64_t HASH_FACTOR = 0x9E3779B97F4A7C15u; // 2^64 over the golden ratio
    const uint64_t address = reinterpret_cast<uintptr_t>(format);
    size_t slot = static_cast<size_t>((address * HASH_FACTOR) >> 32) & (KNOWN_FORMATS - 1);
    for (; known_[slot].format != nullptr; slot = (slot + 1) & (KNOWN_FORMATS - 1)) {
        if (known_[slot].format == format) {
            return known_[slot].kind;
        }
    }
    const int kind = classify_text(format);
    if (format != nullptr && known_count_ < KNOWN_FORMATS / 4 * 3) {
        known_[slot] = {format, kind};
        ++known_count_;
    }
    return kind;
}

judged_dump judge::judge_run(const files::dump_file &dump, const result &r)
{
    judged_dump out;
    out.dump = &dump;
    out.run = &r;
    // A block is valid unless the library logged its empty or corrupt line, and not in
    // the dump unless it lies wholly within the lent bytes.
    if (r.formats != last_formats_) {
        // Taken in locals, which the loop keeps in registers, then kept.
        verdict_set verdicts_found{};
        verdicts_found.fill(block_verdict::valid);
        bool short_image = false;
        for (const char *f : r.formats) {
            const int kind = classify(f);
            short_image = short_image || kind == SHORT_IMAGE;
            if (kind >= 0) {
                apply_decision(verdicts_found, kind);
            }
        }
        last_verdicts_ = verdicts_found;
        last_short_image_ = short_image;
        last_formats_ = r.formats;
    }
    const verdict_set &verdicts = last_verdicts_;
    out.short_image_logged = last_short_image_;
    read_published(r, out);
    for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
        const hostemu::block_layout &b = hostemu::BLOCKS[i];
        const block_verdict v = b.last < r.image.size() ? verdicts[i] : block_verdict::not_in_image;
        judge_block(r.image, b, v, out.error_mask, out.blocks[i]);
    }
    add_figures(out);
    return out;
}

} // namespace run
