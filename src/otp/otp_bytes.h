// Readers of the EEPROM image and the one bounds check every block step asks before
// it reads a byte of its block.
#ifndef ZORBEL_OTP_BYTES_H
#define ZORBEL_OTP_BYTES_H

#include <cstdint>
#include <cstring>

#include "otp_layout.h"

namespace otp {

// The byte order of the build's own words, as the compiler predefines it.
constexpr bool NATIVE_LITTLE_ENDIAN = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

constexpr uint16_t be16(const uint8_t *img, uint32_t off)
{
    return static_cast<uint16_t>((img[off] << 8) | img[off + 1]);
}

// The value be16 reads, taken as the two bytes lie and then swapped: the form the
// compiler turns into one load and a byte swap on the device, and into many words a
// step on the workstation. For the loops over meshes and gain maps.
inline uint16_t be16_swapped(const uint8_t *img, uint32_t off)
{
    uint16_t w = 0;
    std::memcpy(&w, img + off, sizeof w);
    if (NATIVE_LITTLE_ENDIAN) {
        w = static_cast<uint16_t>((w >> 8) | (w << 8));
    }
    return w;
}

// Mesh and gain-map words in whole groups of eight, 216 of 221. gcc reads many words a
// step only in a loop whose fixed count the vector length divides: the loops over a
// mesh take these words first, then the last five (clang reads many a step in either).
constexpr uint32_t OTP_MESH_BULK_COUNT = OTP_MESH_COUNT - OTP_MESH_COUNT % 8;

// The 221 words of a mesh or gain map, as be16 reads them, into words[0..220]. The
// image and the caller's array never overlap (restrict), so the compiler copies many
// words a step without checking for overlap first. Out of line: once inlined into its
// caller, gcc no longer knows that the two do not overlap.
__attribute__((noinline)) inline void copy_mesh_words(const uint8_t *__restrict mesh,
                                                      uint16_t *__restrict words)
{
    for (uint32_t i = 0; i < OTP_MESH_BULK_COUNT; ++i) {
        words[i] = be16_swapped(mesh, i * 2);
    }
    for (uint32_t i = OTP_MESH_BULK_COUNT; i < OTP_MESH_COUNT; ++i) {
        words[i] = be16_swapped(mesh, i * 2);
    }
}

constexpr int16_t be16_signed(const uint8_t *img, uint32_t off)
{
    return static_cast<int16_t>(be16(img, off));
}

// True when every byte of the block lies within the first count bytes the host lent.
// A negative count lends nothing.
constexpr bool block_in_image(int32_t count, otp_extent block)
{
    return count > 0 && block.last < static_cast<uint32_t>(count);
}

} // namespace otp

#endif
