// diff: two dumps side by side by the reference layout: per block the verdicts the
// library must reach and the fields that differ as stored, the mesh and array deltas,
// the blob's differing bytes, and whether the library would decode them the same. The
// comparison is one typed record, turned into text or JSON at the edge.
#ifndef ZORBEL_OTP_DUMP_DIFF_H
#define ZORBEL_OTP_DUMP_DIFF_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/dump_file.h"
#include "reference_fields.h"
#include "reference_layout.h"

namespace dump {

struct field_change {
    const hostemu::dump_field *field = nullptr;
    std::optional<int64_t> a; // as stored; nullopt where the block is not in that dump
    std::optional<int64_t> b;
};

// An array (a mesh, the coefficients): how many cells differ, the largest difference
// (B minus A at the cell where it is largest in size) and the two values there.
struct array_change {
    const hostemu::dump_field *field;
    size_t differing;
    int64_t largest;
    size_t at;
    int64_t a;
    int64_t b;
};

struct byte_change {
    size_t offset; // from the array's first byte
    uint8_t a;
    uint8_t b;
};

struct block_change {
    const hostemu::block_layout *block;
    hostemu::block_verdict a;
    hostemu::block_verdict b;
    std::vector<field_change> fields; // own bytes (flag, checksums) first, then values
    std::vector<array_change> arrays;
    const hostemu::dump_field *bytes_field = nullptr; // a byte array in both dumps
    std::vector<byte_change> bytes;
};

struct dump_diff {
    const files::dump_file *a;
    const files::dump_file *b;
    std::vector<block_change> blocks;
    std::vector<size_t> undecoded_differing; // offsets of bytes nothing decodes
    bool same_decoding;
};

// same_decoding: every block gets the same verdict, and the blocks valid in both hold
// the same values (and bytes).
dump_diff diff_dumps(const files::dump_file &a, const files::dump_file &b);

std::string diff_text(const dump_diff &d);
nlohmann::json diff_json(const dump_diff &d);

} // namespace dump

#endif
