// The record's parts at their offsets in both layouts, and the turning of a record
// from one layout into the other.
#include "record_layouts.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace hostemu {
namespace {

// The device's offsets, as the header's 32-bit asserts give them; from 224 on both
// layouts agree (only raw_buffer's width differs, before it).
constexpr size_t DEVICE_RAW_BUFFER_OFFSET = 40;
constexpr size_t DEVICE_POINTER_SIZE = 4;
constexpr size_t DEVICE_RAW_NUM_BYTES_OFFSET = 44;
constexpr size_t DEVICE_HOST_BYTES_48_OFFSET = 48;
// Where the host's bytes resume after raw_num_bytes in this build's record. With 4-byte pointers
// raw_num_bytes lies at 44, so this is 48; with 8-byte pointers raw_buffer takes 40..47,
// raw_num_bytes moves to 48, and this is 52. The difference decides whether the device's bytes
// 48..51 have a place here.
constexpr size_t OWN_HOST_BYTES_FIRST = offsetof(calibration_record, raw_num_bytes) + 4;
constexpr size_t DEVICE_HOST_BYTES_52_OFFSET = 52; // the first host byte after the 64-bit count
constexpr size_t SHARED_OFFSETS_FIRST = offsetof(calibration_record, calibration_items); // 224
constexpr size_t LSC_TABLE_SIZE = sizeof(lsc_table);                                     // 3540
constexpr size_t PDCCC_HEIGHT_LAST = offsetof(calibration_record, pdccc_height) + 1;     // 76241
static_assert(SHARED_OFFSETS_FIRST == 224 && LSC_TABLE_SIZE == 3540 && PDCCC_HEIGHT_LAST == 76241);
// The device's host bytes 48..51 have a place only where raw_num_bytes sits at 44.
constexpr size_t OWN_HOST_BYTES_48_OFFSET = OWN_HOST_BYTES_FIRST == DEVICE_HOST_BYTES_48_OFFSET
                                                ? DEVICE_HOST_BYTES_48_OFFSET
                                                : NOT_IN_OWN_LAYOUT;
// Only these two placements are understood. A build that put raw_num_bytes anywhere else stops
// here at compile time, before a record could be copied to wrong offsets.
static_assert(OWN_HOST_BYTES_FIRST == DEVICE_HOST_BYTES_48_OFFSET ||
              OWN_HOST_BYTES_FIRST == DEVICE_HOST_BYTES_52_OFFSET);

#define OWN_AT(field) offsetof(calibration_record, field)

// A field that lies at the same offset in both layouts.
constexpr record_part shared(const char *name, part_kind kind, size_t offset, size_t size)
{
    return {name, kind, offset, offset, size};
}

// Spelled out as literals because a record_part keeps only a pointer to its name, which must live
// as long as the table. The six columns stand in the order in which make_parts adds a table's
// parts, so the two must be changed together.
constexpr const char *LSC_NAMES[LSC_TABLE_COUNT][6] = {
    {"lsc_tables[0].mesh_size", "lsc_tables[0] host bytes", "lsc_tables[0].r_gain",
     "lsc_tables[0].gr_gain", "lsc_tables[0].gb_gain", "lsc_tables[0].b_gain"},
    {"lsc_tables[1].mesh_size", "lsc_tables[1] host bytes", "lsc_tables[1].r_gain",
     "lsc_tables[1].gr_gain", "lsc_tables[1].gb_gain", "lsc_tables[1].b_gain"},
    {"lsc_tables[2].mesh_size", "lsc_tables[2] host bytes", "lsc_tables[2].r_gain",
     "lsc_tables[2].gr_gain", "lsc_tables[2].gb_gain", "lsc_tables[2].b_gain"},
    {"lsc_tables[3].mesh_size", "lsc_tables[3] host bytes", "lsc_tables[3].r_gain",
     "lsc_tables[3].gr_gain", "lsc_tables[3].gb_gain", "lsc_tables[3].b_gain"},
};

constexpr size_t PARTS_BEFORE_LSC = 16;
constexpr size_t PARTS_PER_LSC_TABLE = 6;
constexpr size_t PARTS_AFTER_LSC = 16;
// 16 + 4 * 6 + 16 gives 56 parts. The counts must match the entries that make_parts writes: one
// entry too many indexes past the array, which a constant expression may not do, and one too few
// leaves an entry with a null name, which parts_cover_the_record refuses.
constexpr size_t PART_COUNT =
    PARTS_BEFORE_LSC + LSC_TABLE_COUNT * PARTS_PER_LSC_TABLE + PARTS_AFTER_LSC;

constexpr std::array<record_part, PART_COUNT> make_parts()
{
    using k = part_kind;
    constexpr size_t F = sizeof(float);
    std::array<record_part, PART_COUNT> p{};
    size_t n = 0;
    p[n++] = shared("host bytes 0..39", k::host, 0, DEVICE_RAW_BUFFER_OFFSET);
    // The size is the device's 4 bytes even where this build's pointer has 8, so that the device
    // offsets still add up. The two copying functions skip this part by its kind and do not use
    // the size.
    p[n++] = {"raw_buffer", k::pointer, DEVICE_RAW_BUFFER_OFFSET, OWN_AT(raw_buffer),
              DEVICE_POINTER_SIZE};
    p[n++] = {"raw_num_bytes", k::s32, DEVICE_RAW_NUM_BYTES_OFFSET, OWN_AT(raw_num_bytes), 4};
    p[n++] = {"host bytes 48..51", k::host, DEVICE_HOST_BYTES_48_OFFSET, OWN_HOST_BYTES_48_OFFSET,
              DEVICE_HOST_BYTES_52_OFFSET - DEVICE_HOST_BYTES_48_OFFSET};
    p[n++] = shared("host bytes 52..223", k::host, DEVICE_HOST_BYTES_52_OFFSET,
                    SHARED_OFFSETS_FIRST - DEVICE_HOST_BYTES_52_OFFSET);
    p[n++] =
        shared("calibration_items", k::u32, OWN_AT(calibration_items), CALIBRATION_ITEM_COUNT * 4);
    p[n++] = shared("host bytes 248..279", k::host, OWN_AT(host_bytes_248_279), 32);
    p[n++] = shared("awb_r_over_gr", k::f32, OWN_AT(awb_r_over_gr), AWB_RATIO_COUNT * F);
    p[n++] = shared("awb_b_over_gb", k::f32, OWN_AT(awb_b_over_gb), AWB_RATIO_COUNT * F);
    p[n++] = shared("awb_gr_over_gb", k::f32, OWN_AT(awb_gr_over_gb), F);
    p[n++] = shared("af_macro_dac", k::s16, OWN_AT(af_macro_dac), 2);
    p[n++] = shared("af_infinity_dac", k::s16, OWN_AT(af_infinity_dac), 2);
    p[n++] = shared("af_starting_dac", k::s16, OWN_AT(af_starting_dac), 2);
    p[n++] = shared("host bytes 418..419", k::host, OWN_AT(host_bytes_418_419), 2);
    p[n++] = shared("af_infinity_margin", k::f32, OWN_AT(af_infinity_margin), F);
    p[n++] = shared("af_macro_margin", k::f32, OWN_AT(af_macro_margin), F);
    for (size_t t = 0; t < LSC_TABLE_COUNT; ++t) {
        // Each table starts LSC_TABLE_SIZE bytes after the one before it. With lsc_tables at 428,
        // table 1 is at 428 + 3540 = 3968, and the last one ends at 428 + 4 * 3540 = 14588, where
        // the next host area begins.
        const size_t at = OWN_AT(lsc_tables) + t * LSC_TABLE_SIZE;
        const size_t mesh = LSC_MESH_COUNT * F;
        p[n++] = shared(LSC_NAMES[t][0], k::s16, at + offsetof(lsc_table, mesh_size), 2);
        p[n++] = shared(LSC_NAMES[t][1], k::host, at + offsetof(lsc_table, host_pad_2_3), 2);
        p[n++] = shared(LSC_NAMES[t][2], k::f32, at + offsetof(lsc_table, r_gain), mesh);
        p[n++] = shared(LSC_NAMES[t][3], k::f32, at + offsetof(lsc_table, gr_gain), mesh);
        p[n++] = shared(LSC_NAMES[t][4], k::f32, at + offsetof(lsc_table, gb_gain), mesh);
        p[n++] = shared(LSC_NAMES[t][5], k::f32, at + offsetof(lsc_table, b_gain), mesh);
    }
    p[n++] = shared("host bytes 14588..73919", k::host, OWN_AT(host_bytes_14588_73919),
                    sizeof(calibration_record::host_bytes_14588_73919));
    p[n++] = shared("VersionNum", k::u16, OWN_AT(VersionNum), 2);
    p[n++] = shared("OffsetX", k::u16, OWN_AT(OffsetX), 2);
    p[n++] = shared("OffsetY", k::u16, OWN_AT(OffsetY), 2);
    p[n++] = shared("RatioX", k::u16, OWN_AT(RatioX), 2);
    p[n++] = shared("RatioY", k::u16, OWN_AT(RatioY), 2);
    p[n++] = shared("MapWidth", k::u16, OWN_AT(MapWidth), 2);
    p[n++] = shared("MapHeight", k::u16, OWN_AT(MapHeight), 2);
    p[n++] = shared("Left_GainMap", k::u16, OWN_AT(Left_GainMap), PDAF_GAIN_MAP_CAPACITY * 2);
    p[n++] = shared("Right_GainMap", k::u16, OWN_AT(Right_GainMap), PDAF_GAIN_MAP_CAPACITY * 2);
    p[n++] = shared("pdccc_coeff", k::s16, OWN_AT(pdccc_coeff), PDCCC_COEFF_COUNT * 2);
    p[n++] = shared("host bytes 75930..76235", k::host, OWN_AT(host_bytes_75930_76235),
                    sizeof(calibration_record::host_bytes_75930_76235));
    p[n++] = shared("pdccc_q_format", k::u16, OWN_AT(pdccc_q_format), 2);
    p[n++] = shared("pdccc_width", k::u16, OWN_AT(pdccc_width), 2);
    p[n++] = shared("pdccc_height", k::u16, OWN_AT(pdccc_height), 2);
    // The device's record ends on a 4-byte boundary: two bytes of padding, the host's.
    p[n++] = shared("host bytes 76242..76243", k::host, PDCCC_HEIGHT_LAST + 1,
                    DEVICE_RECORD_SIZE - PDCCC_HEIGHT_LAST - 1);
    return p;
}

#undef OWN_AT

constexpr std::array<record_part, PART_COUNT> PARTS = make_parts();

// The table covers the device's record exactly, part after part.
constexpr bool parts_cover_the_record()
{
    // The device offset at which the coming part must start. Each part has to begin where the last
    // one ended, so a gap, an overlap or a wrong order fails the build, as does a total other than
    // 76244.
    size_t next = 0;
    for (const record_part &p : PARTS) {
        if (p.name == nullptr || p.device_offset != next) {
            return false;
        }
        next += p.size;
    }
    return next == DEVICE_RECORD_SIZE;
}
static_assert(parts_cover_the_record());

} // namespace

std::span<const record_part> record_parts()
{
    return PARTS;
}

// Dividing a part's size by this gives its number of elements: awb_r_over_gr has 64 bytes of f32,
// so 16 elements. Host areas and the pointer break out of the switch and count as one element of
// the whole size.
size_t element_size(const record_part &part)
{
    switch (part.kind) {
    case part_kind::u16:
    case part_kind::s16:
        return 2;
    case part_kind::u32:
    case part_kind::s32:
    case part_kind::f32:
        return 4;
    case part_kind::host:
    case part_kind::pointer:
        break;
    }
    return part.size;
}

void record_from_device(std::span<const uint8_t> bytes, calibration_record &out)
{
    if (bytes.size() != DEVICE_RECORD_SIZE) {
        throw std::invalid_argument("a device record of " + std::to_string(bytes.size()) +
                                    " bytes");
    }
    auto *own = reinterpret_cast<uint8_t *>(&out);
    // Cleared first because the copies below do not reach every byte: the pointer is skipped, and
    // it or any padding of this build's record would otherwise keep what out held before.
    std::memset(own, 0, sizeof out);
    for (const record_part &p : PARTS) {
        // An address of the device's process means nothing here, and NOT_IN_OWN_LAYOUT is
        // SIZE_MAX, which added to own would point outside the record. Both kinds of part must be
        // skipped before the copy.
        if (p.kind == part_kind::pointer || p.own_offset == NOT_IN_OWN_LAYOUT) {
            continue;
        }
        std::memcpy(own + p.own_offset, bytes.data() + p.device_offset, p.size);
    }
    out.raw_buffer = nullptr;
}

// The mirror of record_from_device: the same table is walked with source and target exchanged.
// Device bytes that go through both come back equal, except raw_buffer at 40..43 and, where this
// build has no place for them, bytes 48..51, which come back as zero.
std::vector<uint8_t> record_to_device(const calibration_record &rec)
{
    const auto *own = reinterpret_cast<const uint8_t *>(&rec);
    std::vector<uint8_t> bytes(DEVICE_RECORD_SIZE, 0);
    for (const record_part &p : PARTS) {
        if (p.kind == part_kind::pointer || p.own_offset == NOT_IN_OWN_LAYOUT) {
            continue;
        }
        std::memcpy(bytes.data() + p.device_offset, own + p.own_offset, p.size);
    }
    return bytes;
}

} // namespace hostemu
