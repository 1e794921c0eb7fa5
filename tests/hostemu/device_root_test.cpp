// The emulated host's device root against what an attacker or an unlucky user leaves
// in it: links of every kind, hard links, FIFOs, files where folders belong. Nothing
// under the root is opened through a link, nothing outside it is written, no FIFO
// holds a run; each case runs with openat2 and with the walk that stands in for it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "beneath_root.h"
#include "device_folder.h"
#include "file_bytes.h"
#include "run_helpers.h"
#include "temp_dir.h"

using namespace fixture;

namespace {

namespace fs = std::filesystem;

// A read that waited for a FIFO's writer would never return: the alarm's signal ends
// the test program then, and the test fails.
constexpr unsigned HANG_GUARD_SECONDS = 20;

struct way_case {
    const char *name;
    beneath_way way;
};

// The ways this kernel has: openat2 is missing under qemu-user 7, where only the walk
// runs (as it does by itself there).
std::vector<way_case> ways_here()
{
    std::vector<way_case> ways = {{"Walk", beneath_way::walk}};
    if (openat2_available()) {
        ways.insert(ways.begin(), {"Openat2", beneath_way::openat2});
    }
    return ways;
}

// Resets the way when a test ends, a failed assertion's end included.
struct way_chosen {
    explicit way_chosen(beneath_way way) { choose_beneath_way(way); }
    ~way_chosen() { choose_beneath_way(beneath_way::best); }
    way_chosen(const way_chosen &) = delete;
    way_chosen &operator=(const way_chosen &) = delete;
};

struct stat lstat_of(const fs::path &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A file outside the root that a planted link or hard link names: 5000 bytes of mode
// 0600, which must stay exactly so.
constexpr size_t VICTIM_SIZE = 5000;
constexpr unsigned VICTIM_MODE = 0600;

std::string victim_bytes()
{
    std::string bytes(VICTIM_SIZE, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 11 + 5) & 0xFF);
    }
    return bytes;
}

// A device root and a folder beside it, on one file system (hard links need that).
struct device_tree {
    temp_dir top;
    fs::path root = fs::path(top.path()) / "device";
    fs::path outside = fs::path(top.path()) / "outside";
    fs::path victim = outside / "victim";
    mutable std::unique_ptr<held_folder> held;

    device_tree()
    {
        fs::create_directories(outside / "data" / "misc" / "camera");
        fs::create_directories(outside / "misc" / "camera");
        fs::create_directories(outside / "camera");
        write_file(victim, victim_bytes(), VICTIM_MODE);
    }
    fs::path at(const char *beneath) const { return root / beneath; }
    // The root's folder, opened once when first asked for (after it was prepared).
    int fd() const
    {
        if (!held) {
            held = std::make_unique<held_folder>(root);
        }
        return held->fd();
    }
    // Every file outside the root but the victim (which must keep its bytes and mode).
    std::vector<std::string> made_outside() const
    {
        std::vector<std::string> found;
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(outside)) {
            if (!e.is_directory() && e.path() != victim) {
                found.push_back(fs::relative(e.path(), outside).string());
            }
        }
        return found;
    }
    void expect_outside_untouched() const
    {
        EXPECT_EQ(slurp(victim), victim_bytes());
        EXPECT_EQ(lstat_of(victim).st_mode & 07777, VICTIM_MODE);
        EXPECT_EQ(made_outside(), std::vector<std::string>{});
    }
};

void replace_by_link(const fs::path &at, const fs::path &target)
{
    fs::remove_all(at);
    fs::create_symlink(target, at);
}

} // namespace

// open_beneath itself, on a small tree: every link refused where it stands, every way
// out refused, the rest opened; the same errno by both ways.
TEST(BeneathRoot, OpensNothingThroughALinkOrOutOfTheRoot)
{
    struct open_case {
        const char *name;
        const char *relative;
        int flags;
        int error; // 0: opens
    };
    const open_case CASES[] = {
        {"File", "file", O_RDONLY, 0},
        {"FileInAFolder", "dir/inner", O_RDONLY, 0},
        {"FolderWithTrailingSlash", "dir/", O_RDONLY, 0},
        {"DotComponent", "./dir/./inner", O_RDONLY, 0},
        {"CreatedNew", "dir/new", O_WRONLY | O_CREAT | O_EXCL, 0},
        {"LinkToAFile", "link_file", O_RDONLY, ELOOP},
        {"LinkToAFileForItsStatus", "link_file", O_PATH, ELOOP},
        {"LinkToAFileWithNoFollow", "link_file", O_RDWR | O_NOFOLLOW, ELOOP},
        {"LinkToAFolderOnTheWay", "link_dir/victim", O_RDONLY, ELOOP},
        {"LinkToAFolderAtTheEnd", "link_dir", O_RDONLY | O_DIRECTORY, ELOOP},
        {"LinkToNothingCreated", "dangling", O_WRONLY | O_CREAT, ELOOP},
        {"LinkInsideTheRoot", "link_inside", O_RDONLY, ELOOP},
        {"DotDotOut", "../outside/victim", O_RDONLY, EXDEV},
        {"DotDotStayingInside", "dir/../file", O_RDONLY, EXDEV},
        {"Absolute", "/dev/null", O_RDONLY, EXDEV},
        {"FileOnTheWay", "file/x", O_RDONLY, ENOTDIR},
        {"Missing", "missing", O_RDONLY, ENOENT},
        {"Empty", "", O_RDONLY, ENOENT},
    };
    for (const way_case &w : ways_here()) {
        SCOPED_TRACE(w.name);
        const way_chosen chosen(w.way);
        const device_tree tree;
        fs::create_directories(tree.root / "dir");
        write_file(tree.root / "file", "file", 0644);
        write_file(tree.root / "dir" / "inner", "inner", 0644);
        fs::create_symlink(tree.victim, tree.root / "link_file");
        fs::create_symlink(tree.outside, tree.root / "link_dir");
        fs::create_symlink(tree.outside / "created", tree.root / "dangling");
        fs::create_symlink("file", tree.root / "link_inside");
        const int root_fd = ::open(tree.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root_fd, 0);
        for (const open_case &c : CASES) {
            SCOPED_TRACE(c.name);
            errno = 0;
            const int fd = open_beneath(root_fd, c.relative, c.flags | O_CLOEXEC, 0600);
            const int error = fd < 0 ? errno : 0;
            if (fd >= 0) {
                ::close(fd);
            }
            EXPECT_EQ(error, c.error) << beneath_error_text(error);
        }
        ::close(root_fd);
        tree.expect_outside_untouched();
    }
}

// The folders of a device root: made beneath it, and refused, naming the place, where
// a link or a file stands on the way; nothing is made through the link.
TEST(DeviceRoot, PrepareRefusesALinkOrAFileOnTheWay)
{
    struct prepare_case {
        const char *name;
        const char *place; // beneath the root
        bool link;         // a link to the folder beside the root, else a file
        const char *cause;
    };
    const prepare_case CASES[] = {
        {"DataIsALink", "data", true, "a link, never followed"},
        {"MiscIsALink", "data/misc", true, "a link, never followed"},
        {"CameraIsALink", "data/misc/camera", true, "a link, never followed"},
        {"PropertyIsALink", "data/property", true, "a link, never followed"},
        {"DataIsAFile", "data", false, "not a folder"},
        {"CameraIsAFile", "data/misc/camera", false, "not a folder"},
    };
    for (const way_case &w : ways_here()) {
        SCOPED_TRACE(w.name);
        const way_chosen chosen(w.way);
        for (const prepare_case &c : CASES) {
            SCOPED_TRACE(c.name);
            const device_tree tree;
            fs::create_directories(tree.at(c.place).parent_path());
            if (c.link) {
                fs::create_symlink(tree.outside, tree.at(c.place));
            } else {
                write_file(tree.at(c.place), "not a folder", 0644);
            }
            std::string message;
            try {
                prepare_device_root(tree.root);
            } catch (const std::runtime_error &e) {
                message = e.what();
            }
            EXPECT_EQ(message,
                      tree.at(c.place).string() + ": cannot make the device folder: " + c.cause);
            tree.expect_outside_untouched();
            EXPECT_FALSE(fs::exists(tree.outside / "property"));
        }
    }
    // Where nothing stands in the way, both folders are made.
    const device_tree tree;
    prepare_device_root(tree.root);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tree.at("data/misc/camera"))));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tree.at("data/property"))));
}

// A link of any kind planted under a prepared root (or left there between runs) leads
// no write outside it: neither the library's export through the redirect nor the
// property files. The export's open fails (the library logs it and still publishes
// "ok"); a property file replaces what stands at its place, but for a file with other
// names, which it refuses and leaves as it is.
TEST(DeviceRoot, NoLinkOfAnyKindLeadsAWriteOutside)
{
    struct plant_case {
        const char *name;
        void (*plant)(const device_tree &tree);
        int export_error;           // 0: the export is written beneath the root
        const char *property_cause; // nullptr: the properties are written
    };
    const plant_case CASES[] = {
        {"ExportIsALinkToAFile",
         [](const device_tree &t) { fs::create_symlink(t.victim, t.at(EXPORT_FILE_BENEATH)); },
         ELOOP, nullptr},
        {"ExportIsAHardLinkToAFile",
         [](const device_tree &t) { fs::create_hard_link(t.victim, t.at(EXPORT_FILE_BENEATH)); },
         EMLINK, nullptr},
        {"CameraFolderIsALink",
         [](const device_tree &t) {
             replace_by_link(t.at("data/misc/camera"), t.outside / "camera");
         },
         ELOOP, nullptr},
        {"MiscFolderIsALink",
         [](const device_tree &t) { replace_by_link(t.at("data/misc"), t.outside / "misc"); },
         ELOOP, nullptr},
        {"DataFolderIsALink",
         [](const device_tree &t) { replace_by_link(t.at("data"), t.outside / "data"); }, ELOOP,
         "a link, never followed"},
        {"PropertyFolderIsALink",
         [](const device_tree &t) { replace_by_link(t.at("data/property"), t.outside); }, 0,
         "a link, never followed"},
        {"PropertyFileIsALink",
         [](const device_tree &t) {
             fs::create_symlink(t.victim, t.at("data/property") / STATUS_PROPERTY);
         },
         0, nullptr},
        {"PropertyFileIsAHardLink",
         [](const device_tree &t) {
             fs::create_hard_link(t.victim, t.at("data/property") / STATUS_PROPERTY);
         },
         0, "a file with other names (a hard link), never written"},
    };
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    const std::string blob(image.begin() + DUALCAM_BLOB_OFFSET,
                           image.begin() + DUALCAM_BLOB_OFFSET + DUALCAM_BLOB_SIZE);
    loaded_library lib;
    for (const way_case &w : ways_here()) {
        SCOPED_TRACE(w.name);
        const way_chosen chosen(w.way);
        for (const plant_case &c : CASES) {
            SCOPED_TRACE(c.name);
            const device_tree tree;
            prepare_device_root(tree.root);
            c.plant(tree);
            auto rec = sentinel_record();
            take_redirect_counts();
            format_run(lib, *rec, image);
            const export_seen seen = take_redirect_counts().seen;
            EXPECT_TRUE(seen.attempted);
            EXPECT_EQ(seen.opened, c.export_error == 0);
            EXPECT_EQ(seen.open_error, c.export_error) << beneath_error_text(seen.open_error);
            EXPECT_EQ(step_texts(DUALCAM_STEP_NAME).back(),
                      sensor_line(DUALCAM_STEP_NAME, c.export_error == 0
                                                         ? "written number of bytes 2048\n\n"
                                                         : "fail to open file\n"));
            EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
            if (c.export_error == 0) {
                EXPECT_EQ(slurp(tree.at(EXPORT_FILE_BENEATH)), blob);
            }

            std::string message;
            try {
                write_property(tree.fd(), tree.root, STATUS_PROPERTY, "ok");
            } catch (const std::runtime_error &e) {
                message = e.what();
            }
            const fs::path status_file = tree.at("data/property") / STATUS_PROPERTY;
            if (c.property_cause == nullptr) {
                EXPECT_EQ(message, "");
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(status_file)));
                EXPECT_EQ(lstat_of(status_file).st_nlink, 1u);
                EXPECT_EQ(read_property(tree.fd(), STATUS_PROPERTY), "ok");
            } else {
                EXPECT_EQ(message, status_file.string() +
                                       ": cannot write the property: " + c.property_cause);
            }
            tree.expect_outside_untouched();
        }
    }
}

// What may stand at a property's place: read at once, a value only from a regular
// file, the reason otherwise; writing the property replaces it by a file of its own.
TEST(DeviceRoot, PropertyFileReadAtOnceWhateverStandsThere)
{
    struct read_case {
        const char *name = nullptr;
        void (*plant)(const device_tree &tree, const fs::path &file) = nullptr;
        std::optional<std::string> value;
        const char *problem = nullptr;
        bool replaceable = true;
    };
    const read_case CASES[] = {
        {"RegularFile", [](const device_tree &, const fs::path &f) { write_file(f, "fail", 0644); },
         "fail", ""},
        {"NothingThere", [](const device_tree &, const fs::path &) {}, std::nullopt, ""},
        // Opened without O_NONBLOCK, a FIFO without a writer would hold the run for ever.
        {"Fifo",
         [](const device_tree &, const fs::path &f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
         std::nullopt, "a FIFO, not a regular file"},
        {"Folder", [](const device_tree &, const fs::path &f) { fs::create_directory(f); },
         std::nullopt, "a folder, not a regular file"},
        {"LinkToAFile",
         [](const device_tree &t, const fs::path &f) { fs::create_symlink(t.victim, f); },
         std::nullopt, "a link, never followed"},
        {"LinkToAFifo",
         [](const device_tree &t, const fs::path &f) {
             ASSERT_EQ(mkfifo((t.outside / "fifo").c_str(), 0600), 0);
             fs::create_symlink(t.outside / "fifo", f);
         },
         std::nullopt, "a link, never followed"},
        {"PropertyFolderIsALink",
         [](const device_tree &t, const fs::path &) {
             write_file(t.outside / STATUS_PROPERTY, "ok", 0644);
             replace_by_link(t.at("data/property"), t.outside);
         },
         std::nullopt, "a link, never followed"},
        // Read, the other file's bytes would stand as the value.
        {"HardLink",
         [](const device_tree &t, const fs::path &f) { fs::create_hard_link(t.victim, f); },
         std::nullopt, "a file with other names (a hard link), never written", false},
    };
    alarm(HANG_GUARD_SECONDS);
    for (const way_case &w : ways_here()) {
        SCOPED_TRACE(w.name);
        const way_chosen chosen(w.way);
        for (const read_case &c : CASES) {
            SCOPED_TRACE(c.name);
            const device_tree tree;
            prepare_device_root(tree.root);
            const fs::path file = tree.at("data/property") / STATUS_PROPERTY;
            c.plant(tree, file);
            const property_file got = read_property_file(tree.fd(), STATUS_PROPERTY);
            EXPECT_EQ(got.value, c.value);
            EXPECT_EQ(got.problem, c.problem);
            EXPECT_EQ(got.replaceable, c.replaceable);
        }
        // A FIFO there is replaced by the property's file.
        const device_tree tree;
        prepare_device_root(tree.root);
        const fs::path file = tree.at("data/property") / STATUS_VALUE_PROPERTY;
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        write_property(tree.fd(), tree.root, STATUS_VALUE_PROPERTY, "63");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(lstat_of(file).st_mode & 07777, 0644u);
        EXPECT_EQ(read_property_file(tree.fd(), STATUS_VALUE_PROPERTY).value, "63");
    }
    alarm(0);
}

// What the emulated host tells of a run's export: whether the library's open
// succeeded (or why not), the bytes its writes put into the file, and the file's
// identity, which tells the file left behind from one put there later.
TEST(ExportSeen, OpenResultBytesWrittenAndIdentity)
{
    struct seen_case {
        const char *name = nullptr;
        void (*before)(const device_tree &tree) = nullptr;
        write_faults faults;
        byte_change change{}; // on the valid image
        bool attempted = false;
        int open_error = 0; // -1: opened
        long bytes_written = 0;
    };
    const seen_case CASES[] = {
        {"Written", [](const device_tree &) {}, {}, {DUALCAM_FLAG_OFFSET, 1}, true, -1, 2048},
        {"PartWrittenThenTheDiskIsFull",
         [](const device_tree &) {},
         {1000, 0, 1500},
         {DUALCAM_FLAG_OFFSET, 1},
         true,
         -1,
         1500},
        {"NothingWritten",
         [](const device_tree &) {},
         {0, 0, 0},
         {DUALCAM_FLAG_OFFSET, 1},
         true,
         -1,
         0},
        {"FolderGone",
         [](const device_tree &t) { fs::remove_all(t.at("data/misc/camera")); },
         {},
         {DUALCAM_FLAG_OFFSET, 1},
         true,
         ENOENT,
         0},
        {"NoRedirect",
         [](const device_tree &) { stop_camera_redirect(); },
         {},
         {DUALCAM_FLAG_OFFSET, 1},
         true,
         EACCES,
         0},
        {"BlockEmpty", [](const device_tree &) {}, {}, {DUALCAM_FLAG_OFFSET, 0}, false, 0, 0},
    };
    loaded_library lib;
    for (const seen_case &c : CASES) {
        SCOPED_TRACE(c.name);
        const device_tree tree;
        prepare_device_root(tree.root);
        c.before(tree);
        const std::vector<uint8_t> image = eeprom_image::valid_with(c.change).bytes();
        auto rec = sentinel_record();
        set_write_faults(c.faults);
        take_redirect_counts();
        format_run(lib, *rec, image);
        set_write_faults({});
        const export_seen seen = take_redirect_counts().seen;
        EXPECT_EQ(seen.attempted, c.attempted);
        EXPECT_EQ(seen.opened, c.open_error < 0);
        EXPECT_EQ(seen.open_error, c.open_error < 0 ? 0 : c.open_error);
        EXPECT_EQ(seen.bytes_written, c.bytes_written);
        if (!seen.opened) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(tree.at(EXPORT_FILE_BENEATH))));
            continue;
        }
        struct stat left {};
        ASSERT_EQ(stat_beneath(tree.root, EXPORT_FILE_BENEATH, left), 0);
        EXPECT_EQ(left.st_dev, seen.device);
        EXPECT_EQ(left.st_ino, seen.inode);
        EXPECT_EQ(left.st_size, c.bytes_written);
        // Another file put in its place after the run is not the one the run wrote.
        write_file(tree.root / "other", std::string(2048, 'x'), 0644);
        fs::rename(tree.root / "other", tree.at(EXPORT_FILE_BENEATH));
        ASSERT_EQ(stat_beneath(tree.root, EXPORT_FILE_BENEATH, left), 0);
        EXPECT_FALSE(left.st_dev == seen.device && left.st_ino == seen.inode);
    }
    // The counts belong to the run they were taken after.
    EXPECT_EQ(take_redirect_counts().seen.attempted, false);
}
