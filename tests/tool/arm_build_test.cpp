// zorbel-otp with the device's 32-bit ARM build, run under qemu-arm by the ARM emulated
// host: the same reports as the workstation's build but for the line that names the
// build, no difference between the two builds on the samples, the sample lot and
// seeded random dumps, every planted difference reported, and the host's own failures
// as input errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

#include "reference_layout.h"
#include "tool_runner.h"

namespace {

using namespace tool_runner;

const std::string ARM = ZORBEL_ARM_BUILD_DIR;
const std::string ARM_LIBRARY = ARM + "/lib/libzorbel_s5k3l8_vorn_eeprom.so";
const std::string ARM_PLANTED_HOST = ARM + "/bin/zorbel_host_server_planted";
const std::string LOT = SAMPLES + "/lot";
const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";
const std::string WORKSTATION_LINE = "  build that judged: x86-64\n";
const std::string ARM_LINE = "  build that judged: 32-bit ARM, under qemu-arm\n";

// The samples, every kind of dump the build writes: valid, erased, one block corrupt,
// cut short.
const char *const SAMPLE_NAMES[] = {"valid", "erased", "corrupt_wb", "short"};

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string builds_line(const std::string &first, const std::string &second)
{
    return "Builds: " + first + " against " + second + "\n";
}

class ArmBuild : public tool_folder_test {
  protected:
    // The run in a folder of its own, its device root zorbel-device there, so that each
    // build starts from the same device and leaves its files to compare.
    tool_run in_fresh_folder(const std::string &name, std::vector<std::string> args)
    {
        fs::create_directory(dir_ / name);
        args.insert(args.begin() + 1, {"--device-root", "zorbel-device"});
        return run_in(dir_ / name, TOOL, args);
    }
    static std::string workstation_library()
    {
        return (fs::path(TOOL).parent_path().parent_path() / "lib" / hostemu::LIBRARY_FILE)
            .string();
    }
    static std::string workstation_named() { return workstation_library() + " (x86-64)"; }
    static std::string arm_named() { return ARM_LIBRARY + " (32-bit ARM, under qemu-arm)"; }
};

// inspect, inspect --json and check give what the workstation's build gives, the name
// of the build aside; the device files are the same too.
TEST_F(ArmBuild, SameReportsAsTheWorkstation)
{
    for (const char *name : SAMPLE_NAMES) {
        SCOPED_TRACE(name);
        const std::string dump = sample(name);
        const tool_run own =
            in_fresh_folder(std::string("own-") + name, {"inspect", "--log", dump});
        const tool_run arm = in_fresh_folder(std::string("arm-") + name,
                                             {"inspect", "--log", "--library", ARM_LIBRARY, dump});
        EXPECT_EQ(arm.status, own.status) << arm.err;
        EXPECT_EQ(arm.err, "");
        EXPECT_NE(own.out.find(WORKSTATION_LINE), std::string::npos);
        EXPECT_EQ(arm.out, replaced(own.out, WORKSTATION_LINE, ARM_LINE));
        for (const std::string &file :
             {std::string("data/misc/camera/arcsoft_otp.bin"), "data/property/" + STATUS,
              "data/property/" + STATUS_VALUE}) {
            const fs::path own_file = dir_ / (std::string("own-") + name) / "zorbel-device" / file;
            const fs::path arm_file = dir_ / (std::string("arm-") + name) / "zorbel-device" / file;
            EXPECT_EQ(fs::exists(arm_file), fs::exists(own_file)) << file;
            EXPECT_EQ(slurp(arm_file), slurp(own_file)) << file;
        }
    }
    const tool_run own_json = in_fresh_folder("own-json", {"inspect", "--json", LOT});
    const tool_run arm_json =
        in_fresh_folder("arm-json", {"inspect", "--json", "--library", ARM_LIBRARY, LOT});
    json own = json::parse(own_json.out);
    json arm = json::parse(arm_json.out);
    EXPECT_EQ(arm["library"], ARM_LIBRARY);
    for (json &run : arm["dumps"]) {
        EXPECT_EQ(run["library_build"], "32-bit ARM, under qemu-arm");
        run["library_build"] = "x86-64";
    }
    arm["library"] = own["library"];
    EXPECT_EQ(arm, own);
    const tool_run own_check = in_fresh_folder("own-check", {"check", "--limits", LIMITS, LOT});
    const tool_run arm_check =
        in_fresh_folder("arm-check", {"check", "--limits", LIMITS, "--library", ARM_LIBRARY, LOT});
    EXPECT_EQ(arm_check.status, 1);
    EXPECT_EQ(arm_check.out, own_check.out);
}

// A 32-bit ARM build judges in one process whatever --jobs says: --jobs 4 gives the
// lines, the CSV and the device files of --jobs 1, which are the workstation's build's
// with --jobs 4.
TEST_F(ArmBuild, JobsTakeOneProcessWithTheArmBuild)
{
    const std::vector<std::string> files = {
        "lot.csv", "zorbel-device/data/misc/camera/arcsoft_otp.bin",
        "zorbel-device/data/property/" + STATUS, "zorbel-device/data/property/" + STATUS_VALUE};
    const auto run = [&](const std::string &name, const std::string &jobs, bool arm) {
        std::vector<std::string> args = {"check", "--limits", LIMITS,   "--jobs",
                                         jobs,    "--csv",    "lot.csv"};
        if (arm) {
            args.insert(args.end(), {"--library", ARM_LIBRARY});
        }
        args.push_back(LOT);
        return in_fresh_folder(name, args);
    };
    const tool_run one = run("arm-1", "1", true);
    const tool_run four = run("arm-4", "4", true);
    const tool_run own = run("own-4", "4", false);
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(own.out, one.out);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::exists(dir_ / "arm-1" / file));
        EXPECT_EQ(slurp(dir_ / "arm-4" / file), slurp(dir_ / "arm-1" / file));
        EXPECT_EQ(slurp(dir_ / "own-4" / file), slurp(dir_ / "arm-1" / file));
    }
}

// The device's log of the workstation's run is the ARM build's too.
TEST_F(ArmBuild, VerifyLogNamesTheBuild)
{
    const tool_run lines = in_fresh_folder("log", {"inspect", "--log", sample("valid")});
    std::string capture;
    for (size_t at = 0; at < lines.out.size();) {
        const size_t end = lines.out.find('\n', at);
        const std::string line = lines.out.substr(at, end - at);
        if (line.starts_with("E/zorbel: ")) {
            capture += "E/zorbel  ( 1234): " + line.substr(10) + "\n";
        }
        at = end + 1;
    }
    std::ofstream(dir_ / "capture.txt") << capture;
    const tool_run r =
        tool({"verify-log", "--library", ARM_LIBRARY, sample("valid"), "capture.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Workstation: " + sample("valid") +
                         " through the library (32-bit ARM, under qemu-arm), 147 lines\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Verdict: same EEPROM and same decisions\n"), std::string::npos);
}

// Both builds on the samples and the sample lot, each from its fresh state and in
// sequence; then the ARM build against itself, through two hosts.
TEST_F(ArmBuild, NoDifferenceOnTheSamplesAndTheLot)
{
    std::vector<std::string> dumps;
    for (const char *name : SAMPLE_NAMES) {
        dumps.push_back(sample(name));
    }
    dumps.push_back(LOT);
    std::string same;
    for (const std::string &d : dumps) {
        if (d != LOT) {
            same += d + ": same\n";
        }
    }
    for (const std::vector<std::string> &mode : {std::vector<std::string>{}, {"--sequence"}}) {
        std::vector<std::string> args = {"inspect", "--compare-library", ARM_LIBRARY};
        args.insert(args.end(), mode.begin(), mode.end());
        args.insert(args.end(), dumps.begin(), dumps.end());
        const tool_run r = tool(args);
        SCOPED_TRACE(mode.empty() ? "fresh" : "sequence");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with(same)) << r.out;
        EXPECT_TRUE(r.out.ends_with("Compared: 16 dumps, 16 the same, 0 differ, 0 input errors\n" +
                                    builds_line(workstation_named(), arm_named())))
            << r.out;
    }
    const tool_run both_arm = tool({"check", "--limits", LIMITS, "--library", ARM_LIBRARY,
                                    "--compare-library", ARM_LIBRARY, LOT});
    EXPECT_EQ(both_arm.status, 0) << both_arm.out << both_arm.err;
    EXPECT_TRUE(
        both_arm.out.ends_with("Compared: 12 dumps, 12 the same, 0 differ, 0 input errors\n" +
                               builds_line(arm_named(), arm_named())))
        << both_arm.out;
}

// A thousand seeded dumps of every kind (see random_dumps.cpp): valid modules with odd
// values, blocks of random bytes with matching sums, shaped and random images, a fifth
// of them cut short.
TEST_F(ArmBuild, NoDifferenceOnSeededRandomDumps)
{
    const tool_run made = run_in(dir_, ZORBEL_RANDOM_DUMPS_PATH, {"2112", "1000", "random"});
    ASSERT_EQ(made.status, 0) << made.err;
    const tool_run r = tool({"inspect", "--quiet", "--compare-library", ARM_LIBRARY, "random"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with("Compared: 1000 dumps, 1000 the same, 0 differ, 0 input errors\n" +
                                builds_line(workstation_named(), arm_named())))
        << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
}

struct planted_case {
    const char *plant;
    std::string lines; // of the valid sample's comparison
};

// A host that changes one thing of each outcome: the comparison names where it lies
// and both values, counts the dump as differing, and exits 1.
TEST_F(ArmBuild, PlantedDifferenceIsReported)
{
    const planted_case cases[] = {
        {"record", "  record awb_gr_over_gb (bytes 408..411):\n"
                   "    library:          1 (0x3f800000)\n"
                   "    compared library: 1.00000012 (0x3f800001)\n"},
        {"log",
         "  log line 3:\n"
         "    library:          E/zorbel: <SENSOR><ERROR> s5k3l8_vorn_eeprom_get_module_info: 14: "
         "Enter\n"
         "    compared library: E/zorbel: planted <SENSOR><ERROR> "
         "s5k3l8_vorn_eeprom_get_module_info: 14: Enter\n"},
        {"property", "  property set 1:\n"
                     "    library:          persist.camera.otp.main.status = ok\n"
                     "    compared library: persist.camera.otp.main.status = planted\n"},
        {"export", "  export file byte 0, 1 of 2048 bytes differ:\n"
                   "    library:          0x5a\n"
                   "    compared library: 0xa5\n"},
        {"read", "  EEPROM read lent image byte 0, 1 of 4954 bytes differ:\n"
                 "    library:          0x01\n"
                 "    compared library: 0xfe\n"},
        {"inode", "  export file there after the run:\n"
                  "    library:          the file the run opened\n"
                  "    compared library: another file than it opened\n"},
    };
    for (const planted_case &c : cases) {
        SCOPED_TRACE(c.plant);
        setenv("ZORBEL_PLANTED_DIFFERENCE", c.plant, 1);
        const tool_run r = tool({"inspect", "--compare-library", ARM_LIBRARY, "--arm-host",
                                 ARM_PLANTED_HOST, sample("valid")});
        unsetenv("ZORBEL_PLANTED_DIFFERENCE");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, sample("valid") + ": 1 difference\n" + c.lines +
                             "Compared: 1 dump, 0 the same, 1 differ, 0 input errors\n" +
                             builds_line(workstation_named(), arm_named()));
    }
    // Every dump of a lot differs, and an input that cannot be read still counts as one.
    setenv("ZORBEL_PLANTED_DIFFERENCE", "record", 1);
    const tool_run lot = tool({"inspect", "--compare-library", ARM_LIBRARY, "--arm-host",
                               ARM_PLANTED_HOST, sample("valid"), sample("erased"), "missing.bin"});
    unsetenv("ZORBEL_PLANTED_DIFFERENCE");
    EXPECT_EQ(lot.status, 2);
    EXPECT_EQ(lot.err, "zorbel-otp: missing.bin: no such file\n");
    EXPECT_NE(lot.out.find(sample("erased") + ": 1 difference\n"
                                              "  record awb_gr_over_gb (bytes 408..411):\n"
                                              "    library:          0 (0x00000000)\n"),
              std::string::npos)
        << lot.out;
    EXPECT_NE(lot.out.find("Compared: 3 dumps, 0 the same, 2 differ, 1 input error\n"),
              std::string::npos);
}

// What stops the ARM host is the user's to fix: one line naming the library and why.
TEST_F(ArmBuild, HostFailuresAreInputErrors)
{
    const std::string no_entry = ARM + "/lib/libzorbel_eeprom_util.so";
    // The host has that very file loaded already, as its camera-utility library, and
    // the ARM loader names it as the host found it.
    const std::string as_loaded = ARM + "/bin/../lib/libzorbel_eeprom_util.so";
    const tool_run load = tool({"inspect", "--library", no_entry, sample("valid")});
    EXPECT_EQ(load.status, 2);
    EXPECT_EQ(load.err, "zorbel-otp: " + no_entry + ": the 32-bit ARM host: " + no_entry +
                            ": no s5k3l8_vorn_eeprom_open_lib: " + as_loaded +
                            ": undefined symbol: s5k3l8_vorn_eeprom_open_lib (qemu-arm exited "
                            "with status 1)\n");
    EXPECT_EQ(load.out, "");
    // An ARM program that is no host: it takes its argument for a file and stops.
    const tool_run not_a_host = tool({"inspect", "--library", ARM_LIBRARY, "--arm-host",
                                      ARM + "/bin/zorbel_fuzz_replay", sample("valid")});
    EXPECT_EQ(not_a_host.status, 2);
    // Whether it went before or after the tool's first message, the tool names it.
    const std::string head = "zorbel-otp: " + ARM_LIBRARY + ": the 32-bit ARM host: ";
    const size_t at = not_a_host.err.find(head);
    ASSERT_NE(at, std::string::npos) << not_a_host.err;
    EXPECT_TRUE(not_a_host.err.ends_with(" (qemu-arm exited with status 1)\n")) << not_a_host.err;
    EXPECT_EQ(not_a_host.err.find('\n', at), not_a_host.err.size() - 1) << "one line";
}

// The root's folder swapped for a link to a folder outside while the run waits in the
// open of its first dump (a FIFO), before the ARM host has run one: the host writes the
// export into the folder the tool opened, which it is handed as a descriptor, and the
// tool its properties; nothing lands outside.
TEST_F(ArmBuild, RootSwappedForALinkBeforeTheHostRuns)
{
    fs::create_directories(dir_ / "outside/data/misc/camera");
    fs::create_directories(dir_ / "outside/data/property");
    const held_terminal terminal; // the run held in its read until it is fed
    fs::create_symlink(terminal.path(), dir_ / "waiting.bin");
    const std::string dump = slurp(sample("valid"));
    const pid_t pid = start_in(
        dir_, TOOL,
        {"inspect", "--device-root", "zorbel-device", "--library", ARM_LIBRARY, "waiting.bin"},
        "out.txt", "err.txt");
    ASSERT_TRUE(holds_open(pid, terminal.path()));
    fs::rename(dir_ / "zorbel-device", dir_ / "moved");
    fs::create_symlink(dir_ / "outside", dir_ / "zorbel-device");
    terminal.feed(dump + '\x01'); // a byte past the image ends the read
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << slurp(dir_ / "err.txt");
    EXPECT_EQ(slurp(dir_ / "err.txt"), "");
    std::vector<std::string> outside;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir_ / "outside")) {
        if (!e.is_directory()) {
            outside.push_back(e.path().string());
        }
    }
    EXPECT_EQ(outside, std::vector<std::string>{});
    EXPECT_EQ(slurp(dir_ / "moved/data/misc/camera/arcsoft_otp.bin"),
              dump.substr(hostemu::DUALCAM_BLOB_OFFSET, hostemu::DUALCAM_BLOB_SIZE));
    EXPECT_EQ(slurp(dir_ / "moved/data/property" / STATUS), "ok");
}

} // namespace
