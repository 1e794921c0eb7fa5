// The dual-camera step: the blob written to the export file through the library's
// real path, which the test program maps into a temporary folder at open.
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "device_folder.h"
#include "temp_dir.h"
#include "run_helpers.h"

using namespace fixture;

namespace {

constexpr const char EXPORT_NAME[] = "arcsoft_otp.bin";

// A file that cannot be opened gives an empty vector, the same as an empty file. Where a test
// expects zero bytes, the check of the file mode is what tells the two apart.
std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of its statement, before chmod
// runs. The mode is set explicitly because the one given at creation depends on the umask.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes, mode_t mode)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    chmod(path.c_str(), mode);
}

// The mask keeps the permission bits and the set-id and sticky bits but drops the file type. A
// missing file gives 0, which no test expects. stat follows links, so this reports on a link's
// target.
unsigned file_mode(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777u) : 0u;
}

// The slice starts after the flag byte, which is part of the checksum but not of the export: the
// sum covers 0xaf6 to 0x12f6, 2049 bytes, and the file holds the last 2048 of them.
std::vector<uint8_t> blob_of(const eeprom_image &img)
{
    const std::vector<uint8_t> all = img.bytes();
    return std::vector<uint8_t>(all.begin() + DUALCAM_BLOB_OFFSET,
                                all.begin() + DUALCAM_BLOB_OFFSET + DUALCAM_BLOB_SIZE);
}

// Blob byte i is 7 i + 3 modulo 256: every value 8 times, 261120, plus the flag 1.
const std::vector<std::string> GOOD_SUM =
    checksum_lines("0xaf6~0x12f6 sum:261121, pos:4855, buf: 1", true);

// Builds the step's complete log for a block that passes its checksum; only the lines about the
// file differ between tests. A test that uses it therefore also proves that the checksum was made
// once and before the file was touched.
std::vector<std::string> export_lines(const std::vector<std::string> &tail)
{
    std::vector<std::string> out = {sensor_line(DUALCAM_STEP_NAME, "arcsoft Enter\n")};
    out.insert(out.end(), GOOD_SUM.begin(), GOOD_SUM.end());
    for (const std::string &t : tail) {
        out.push_back(sensor_line(DUALCAM_STEP_NAME, t));
    }
    return out;
}

class DualCamera : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The redirection has to be in place before the first format run, or the library would
        // open its real device path. Taking the counts also resets them, so that opens made by an
        // earlier test are not counted here.
        redirect_camera_dir(dir_.path());
        set_write_faults({});
        take_redirect_counts();
    }
    // The faults live outside the fixture object. Clearing them here covers a test that ends early
    // at a failed ASSERT while they are still set.
    void TearDown() override { set_write_faults({}); }

    std::string export_path() const { return dir_.path() + "/" + EXPORT_NAME; }

    // GoogleTest builds a new fixture for each test, so each one starts with an empty folder and a
    // library whose error mask is zero.
    temp_dir dir_;
    loaded_library lib_;
};

} // namespace

TEST_F(DualCamera, FreshFileHoldsTheBlobWithMode0644)
{
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    // Under this umask a file created with mode 0644 ends up as 0600. The expected 0644 can then
    // only come from setting the mode explicitly after the open. The umask belongs to the whole
    // process, so it is put back right after the run.
    const mode_t old_umask = umask(077);
    format_run(lib_, *rec, image);
    umask(old_umask);
    EXPECT_EQ(step_texts(DUALCAM_STEP_NAME), export_lines({"written number of bytes 2048\n\n"}));
    EXPECT_EQ(file_bytes(export_path()), blob_of(eeprom_image::valid()));
    EXPECT_EQ(file_mode(export_path()), 0644u);
    const redirect_counts counts = take_redirect_counts();
    EXPECT_EQ(counts.opens, 1);
    // O_TRUNC and O_EXCL are in the mask so that their absence is checked: an existing file is
    // accepted but not emptied by the open itself, and its surplus has to be cut in a separate
    // step.
    EXPECT_EQ(counts.open_flags & (O_ACCMODE | O_CREAT | O_TRUNC | O_EXCL | O_NOFOLLOW | O_CLOEXEC),
              O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC);
    EXPECT_EQ(counts.open_mode, 0644u); // never created writable for others, whatever the umask
    EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
}

TEST_F(DualCamera, OlderLongerFileIsRewrittenAndCut)
{
    // The old file is twice the blob's size. Overwriting alone would leave 2048 bytes of 0xEE at
    // the end, and the old mode 0600 would stay unless the library changes it on existing files
    // too.
    write_file(export_path(), std::vector<uint8_t>(4096, 0xEE), 0600);
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib_, *rec, image);
    EXPECT_EQ(file_bytes(export_path()), blob_of(eeprom_image::valid()));
    EXPECT_EQ(file_mode(export_path()), 0644u);
}

TEST_F(DualCamera, TwoRunsWriteTwice)
{
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib_, *rec, image);
    format_run(lib_, *rec, image);
    // Each format run starts a new capture, so this is the log of the second run alone, while the
    // open count below covers both. Together they show that the export is not skipped when the
    // file already holds the same blob.
    EXPECT_EQ(step_texts(DUALCAM_STEP_NAME), export_lines({"written number of bytes 2048\n\n"}));
    EXPECT_EQ(take_redirect_counts().opens, 2);
    EXPECT_EQ(file_bytes(export_path()), blob_of(eeprom_image::valid()));
}

TEST_F(DualCamera, MissingFolderIsLoggedOnly)
{
    // The folder is absent, so creating the file fails although the block itself is good. The
    // status stays "ok" because the error bit speaks for the calibration data, not for the export.
    redirect_camera_dir(dir_.path() + "/missing");
    auto rec = sentinel_record();
    const std::vector<uint8_t> image = eeprom_image::valid().bytes();
    format_run(lib_, *rec, image);
    EXPECT_EQ(step_texts(DUALCAM_STEP_NAME), export_lines({"fail to open file\n"}));
    EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
    EXPECT_FALSE(std::ifstream(dir_.path() + "/missing").good());
}

TEST_F(DualCamera, EmptyOrCorruptBlockLeavesTheFileAlone)
{
    struct fail_case {
        const char *name;
        byte_change change;
        const char *last_line;
    };
    const fail_case CASES[] = {
        {"FlagZero", {DUALCAM_FLAG_OFFSET, 0x00}, "arcsoft : empty\n"},
        {"FlagErased", {DUALCAM_FLAG_OFFSET, 0xFF}, "arcsoft : empty\n"},
        {"StoredSumOff", {DUALCAM_SUM_OFFSET, BUMP}, "arcsoft data invalid data\n"},
        // A checksum over the blob alone misses the flag byte's 1.
        {"SumWithoutFlag", {DUALCAM_SUM_OFFSET, 0x00}, "arcsoft data invalid data\n"},
    };
    // The old content differs from an export in length, bytes and mode (3000 against 2048, 0600
    // against 0644), so overwriting, cutting or a mere change of mode would each be noticed.
    const std::vector<uint8_t> old_content(3000, 0x5A);
    for (const fail_case &c : CASES) {
        SCOPED_TRACE(c.name);
        write_file(export_path(), old_content, 0600);
        auto rec = sentinel_record();
        const std::vector<uint8_t> image = eeprom_image::valid_with(c.change).bytes();
        // All cases expect the same bit, 32. With one shared library the first case would leave it
        // set, and the later ones would pass without setting it themselves.
        loaded_library lib;
        take_redirect_counts();
        format_run(lib, *rec, image);
        EXPECT_EQ(step_texts(DUALCAM_STEP_NAME).back(),
                  sensor_line(DUALCAM_STEP_NAME, c.last_line));
        // The block has to be judged before the file is opened; not even an open that changes
        // nothing is allowed.
        EXPECT_EQ(take_redirect_counts().opens, 0);
        EXPECT_EQ(file_bytes(export_path()), old_content);
        EXPECT_EQ(file_mode(export_path()), 0600u);
        EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "fail"},
                                                                {STATUS_VALUE_PROPERTY, "32"}}));
        EXPECT_EQ(captured_texts().back(), sensor_line(DRIVER_NAME, "failed. OTP ERROR. 0x20\n"));
    }
}

TEST_F(DualCamera, ShortAndFailingWrites)
{
    struct write_case {
        const char *name;
        write_faults faults;
        int writes;
        size_t file_size;
        std::vector<std::string> tail;
    };
    // A limit of 1000 bytes per write gives 1000 + 1000 + 48, three calls. Two interruptions and
    // one full write are three calls as well. With a failure at 1500 bytes the calls are 1000, 500
    // and the failing one, and the log reports the 1500 written. A failure with nothing written
    // reports -1. A write that returns 0 ends the loop after one call, so it cannot spin forever.
    const std::vector<write_case> CASES = {
        {"ShortWritesAreContinued", {1000, 0, -1}, 3, 2048, {"written number of bytes 2048\n\n"}},
        {"InterruptedWritesAreRetried", {0, 2, -1}, 3, 2048, {"written number of bytes 2048\n\n"}},
        {"FailureAfterPart",
         {1000, 0, 1500},
         3,
         1500,
         {"written number of bytes 1500\n\n",
          "arcsoft blob written incompletely: 1500 of 2048 bytes\n"}},
        {"FirstWriteFails",
         {0, 0, 0},
         1,
         0,
         {"written number of bytes -1\n\n",
          "arcsoft blob written incompletely: -1 of 2048 bytes\n"}},
        // Nothing written and no error: the count is what write returned, 0.
        {"FirstWriteTakesNothing",
         {0, 0, -1, 1},
         1,
         0,
         {"written number of bytes 0\n\n", "arcsoft blob written incompletely: 0 of 2048 bytes\n"}},
    };
    for (const write_case &c : CASES) {
        SCOPED_TRACE(c.name);
        // The file of the previous case has to go, or its length and mode could hide what this run
        // did.
        std::remove(export_path().c_str());
        loaded_library lib;
        auto rec = sentinel_record();
        const std::vector<uint8_t> image = eeprom_image::valid().bytes();
        set_write_faults(c.faults);
        take_redirect_counts();
        format_run(lib, *rec, image);
        // The faults are lifted as soon as the run is over, so they cannot reach the checks or the
        // next case's setup.
        set_write_faults({});
        EXPECT_EQ(step_texts(DUALCAM_STEP_NAME), export_lines(c.tail));
        EXPECT_EQ(take_redirect_counts().writes, c.writes);
        const std::vector<uint8_t> blob = blob_of(eeprom_image::valid());
        // Whatever was written has to be an exact prefix of the blob. A continuation that started
        // again from the blob's first byte would have the right length but the wrong content.
        EXPECT_EQ(
            file_bytes(export_path()),
            std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(c.file_size)));
        EXPECT_EQ(file_mode(export_path()), 0644u);
        // File trouble adds no error bit.
        EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
    }
}

// What stands at the export's place and is no file of the export's own: the library
// neither follows a link nor writes into a device or a fifo. The file a link names
// keeps its bytes and its mode; the open failure is logged and adds no error bit.
TEST_F(DualCamera, LinkOrOddFileAtThePathIsNeverWritten)
{
    struct odd_case {
        const char *name;
        void (*plant)(const std::string &at, const std::string &victim);
    };
    // O_NOFOLLOW makes the open fail for all three links, whatever they point to. A fifo is no
    // link and is not covered by that flag, yet it has to end in the same log line.
    const odd_case CASES[] = {
        {"LinkToAFile",
         [](const std::string &at, const std::string &victim) {
             ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
         }},
        {"LinkToNothing",
         [](const std::string &at, const std::string &victim) {
             // The target does not exist. An open with O_CREAT that followed the link would create
             // it, which the check for the ".new" file further down would reveal.
             ASSERT_EQ(symlink((victim + ".new").c_str(), at.c_str()), 0);
         }},
        {"LinkToACharacterDevice",
         [](const std::string &at, const std::string &) {
             ASSERT_EQ(symlink("/dev/null", at.c_str()), 0);
         }},
        {"Fifo", [](const std::string &at,
                    const std::string &) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
    };
    // The link's target sits in a second temporary folder, so a write through the link would land
    // outside the export folder.
    const temp_dir outside;
    const std::string victim = outside.path() + "/victim";
    std::vector<uint8_t> victim_bytes(10000);
    for (size_t i = 0; i < victim_bytes.size(); ++i) {
        // The bytes vary with their position and the file is longer than the blob, so a partial
        // overwrite and a cut at 2048 bytes would both be seen.
        victim_bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    for (const odd_case &c : CASES) {
        SCOPED_TRACE(c.name);
        // This removes the link or fifo itself and not what a link points to; symlink and mkfifo
        // fail if the name is still taken.
        std::remove(export_path().c_str());
        write_file(victim, victim_bytes, 0600);
        c.plant(export_path(), victim);
        struct stat planted {};
        // A failed ASSERT inside a plant function leaves only that function. This check is what
        // stops the test when nothing was planted. lstat looks at the link itself, where stat
        // would follow it.
        ASSERT_EQ(lstat(export_path().c_str(), &planted), 0);
        loaded_library lib;
        auto rec = sentinel_record();
        const std::vector<uint8_t> image = eeprom_image::valid().bytes();
        format_run(lib, *rec, image);
        EXPECT_EQ(step_texts(DUALCAM_STEP_NAME), export_lines({"fail to open file\n"}));
        EXPECT_EQ(captured_properties(), (std::vector<property>{{STATUS_PROPERTY, "ok"}}));
        EXPECT_EQ(file_bytes(victim), victim_bytes);
        EXPECT_EQ(file_mode(victim), 0600u);
        EXPECT_FALSE(std::ifstream(victim + ".new").good());
        struct stat after {};
        ASSERT_EQ(lstat(export_path().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        // The same inode with the same type and mode means the planted entry was neither deleted
        // and created anew nor changed in place.
        EXPECT_EQ(after.st_ino, planted.st_ino);
    }
}
