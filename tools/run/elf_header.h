// Which machine a library was built for, from its ELF header: the tool runs its own
// machine's builds itself and 32-bit ARM builds under qemu-arm, and names anything else
// as what it found.
#ifndef ZORBEL_OTP_RUN_ELF_HEADER_H
#define ZORBEL_OTP_RUN_ELF_HEADER_H

#include <cstdint>
#include <optional>
#include <string>

namespace run {

enum class build_machine {
    own,       // the tool's own machine (x86-64): loaded into the tool
    arm32,     // 32-bit little-endian ARM, soft-float calls (the device's ABI)
    elsewhere, // any other machine, class or ABI
};

struct elf_identity {
    uint8_t elf_class = 0; // 1: 32-bit, 2: 64-bit
    uint8_t data = 0;      // 1: little-endian, 2: big-endian
    uint16_t machine = 0;  // e_machine, in the file's byte order
    uint32_t flags = 0;    // e_flags: for ARM the EABI version and the float ABI
};

// The header of the file at path; nullopt when it cannot be read or is no ELF file
// (the loader then says why, in its own words).
std::optional<elf_identity> read_elf_identity(const std::string &path);

build_machine machine_of(const elf_identity &id);
// For a person: "64-bit ARM (ELF class 64, machine 183)", "32-bit ARM, hard-float
// calls (ELF class 32, machine 40, flags 0x5000400)".
std::string machine_text(const elf_identity &id);

// The build names the reports give: the tool's own, and the 32-bit ARM one.
extern const char OWN_BUILD_NAME[];
constexpr const char ARM32_BUILD_NAME[] = "32-bit ARM, under qemu-arm";

} // namespace run

#endif
