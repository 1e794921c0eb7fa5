// The one typed record of a judged dump: what the tool makes of one run, made once per
// dump and turned into text, JSON, CSV and pages only at the edge. The device's state
// after the run is not in it: that depends on the runs before, and is put into the
// outputs in the order of the inputs (report/piece.h). The values are read
// from the lent image and the record through the reference layout's field table.
#ifndef ZORBEL_OTP_RUN_JUDGED_H
#define ZORBEL_OTP_RUN_JUDGED_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/dump_file.h"
#include "reference_fields.h"
#include "reference_layout.h"
#include "run/library.h"

namespace run {

// One checksum of a block, by the tool's own sum; nothing but the name when the block
// is not in the dump.
struct checksum_check {
    const hostemu::checksum_span *span = nullptr;
    std::optional<uint8_t> enable_byte; // an optional checksum's enable byte
    bool checked = false;               // it counts for this image
    std::optional<uint8_t> stored;
    std::optional<uint8_t> computed; // the low 8 bits of the sum
};

struct block_judgement {
    const hostemu::block_layout *layout = nullptr;
    hostemu::block_verdict verdict = hostemu::block_verdict::not_in_image;
    std::optional<uint8_t> flag; // nullopt when not in the dump
    std::array<checksum_check, hostemu::BLOCK_CHECKSUMS_MAX> sums{};
    size_t sum_count = 0;
    std::optional<bool> error_bit_set; // in the published mask; nullopt: nothing published

    bool in_dump() const { return verdict != hostemu::block_verdict::not_in_image; }
    bool valid() const { return verdict == hostemu::block_verdict::valid; }
};

struct judged_dump {
    const files::dump_file *dump = nullptr; // the input
    const result *run = nullptr;            // the image, the record, the log
    std::array<block_judgement, hostemu::BLOCK_COUNT> blocks{};
    bool short_image_logged = false;
    std::optional<std::string> published; // what this run set; nullopt: nothing
    std::optional<uint32_t> error_mask;   // 0 with "ok", the value property with "fail"
    // The figures of each mesh (hostemu::mesh_fields()) of a valid block, computed once
    // when the dump is judged; zero for the meshes of the other blocks.
    std::array<hostemu::mesh_figures, hostemu::MESH_FIELD_COUNT> figures{};

    hostemu::dump_sources sources() const { return {run->image, run->record.get()}; }
    const block_judgement &block(const hostemu::block_layout &b) const
    {
        return blocks[hostemu::block_index(b)];
    }
    const hostemu::mesh_figures &figures_of(const hostemu::dump_field &mesh) const
    {
        return figures[hostemu::mesh_index(mesh)];
    }
    bool published_ok() const;
};

} // namespace run

#endif
