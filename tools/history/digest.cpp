// The digests of modules and files (taken in the module that holds libcrypto), their
// text, and a library's GNU build id.
#include "history/digest.h"

#include <array>
#include <cstring>

#include "cli/errors.h"
#include "files/bounded_read.h"
#include "files/path_text.h"
#include "history/backends.h"

namespace history {
namespace {

// Identifies files by their content and converts digests to and from hex. Hashing is handed to the
// object loaded_backends() returns, while the hex conversion and the search for an ELF build id
// happen here. library_build_id joins the two: it reads a bounded part of the file, build_id_of
// walks the program headers, and build_id_in walks the notes of one segment. The ELF helpers
// answer malformed input with an empty string rather than an error, so such a file ends up named
// by its SHA-256.
constexpr size_t LIBRARY_SIZE_MAX =
    64 * 1024 * 1024; // a library larger than this is no build of ours
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Each character's value as a hex digit, -1 for any other.
constexpr std::array<int8_t, 256> HEX_VALUES = [] {
    std::array<int8_t, 256> out{};
    // Without this fill, the zeros of the initialiser would make every character that is no hex
    // digit read as the digit 0.
    out.fill(-1);
    for (int i = 0; i < 10; ++i) {
        out['0' + i] = static_cast<int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        out['a' + i] = static_cast<int8_t>(10 + i);
        out['A' + i] = static_cast<int8_t>(10 + i);
    }
    return out;
}();

int hex_value(char c)
{
    // The cast comes first because a plain char may be negative, which would index before the
    // table.
    return HEX_VALUES[static_cast<unsigned char>(c)];
}

// ELF: the fields the notes are found by, in either class and byte order.
constexpr size_t EI_CLASS_OFFSET = 4;
constexpr size_t EI_DATA_OFFSET = 5;
constexpr uint8_t CLASS_32 = 1;
constexpr uint8_t CLASS_64 = 2;
constexpr uint8_t DATA_BIG = 2;
constexpr uint32_t PT_NOTE_TYPE = 4;
constexpr uint32_t NT_GNU_BUILD_ID_TYPE = 3;
constexpr size_t NOTE_HEADER_SIZE = 12; // name size, description size, type: 4 bytes each
constexpr char GNU_NOTE_NAME[] = "GNU"; // with its NUL, 4 bytes

// The first row holds places in the ELF header, the second places within one program header.
// phoff_size and word are widths in bytes, not offsets; they are the fields whose size differs
// between the two classes.
struct elf_class_offsets {
    size_t phoff, phoff_size, phentsize, phnum;
    size_t p_type, p_offset, p_filesz, p_align, word;
};
constexpr elf_class_offsets ELF32 = {28, 4, 42, 44, 0, 4, 16, 28, 4};
constexpr elf_class_offsets ELF64 = {32, 8, 54, 56, 0, 8, 32, 48, 8};

// A whole number of size bytes at offset, in the file's byte order; nullopt past the end.
std::optional<uint64_t> word_at(const std::vector<uint8_t> &f, uint64_t offset, size_t size,
                                bool big)
{
    // Testing offset first keeps the subtraction from wrapping, and subtracting rather than adding
    // means a huge offset from a damaged header cannot overflow past the test.
    if (offset > f.size() || size > f.size() - offset) {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        // The most significant byte is taken first in either order. For the little-endian bytes 34
        // 12, i = 0 reads the second byte, 0x12, and i = 1 the first, 0x34, giving 0x1234.
        v = v << 8 | f[offset + (big ? i : size - 1 - i)];
    }
    return v;
}

uint64_t aligned(uint64_t n, uint64_t align)
{
    // Rounds up to a multiple of align, which must not be 0: with align 4, 5 becomes 8 / 4 * 4 =
    // 8, and 20 stays 23 / 4 * 4 = 20.
    return (n + align - 1) / align * align;
}

// The GNU build id among the notes of one segment; empty when it holds none.
std::string build_id_in(const std::vector<uint8_t> &f, uint64_t first, uint64_t size, bool big,
                        uint64_t align)
{
    if (first > f.size() || size > f.size() - first) {
        return "";
    }
    const uint64_t last = first + size;
    // A tail shorter than a note header ends the walk. Each turn moves at least those 12 bytes on,
    // so notes with zero sizes cannot hold the loop in place.
    for (uint64_t at = first; at + NOTE_HEADER_SIZE <= last;) {
        const auto name_size = word_at(f, at, 4, big);
        const auto desc_size = word_at(f, at + 4, 4, big);
        const auto type = word_at(f, at + 8, 4, big);
        if (!name_size || !desc_size || !type) {
            return "";
        }
        const uint64_t name_at = at + NOTE_HEADER_SIZE;
        const uint64_t desc_at = name_at + aligned(*name_size, align);
        const uint64_t next = desc_at + aligned(*desc_size, align);
        // Checked before the name or the description is touched, since both sizes come from the
        // file.
        if (next > last || next > f.size()) {
            return "";
        }
        // The length is compared first, so memcmp reads 4 bytes that are known to lie inside the
        // note.
        if (*type == NT_GNU_BUILD_ID_TYPE && *name_size == sizeof GNU_NOTE_NAME &&
            std::memcmp(&f[name_at], GNU_NOTE_NAME, sizeof GNU_NOTE_NAME) == 0) {
            std::string out;
            for (uint64_t i = 0; i < *desc_size; ++i) {
                out += HEX_DIGITS[f[desc_at + i] >> 4];
                out += HEX_DIGITS[f[desc_at + i] & 0xf];
            }
            return out;
        }
        at = next;
    }
    return "";
}

std::string build_id_of(const std::vector<uint8_t> &f)
{
    constexpr uint8_t ELF_MAGIC[] = {0x7f, 'E', 'L', 'F'};
    // At least 6 bytes are needed: the 4 of the magic, then the class and the byte order read
    // below.
    if (f.size() <= EI_DATA_OFFSET || std::memcmp(f.data(), ELF_MAGIC, sizeof ELF_MAGIC) != 0) {
        return "";
    }
    const uint8_t elf_class = f[EI_CLASS_OFFSET];
    if (elf_class != CLASS_32 && elf_class != CLASS_64) {
        return "";
    }
    const elf_class_offsets &o = elf_class == CLASS_64 ? ELF64 : ELF32;
    const bool big = f[EI_DATA_OFFSET] == DATA_BIG;
    const auto phoff = word_at(f, o.phoff, o.phoff_size, big);
    const auto phentsize = word_at(f, o.phentsize, 2, big);
    const auto phnum = word_at(f, o.phnum, 2, big);
    if (!phoff || !phentsize || !phnum) {
        return "";
    }
    for (uint64_t i = 0; i < *phnum; ++i) {
        const uint64_t ph = *phoff + i * *phentsize;
        const auto type = word_at(f, ph + o.p_type, 4, big);
        const auto offset = word_at(f, ph + o.p_offset, o.word, big);
        const auto size = word_at(f, ph + o.p_filesz, o.word, big);
        const auto align = word_at(f, ph + o.p_align, o.word, big);
        // A header table that runs past the bytes read ends the search, for a full header is
        // needed to judge a segment.
        if (!type || !offset || !size || !align) {
            return "";
        }
        if (*type != PT_NOTE_TYPE) {
            continue;
        }
        std::string id = build_id_in(f, *offset, *size, big, *align == 8 ? 8 : 4);
        // A file may hold several note segments, so one without a build id only moves the search
        // on.
        if (!id.empty()) {
            return id;
        }
    }
    return "";
}

} // namespace

digest digest_of(std::span<const uint8_t> bytes)
{
    return loaded_backends().digest_of(bytes);
}

digest digest_of(std::string_view text)
{
    return digest_of(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

digest digest_of_file(const std::string &path)
{
    return loaded_backends().digest_of_file(path);
}

std::string digest_text(const digest &d)
{
    std::string out;
    out.reserve(2 * DIGEST_SIZE);
    for (const uint8_t b : d) {
        out += HEX_DIGITS[b >> 4];
        out += HEX_DIGITS[b & 0xf];
    }
    return out;
}

std::optional<digest> digest_from_text(std::string_view text)
{
    // With the length settled here, the pairs read below are in range for every i.
    if (text.size() != 2 * DIGEST_SIZE) {
        return std::nullopt;
    }
    digest out{};
    for (size_t i = 0; i < DIGEST_SIZE; ++i) {
        const int hi = hex_value(text[2 * i]);
        const int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // The first digit of a pair is the high half: "a7" gives 10 << 4 | 7 = 167, which is 0xa7.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string library_build_id(const std::string &path)
{
    const files::bounded_bytes f = files::read_bounded(path, LIBRARY_SIZE_MAX, "library");
    std::string id = build_id_of(f.bytes);
    if (!id.empty()) {
        return id;
    }
    // When the file is longer than the bound, f.bytes is only its beginning and would give the
    // digest of a part, so the file is hashed from its path instead.
    return "sha256:" + digest_text(f.more ? digest_of_file(path) : digest_of(f.bytes));
}

} // namespace history
