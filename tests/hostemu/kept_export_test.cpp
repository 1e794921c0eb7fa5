// The export kept in memory: the library's runs act on the kept copy as they would on
// the file (created, written, cut, given its mode, or written in part), the place on
// disk stays as it was until the kept file is written once; places that refuse the
// library are not kept; every other descriptor's fstat, ftruncate and fchmod reach the
// kernel.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "beneath_root.h"
#include "device_folder.h"
#include "file_bytes.h"
#include "kept_export.h"
#include "run_helpers.h"
#include "temp_dir.h"

using namespace fixture;

namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string blob_of(const std::vector<uint8_t> &image)
{
    return {image.begin() + DUALCAM_BLOB_OFFSET,
            image.begin() + DUALCAM_BLOB_OFFSET + DUALCAM_BLOB_SIZE};
}

// A prepared device root, its export kept or not; keeping ends with the fixture.
struct kept_root {
    temp_dir top;
    fs::path root = fs::path(top.path()) / "device";
    fs::path file = root / EXPORT_FILE_BENEATH;

    std::unique_ptr<held_folder> held;

    kept_root()
    {
        prepare_device_root(root);
        held = std::make_unique<held_folder>(root);
    }
    int fd() const { return held->fd(); }
    ~kept_root() { stop_keeping_export(); }
    kept_root(const kept_root &) = delete;
    kept_root &operator=(const kept_root &) = delete;
};

struct place_case {
    const char *name;
    const char *before; // the file at the place; nullptr: none
    unsigned mode;
    write_faults faults;
    std::string kept_tail; // what the file holds after the blob's bytes that were written
    size_t written;        // bytes of the blob the run wrote
    const char *last_line;
};

TEST(KeptExport, RunsActOnTheCopyAndThePlaceWaitsForTheOneWrite)
{
    const std::string old(3000, 'o');
    const place_case CASES[] = {
        {"Nothing", nullptr, 0, {}, "", DUALCAM_BLOB_SIZE, "written number of bytes 2048\n\n"},
        {"LongerFile", "3000", 0600, {}, "", DUALCAM_BLOB_SIZE, "written number of bytes 2048\n\n"},
        {"ShorterFile", "100", 0640, {}, "", DUALCAM_BLOB_SIZE, "written number of bytes 2048\n\n"},
        // 1500 bytes written, then every write fails: the file is not cut, its old tail
        // stays, and the mode is still set.
        {"PartWritten",
         "3000",
         0600,
         {1000, 0, 1500},
         old.substr(1500),
         1500,
         "arcsoft blob written incompletely: 1500 of 2048 bytes\n"},
    };
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    const std::string blob = blob_of(image);
    loaded_library lib;
    for (const place_case &c : CASES) {
        SCOPED_TRACE(c.name);
        const kept_root tree;
        const std::string before = c.before != nullptr ? old.substr(0, std::stoul(c.before)) : "";
        if (c.before != nullptr) {
            write_file(tree.file, before, c.mode);
        }
        ASSERT_TRUE(keep_export_in_memory(tree.fd(), tree.root));
        ASSERT_TRUE(export_kept());
        for (int run = 0; run < 2; ++run) {
            auto rec = sentinel_record();
            set_write_faults(c.faults);
            take_redirect_counts();
            format_run(lib, *rec, image);
            set_write_faults({});
            EXPECT_EQ(step_texts(DUALCAM_STEP_NAME).back(),
                      sensor_line(DUALCAM_STEP_NAME, c.last_line));
            const redirect_counts counts = take_redirect_counts();
            EXPECT_EQ(counts.opens, 1);
            EXPECT_EQ(counts.seen.bytes_written, static_cast<long>(c.written));
        }
        // Nothing on disk yet.
        EXPECT_EQ(fs::exists(fs::symlink_status(tree.file)), c.before != nullptr);
        if (c.before != nullptr) {
            EXPECT_EQ(slurp(tree.file), before);
            EXPECT_EQ(mode_of(tree.file), c.mode);
        }
        const std::string expected = blob.substr(0, c.written) + c.kept_tail;
        const kept_export state = kept_export_state();
        EXPECT_TRUE(state.exists);
        EXPECT_TRUE(state.changed);
        EXPECT_EQ(state.size, expected.size());
        EXPECT_EQ(state.mode, EXPORT_FILE_MODE);
        const std::span<const uint8_t> bytes = kept_export_bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

        write_kept_export(tree.fd(), tree.root);
        EXPECT_EQ(slurp(tree.file), expected);
        EXPECT_EQ(mode_of(tree.file), EXPORT_FILE_MODE);
    }
}

// A run whose dual-camera block is empty opens nothing: the kept file is unchanged and
// its write leaves the place alone.
TEST(KeptExport, NoOpenNoWrite)
{
    const kept_root tree;
    ASSERT_TRUE(keep_export_in_memory(tree.fd(), tree.root));
    loaded_library lib;
    auto rec = sentinel_record();
    take_redirect_counts();
    format_run(lib, *rec, eeprom_image::valid_with({DUALCAM_FLAG_OFFSET, 0}).bytes());
    EXPECT_EQ(take_redirect_counts().opens, 0);
    EXPECT_FALSE(kept_export_state().changed);
    write_kept_export(tree.fd(), tree.root);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.file)));
}

// A root of the run's own kept from nothing, with no folder made beneath it: the runs
// write the kept copy as they would a new file in a camera folder of their own, and the
// root stays empty.
TEST(KeptExport, NewExportNeedsNoFolder)
{
    const temp_dir top;
    const held_folder root(top.path());
    redirect_camera_root(root.fd());
    keep_new_export_in_memory();
    loaded_library lib;
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    auto rec = sentinel_record();
    take_redirect_counts();
    format_run(lib, *rec, image);
    EXPECT_EQ(step_texts(DUALCAM_STEP_NAME).back(),
              sensor_line(DUALCAM_STEP_NAME, "written number of bytes 2048\n\n"));
    EXPECT_EQ(take_redirect_counts().seen.bytes_written, 2048);
    const kept_export state = kept_export_state();
    EXPECT_TRUE(state.exists);
    EXPECT_EQ(state.mode, EXPORT_FILE_MODE);
    const std::span<const uint8_t> bytes = kept_export_bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), blob_of(image));
    EXPECT_TRUE(fs::is_empty(top.path()));
    stop_keeping_export();
    stop_camera_redirect();
}

// What refuses or ignores the library's open is not kept: the runs meet it as they
// always do.
TEST(KeptExport, PlacesNotKept)
{
    struct refusing_case {
        const char *name;
        void (*plant)(const fs::path &file);
        const char *last_line;
    };
    const refusing_case CASES[] = {
        {"Link", [](const fs::path &f) { fs::create_symlink(f.parent_path() / "elsewhere", f); },
         "fail to open file\n"},
        {"HardLink",
         [](const fs::path &f) {
             write_file(f.parent_path() / "other", "x", 0644);
             fs::create_hard_link(f.parent_path() / "other", f);
         },
         "fail to open file\n"},
        {"Fifo", [](const fs::path &f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); },
         "fail to open file\n"},
        {"Folder", [](const fs::path &f) { fs::create_directory(f); }, "fail to open file\n"},
    };
    loaded_library lib;
    for (const refusing_case &c : CASES) {
        SCOPED_TRACE(c.name);
        const kept_root tree;
        c.plant(tree.file);
        EXPECT_FALSE(keep_export_in_memory(tree.fd(), tree.root));
        EXPECT_FALSE(export_kept());
        auto rec = sentinel_record();
        format_run(lib, *rec, eeprom_image::valid().bytes());
        EXPECT_EQ(step_texts(DUALCAM_STEP_NAME).back(),
                  sensor_line(DUALCAM_STEP_NAME, c.last_line));
    }
}

// While the export is kept, the process's other files are the kernel's own.
TEST(KeptExport, OtherDescriptorsReachTheKernel)
{
    const kept_root tree;
    ASSERT_TRUE(keep_export_in_memory(tree.fd(), tree.root));
    const fs::path other = fs::path(tree.top.path()) / "other";
    write_file(other, std::string(100, 'a'), 0600);
    const int fd = ::open(other.c_str(), O_RDWR | O_CLOEXEC);
    struct stat before {};
    struct stat after {};
    const int stat_before = ::fstat(fd, &before);
    const int cut = ::ftruncate(fd, 40);
    const int chmod = ::fchmod(fd, 0640);
    const int stat_after = ::fstat(fd, &after);
    const int closed = ::close(fd);
    struct stat gone {};
    const int stat_closed = ::fstat(fd, &gone); // closed for real, not kept
    EXPECT_GE(fd, 0);
    EXPECT_EQ(stat_before, 0);
    EXPECT_EQ(before.st_size, 100);
    EXPECT_TRUE(S_ISREG(before.st_mode));
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(chmod, 0);
    EXPECT_EQ(stat_after, 0);
    EXPECT_EQ(after.st_size, 40);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(stat_closed, -1);
    EXPECT_EQ(fs::file_size(other), 40u);
}

} // namespace
