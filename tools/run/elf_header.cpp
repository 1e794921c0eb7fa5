// Reading the ELF header's identification, machine and flags.
#include "run/elf_header.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace run {
namespace {

// The ELF header's fields this needs, by their offsets in either class.
constexpr size_t EI_CLASS_OFFSET = 4;
constexpr size_t EI_DATA_OFFSET = 5;
constexpr size_t E_MACHINE_OFFSET = 18;
// e_machine comes before the entry point and the two table offsets, e_flags after them. These
// three fields are 4 bytes each in a 32-bit file and 8 in a 64-bit one, which moves the flags by
// 12, from 36 to 48.
constexpr size_t E_FLAGS_OFFSET_32 = 36;
constexpr size_t E_FLAGS_OFFSET_64 = 48;
constexpr size_t HEADER_READ_SIZE = 64; // a whole 64-bit header; a 32-bit one is 52
constexpr uint8_t CLASS_32 = 1;
constexpr uint8_t CLASS_64 = 2;
constexpr uint8_t DATA_LITTLE = 1;
constexpr uint8_t DATA_BIG = 2;

constexpr uint16_t MACHINE_X86 = 3;
constexpr uint16_t MACHINE_ARM = 40;
constexpr uint16_t MACHINE_X86_64 = 62;
constexpr uint16_t MACHINE_AARCH64 = 183;
constexpr uint16_t MACHINE_RISCV = 243;
// ARM's e_flags: float arguments in integer registers (soft, softfp) or in VFP ones.
constexpr uint32_t ARM_FLOAT_HARD = 0x400;

#if defined(__x86_64__)
constexpr uint16_t OWN_MACHINE = MACHINE_X86_64;
constexpr uint8_t OWN_CLASS = CLASS_64;
#else
// cppcheck-suppress preprocessorErrorDirective
#error "the tool names its own build for x86-64 workstations"
#endif

struct machine_name {
    uint16_t machine;
    uint8_t elf_class;
    const char *name;
};
// Looked up by machine and class together, because one machine number can serve both classes, as
// RISC-V's does.
constexpr machine_name MACHINE_NAMES[] = {
    {MACHINE_X86, CLASS_32, "32-bit x86"},      {MACHINE_X86_64, CLASS_64, "x86-64"},
    {MACHINE_ARM, CLASS_32, "32-bit ARM"},      {MACHINE_AARCH64, CLASS_64, "64-bit ARM"},
    {MACHINE_RISCV, CLASS_64, "64-bit RISC-V"}, {MACHINE_RISCV, CLASS_32, "32-bit RISC-V"},
};

// Reads the highest byte first in either byte order. A little-endian machine field of 28 00 at
// offset 18 is taken from 19, then 18, giving 0x0028, or 40.
uint32_t field(const std::array<uint8_t, HEADER_READ_SIZE> &h, size_t offset, size_t size,
               uint8_t data)
{
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        const size_t at = data == DATA_BIG ? offset + i : offset + size - 1 - i;
        v = v << 8 | h[at];
    }
    return v;
}

} // namespace

const char OWN_BUILD_NAME[] = "x86-64";

std::optional<elf_identity> read_elf_identity(const std::string &path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<uint8_t, HEADER_READ_SIZE> h{};
    struct stat status {};
    // Stays -1 when the path is no regular file, so the length test below turns that case away
    // too.
    ssize_t got = -1;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        do {
            got = pread(fd, h.data(), h.size(), 0);
        } while (got < 0 && errno == EINTR);
    }
    (void)close(fd); // opened for reading only
    // Forty bytes reach the end of the 32-bit flags, the least that either class needs.
    if (got < static_cast<ssize_t>(E_FLAGS_OFFSET_32 + 4) || h[0] != 0x7f || h[1] != 'E' ||
        h[2] != 'L' || h[3] != 'F') {
        return std::nullopt;
    }
    elf_identity id;
    id.elf_class = h[EI_CLASS_OFFSET];
    id.data = h[EI_DATA_OFFSET];
    // The byte order must be known before field is called, which takes anything but big-endian as
    // little-endian.
    if (id.data != DATA_LITTLE && id.data != DATA_BIG) {
        return std::nullopt;
    }
    id.machine = static_cast<uint16_t>(field(h, E_MACHINE_OFFSET, 2, id.data));
    const size_t flags_at = id.elf_class == CLASS_64 ? E_FLAGS_OFFSET_64 : E_FLAGS_OFFSET_32;
    // A 64-bit header needs 52 bytes. Without this test a shorter file would have its flags read
    // from the zeros the array was filled with.
    if (id.elf_class == CLASS_64 && got < static_cast<ssize_t>(E_FLAGS_OFFSET_64 + 4)) {
        return std::nullopt;
    }
    id.flags = field(h, flags_at, 4, id.data);
    return id;
}

build_machine machine_of(const elf_identity &id)
{
    // The class counts as well as the machine: a 32-bit file for machine 62 is not the tool's own.
    if (id.machine == OWN_MACHINE && id.elf_class == OWN_CLASS && id.data == DATA_LITTLE) {
        return build_machine::own;
    }
    // Flags of 0x5000400 have the hard-float bit set, so such a build falls through to elsewhere,
    // while 0x5000200 is accepted.
    if (id.machine == MACHINE_ARM && id.elf_class == CLASS_32 && id.data == DATA_LITTLE &&
        (id.flags & ARM_FLOAT_HARD) == 0) {
        return build_machine::arm32;
    }
    return build_machine::elsewhere;
}

std::string machine_text(const elf_identity &id)
{
    // Kept when no pair in the table matches; the numbers added at the end still identify the
    // file.
    std::string name = "an unknown machine";
    for (const machine_name &m : MACHINE_NAMES) {
        if (m.machine == id.machine && m.elf_class == id.elf_class) {
            name = m.name;
        }
    }
    if (id.data == DATA_BIG) {
        name += ", big-endian";
    }
    if (id.machine == MACHINE_ARM && (id.flags & ARM_FLOAT_HARD) != 0) {
        name += ", hard-float calls";
    }
    const char *bits = id.elf_class == CLASS_32 ? "32" : id.elf_class == CLASS_64 ? "64" : "?";
    // The longest text, with a five-digit machine and eight hex digits of flags, is 48 characters,
    // so it is not cut.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " (ELF class %s, machine %u, flags 0x%x)", bits,
                  unsigned{id.machine}, id.flags);
    return name + numbers;
}

} // namespace run
