// Which build a --library names, read from its ELF header: another machine's library,
// or a 32-bit ARM one without what its run needs, is an input error in one line that
// says what was found or what to install; two builds the tool would both load itself
// are not compared. None of this needs an ARM build.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tool_runner.h"

namespace {

using namespace tool_runner;

// An ELF header of 64 bytes, little-endian unless said, a shared object (type 3).
struct elf_header {
    uint8_t elf_class; // 1: 32-bit, 2: 64-bit
    uint8_t data;      // 1: little-endian, 2: big-endian
    uint16_t machine;
    uint32_t flags;
};

void write_header(const fs::path &file, const elf_header &h)
{
    std::array<uint8_t, 64> b{0x7f, 'E', 'L', 'F', h.elf_class, h.data, 1};
    const bool big = h.data == 2;
    auto put = [&](size_t at, uint32_t v, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            b[big ? at + size - 1 - i : at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    put(16, 3, 2); // e_type: a shared object
    put(18, h.machine, 2);
    put(20, 1, 4); // e_version
    put(h.elf_class == 2 ? 48 : 36, h.flags, 4);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

const std::string RUNS = "; the tool runs x86-64 builds itself and 32-bit ARM builds (soft-float "
                         "calls) under qemu-arm\n";
// Debian's armel cross toolchain's flags: EABI version 5, soft-float calls.
constexpr uint32_t ARMEL_FLAGS = 0x05000200;

class LibraryMachine : public tool_folder_test {
  protected:
    void TearDown() override
    {
        if (!saved_path_.empty()) {
            setenv("PATH", saved_path_.c_str(), 1);
        }
        tool_folder_test::TearDown();
    }
    // PATH with only a folder that holds an executable qemu-arm that is never run.
    void stand_in_qemu()
    {
        saved_path_ = std::getenv("PATH");
        fs::create_directory(dir_ / "qemu");
        std::ofstream(dir_ / "qemu/qemu-arm") << "#!/bin/sh\nexit 99\n";
        fs::permissions(dir_ / "qemu/qemu-arm", fs::perms::owner_all);
        setenv("PATH", (dir_ / "qemu").c_str(), 1);
    }
    void no_qemu()
    {
        saved_path_ = std::getenv("PATH");
        fs::create_directory(dir_ / "empty");
        setenv("PATH", (dir_ / "empty").c_str(), 1);
    }
    std::string saved_path_;
};

struct machine_case {
    const char *name;
    elf_header header;
    std::string found;
};

// Each command that takes --library says the same of it.
TEST_F(LibraryMachine, AnotherMachinesLibraryIsNamed)
{
    const machine_case cases[] = {
        {"SixtyFourBitArm", {2, 1, 183, 0}, "64-bit ARM (ELF class 64, machine 183, flags 0x0)"},
        {"HardFloatArm",
         {1, 1, 40, 0x05000400},
         "32-bit ARM, hard-float calls (ELF class 32, machine 40, flags 0x5000400)"},
        {"BigEndianArm",
         {1, 2, 40, ARMEL_FLAGS},
         "32-bit ARM, big-endian (ELF class 32, machine 40, flags 0x5000200)"},
        {"ThirtyTwoBitX86", {1, 1, 3, 0}, "32-bit x86 (ELF class 32, machine 3, flags 0x0)"},
        {"Unknown",
         {2, 1, 0x1234, 0},
         "an unknown machine (ELF class 64, machine 4660, flags 0x0)"},
    };
    // A run's first line: verify-log reads the capture before it looks at the library.
    std::ofstream(dir_ / "capture.txt")
        << "E/zorbel  ( 1234): <SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: 28: "
           "Enter\n";
    for (const machine_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_header(dir_ / "lib.so", c.header);
        const std::string message = "zorbel-otp: lib.so: a library for " + c.found + RUNS;
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"inspect", "--device-root", "zorbel-device", "--library",
                                       "lib.so", sample("valid")},
              {"check", "--device-root", "zorbel-device", "--limits",
               std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json", "--library", "lib.so",
               sample("valid")},
              {"verify-log", "--device-root", "zorbel-device", "--library", "lib.so",
               sample("valid"), "capture.txt"}}) {
            SCOPED_TRACE(args[0]);
            const tool_run r = tool(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, message);
            EXPECT_EQ(r.out, "");
        }
        EXPECT_FALSE(fs::exists(dir_ / "zorbel-device/data/property")) << "no run was made";
    }
}

TEST_F(LibraryMachine, ArmLibraryWithoutQemu)
{
    write_header(dir_ / "arm.so", {1, 1, 40, ARMEL_FLAGS});
    no_qemu();
    const tool_run r = tool({"inspect", "--library", "arm.so", sample("valid")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: arm.so: a 32-bit ARM library runs under qemu-arm, which is not "
                     "on PATH: install the Debian package qemu-user\n");
}

// The ARM C library qemu-arm needs is there on every machine that runs the ARM tests;
// without it, that is what the tool says instead (as the missing host's case shows).
TEST_F(LibraryMachine, ArmLibraryWithoutItsHost)
{
    write_header(dir_ / "arm.so", {1, 1, 40, ARMEL_FLAGS});
    fs::create_directories(dir_ / "lib");
    write_header(dir_ / "lib/arm.so", {1, 1, 40, ARMEL_FLAGS});
    stand_in_qemu();
    struct host_case {
        const char *name;
        std::vector<std::string> args;
        std::string message;
    };
    const host_case cases[] = {
        {"NoneBeside",
         {"--library", "lib/arm.so"},
         "zorbel-otp: lib/arm.so: no 32-bit ARM host beside it (lib/zorbel_host_server or "
         "bin/zorbel_host_server) nor the tool's own (" +
             (fs::path(TOOL).parent_path() / "../lib/zorbel-otp/arm-linux-gnueabi/bin" /
              "zorbel_host_server")
                 .lexically_normal()
                 .string() +
             "): install the package zorbel-otp-arm-host, build the arm preset, or name the "
             "host with --arm-host\n"},
        {"NamedHostMissing",
         {"--library", "arm.so", "--arm-host", "nowhere"},
         "zorbel-otp: nowhere: no such file\n"},
        {"NamedHostOfTheWorkstation",
         {"--library", "arm.so", "--arm-host", TOOL},
         "zorbel-otp: " + TOOL +
             ": not a 32-bit ARM program, but x86-64 (ELF class 64, machine 62, flags 0x0)\n"},
    };
    if (!fs::exists("/usr/arm-linux-gnueabi/lib/ld-linux.so.3")) {
        const tool_run r = tool({"inspect", "--library", "arm.so", sample("valid")});
        EXPECT_EQ(r.err, "zorbel-otp: arm.so: qemu-arm needs the 32-bit ARM C library, and "
                         "/usr/arm-linux-gnueabi/lib/ld-linux.so.3 is missing: install the "
                         "Debian package libc6-armel-cross\n");
        GTEST_SKIP() << "no ARM C library: only its own message checked";
    }
    for (const host_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"inspect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(sample("valid"));
        const tool_run r = tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
    }
}

// One process holds one x86-64 build: two of them are refused before either runs, and
// a comparison prints only itself.
TEST_F(LibraryMachine, ComparisonsRefused)
{
    const std::string limits = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";
    struct refused_case {
        const char *name;
        std::vector<std::string> args;
        std::string message;
    };
    const refused_case cases[] = {
        {"TwoWorkstationBuilds",
         {"inspect", "--compare-library", ZORBEL_EEPROM_UTIL_PATH, sample("valid")},
         std::string("zorbel-otp: ") + ZORBEL_EEPROM_UTIL_PATH +
             ": both libraries are x86-64 builds, and the tool holds one of them; compare an "
             "x86-64 build with a 32-bit ARM one, or two 32-bit ARM builds\n"},
        {"WithJson",
         {"inspect", "--json", "--compare-library", "arm.so", sample("valid")},
         "zorbel-otp: --json excludes --compare-library\n"},
        {"WithCsv",
         {"check", "--limits", limits, "--csv", "x.csv", "--compare-library", "arm.so",
          sample("valid")},
         "zorbel-otp: --csv excludes --compare-library\n"},
    };
    for (const refused_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"--device-root", "zorbel-device"});
        const tool_run r = tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "zorbel-device"));
    }
}

} // namespace
