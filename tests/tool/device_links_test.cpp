// zorbel-otp against links and FIFOs planted in its device root: no link of any kind
// (at one of the root's folders, at the lock, a hard link at the export or at a
// property file) leads a write outside the root, and a FIFO at a property's place
// holds no run up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "reference_layout.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_runner;

const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";

// A run that waited for a FIFO's writer would never end: the alarm's signal ends the
// test program then, and the test fails.
constexpr unsigned HANG_GUARD_SECONDS = 60;

// A file outside the root that a planted link names: 5000 bytes of mode 0600, which
// must stay exactly so.
constexpr size_t VICTIM_SIZE = 5000;
constexpr unsigned VICTIM_MODE = 0600;

std::string victim_bytes()
{
    std::string bytes(VICTIM_SIZE, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 13 + 1) & 0xFF);
    }
    return bytes;
}

struct stat lstat_of(const fs::path &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The places of a device root as a run leaves it, and of a folder beside it that holds
// the victim and every folder a followed link would write into.
struct places {
    fs::path root;
    fs::path outside;
    fs::path victim = outside / "victim";

    fs::path at(const std::string &beneath) const { return root / beneath; }
    fs::path property(const std::string &name) const { return at("data/property/" + name); }
    void link_folder(const std::string &beneath, const std::string &outside_folder) const
    {
        fs::remove_all(at(beneath));
        fs::create_symlink(outside / outside_folder, at(beneath));
    }
};

class DeviceLinks : public Tool {
  protected:
    void SetUp() override
    {
        Tool::SetUp();
        places_ = {dir_ / "zorbel-device", dir_ / "outside"};
    }

    // The root and the folder beside it made afresh.
    const places &fresh_tree() const
    {
        fs::remove_all(places_.root);
        fs::remove_all(places_.outside);
        fs::create_directories(places_.at("data/misc/camera"));
        fs::create_directories(places_.at("data/property"));
        for (const char *folder :
             {"data/misc/camera", "data/property", "misc/camera", "camera", "property"}) {
            fs::create_directories(places_.outside / folder);
        }
        std::ofstream(places_.victim, std::ios::binary) << victim_bytes();
        fs::permissions(places_.victim, static_cast<fs::perms>(VICTIM_MODE));
        return places_;
    }

    // No file outside the root but the victim, which keeps its bytes and mode.
    void expect_outside_untouched() const
    {
        EXPECT_EQ(slurp(places_.victim), victim_bytes());
        EXPECT_EQ(lstat_of(places_.victim).st_mode & 07777, VICTIM_MODE);
        std::vector<std::string> made;
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(places_.outside)) {
            if (!e.is_directory() && e.path() != places_.victim) {
                made.push_back(fs::relative(e.path(), places_.outside).string());
            }
        }
        EXPECT_EQ(made, std::vector<std::string>{});
    }

    places places_;
};

// A link at one of the root's folders or at its lock stops the run before it changes
// anything, in one line naming the place; a hard link at the export is refused as a
// failed open and left as it is.
TEST_F(DeviceLinks, NoLinkOfAnyKindLeadsAWriteOutside)
{
    struct link_case {
        const char *name;
        void (*plant)(const places &p);
        int status;
        std::string err;
        nlink_t victim_names; // after the run
    };
    const std::string refused = ": cannot make the device folder: a link, never followed\n";
    const std::vector<link_case> cases = {
        {"DataFolderIsALink", [](const places &p) { p.link_folder("data", "data"); }, 2,
         "zorbel-otp: zorbel-device/data" + refused, 1},
        {"MiscFolderIsALink", [](const places &p) { p.link_folder("data/misc", "misc"); }, 2,
         "zorbel-otp: zorbel-device/data/misc" + refused, 1},
        {"CameraFolderIsALink",
         [](const places &p) { p.link_folder("data/misc/camera", "camera"); }, 2,
         "zorbel-otp: zorbel-device/data/misc/camera" + refused, 1},
        {"PropertyFolderIsALink",
         [](const places &p) { p.link_folder("data/property", "property"); }, 2,
         "zorbel-otp: zorbel-device/data/property" + refused, 1},
        {"LockIsALink",
         [](const places &p) { fs::create_symlink(p.victim, p.at(".zorbel-otp.lock")); }, 2,
         "zorbel-otp: zorbel-device/.zorbel-otp.lock: cannot open the lock: a link, never "
         "followed\n",
         1},
        {"ExportIsAHardLink",
         [](const places &p) {
             fs::create_hard_link(p.victim, p.at("data/misc/camera/arcsoft_otp.bin"));
         },
         0, "", 2},
    };
    for (const link_case &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant(fresh_tree());
        const tool_run r = tool(with_root({"inspect", sample("valid")}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        expect_outside_untouched();
        EXPECT_EQ(lstat_of(places_.victim).st_nlink, c.victim_names);
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(fs::exists(fs::symlink_status(property_file(STATUS))));
            continue;
        }
        // The property's own file in its place, holding the run's value.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(property_file(STATUS))));
        EXPECT_EQ(lstat_of(property_file(STATUS)).st_nlink, 1u);
        EXPECT_EQ(slurp(property_file(STATUS)), "ok");
    }
}

// A hard link at a property's place: its bytes (another file's) are never taken as the
// value, and it is never replaced, so the other file keeps both names; each said in one
// line, the write's refusal an output not written (exit status 2). The report still
// tells the run, the property as this run set it.
TEST_F(DeviceLinks, PropertyFileWithOtherNamesLeftAsItIs)
{
    fs::create_hard_link(fresh_tree().victim, places_.property(STATUS));
    const tool_run r = tool(with_root({"inspect", sample("valid")}));
    const std::string file = "zorbel-device/data/property/" + STATUS;
    const std::string names = ": a file with other names (a hard link), never written";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorbel-otp: " + file + names + ": taken as not set; left as it is\n" +
                         "zorbel-otp: " + file + ": cannot write the property" + names + "\n");
    EXPECT_NE(r.out.find("\nProperty " + STATUS + " = ok, set by this run\n"), std::string::npos)
        << r.out;
    expect_outside_untouched();
    EXPECT_EQ(lstat_of(places_.victim).st_nlink, 2u);
    EXPECT_EQ(lstat_of(property_file(STATUS)).st_ino, lstat_of(places_.victim).st_ino);
}

// A FIFO at each property's place: the run reads it without waiting, says so in one
// line each, takes the property as not set and goes on; a property the run sets
// replaces its FIFO by a file, one it leaves alone keeps it. The same for inspect and
// check, for a dump that publishes "ok" and one that publishes "fail" with its mask.
TEST_F(DeviceLinks, FifoAtAPropertyHoldsNoRunUp)
{
    struct fifo_case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string out_head;
        const char *value; // of the value property afterwards; null: still the FIFO
    };
    const std::string valid = sample("valid");
    const std::string corrupt = sample("corrupt_wb");
    const std::vector<fifo_case> cases = {
        {"InspectValid", {"inspect", valid}, 0, "Dump " + valid + ": ", nullptr},
        {"InspectCorrupt", {"inspect", corrupt}, 1, "Dump " + corrupt + ": ", "2"},
        {"CheckValid", {"check", "--limits", LIMITS, valid}, 0, valid + ": pass\n", nullptr},
        {"CheckCorrupt",
         {"check", "--limits", LIMITS, corrupt},
         1,
         corrupt + ": fail: published fail, error mask 0x02;",
         "2"},
    };
    const auto said = [](const std::string &name) {
        return "zorbel-otp: zorbel-device/data/property/" + name +
               ": a FIFO, not a regular file: taken as not set; replaced when the property is "
               "written\n";
    };
    alarm(HANG_GUARD_SECONDS);
    for (const fifo_case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_tree();
        for (const std::string &name : {STATUS, STATUS_VALUE}) {
            ASSERT_EQ(mkfifo(property_file(name).c_str(), 0644), 0);
        }
        const tool_run r = tool(with_root(c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, said(STATUS) + said(STATUS_VALUE));
        EXPECT_EQ(r.out.substr(0, c.out_head.size()), c.out_head);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(property_file(STATUS))));
        EXPECT_EQ(slurp(property_file(STATUS)), c.status == 0 ? "ok" : "fail");
        if (c.value != nullptr) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(property_file(STATUS_VALUE))));
            EXPECT_EQ(slurp(property_file(STATUS_VALUE)), c.value);
        } else {
            EXPECT_TRUE(S_ISFIFO(lstat_of(property_file(STATUS_VALUE)).st_mode));
        }
        expect_outside_untouched();
    }
    alarm(0);
}

// The root's folder swapped for a link to a folder outside while the run waits in the
// open of its first dump (a FIFO): the run goes on in the folder it opened at its start,
// its lock, export, copy of the export and properties all there, nothing outside.
TEST_F(DeviceLinks, RootSwappedForALinkDuringARun)
{
    fresh_tree();
    const held_terminal terminal; // the run held in its read until it is fed
    fs::create_symlink(terminal.path(), dir_ / "waiting.bin");
    const std::string dump = slurp(sample("valid"));
    alarm(HANG_GUARD_SECONDS);
    const pid_t pid = start_in(
        dir_, TOOL, with_root({"inspect", "--export", "copy.bin", "waiting.bin", sample("valid")}),
        "out.txt", "err.txt");
    ASSERT_TRUE(holds_open(pid, terminal.path()));
    fs::rename(places_.root, dir_ / "moved");
    fs::create_symlink(places_.outside, places_.root);
    terminal.feed(dump + '\x01'); // a byte past the image ends the read
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    alarm(0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    EXPECT_EQ(slurp(dir_ / "err.txt"), "");
    expect_outside_untouched();
    const fs::path moved = dir_ / "moved";
    const std::string blob = dump.substr(hostemu::DUALCAM_BLOB_OFFSET, hostemu::DUALCAM_BLOB_SIZE);
    EXPECT_EQ(slurp(moved / "data/misc/camera/arcsoft_otp.bin"), blob);
    EXPECT_EQ(slurp(dir_ / "copy.bin"), blob);
    EXPECT_EQ(slurp(moved / "data/property" / STATUS), "ok");
    EXPECT_TRUE(fs::is_regular_file(moved / ".zorbel-otp.lock"));
}

} // namespace
