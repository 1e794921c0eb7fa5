// Dual-camera step: checks the dual-camera block and writes its 2048-byte blob,
// unchanged, to the file the dual-camera algorithm reads.
#include "otp_steps.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../log_line.h"
#include "otp_bytes.h"
#include "otp_checksum.h"
#include "otp_status.h"
#include "otp_text.h"

namespace otp {
namespace {

constexpr size_t EXPORT_PATH_SIZE = 255;
constexpr const char EXPORT_DIR[] = "/data/misc/camera/"; // must exist; never created
constexpr const char EXPORT_VENDOR[] = "arcsoft";
constexpr const char EXPORT_NAME[] = "otp.bin";
constexpr const char EXPORT_SEPARATOR[] = "_"; // folder, vendor, "_", name

// The text of the path, put together from its parts when the library is compiled: the
// folder, the vendor, the separator and the name, and the terminator.
constexpr size_t EXPORT_PATH_TEXT_SIZE = sizeof EXPORT_DIR - 1 + sizeof EXPORT_VENDOR - 1 +
                                         sizeof EXPORT_SEPARATOR - 1 + sizeof EXPORT_NAME;
static_assert(EXPORT_PATH_TEXT_SIZE <= EXPORT_PATH_SIZE, "the path fits its buffer");

struct export_path_text {
    char text[EXPORT_PATH_TEXT_SIZE];
    bool fits; // the parts fitted the 255-byte buffer
};

constexpr export_path_text joined_export_path()
{
    export_path_text path = {};
    char out[EXPORT_PATH_SIZE] = {};
    text_buffer joined = {out, sizeof out, 0};
    append_text(joined, EXPORT_DIR);
    append_text(joined, EXPORT_VENDOR);
    append_text(joined, EXPORT_SEPARATOR);
    append_text(joined, EXPORT_NAME);
    for (size_t i = 0; i < EXPORT_PATH_TEXT_SIZE; ++i) {
        path.text[i] = out[i];
    }
    path.fits = text_fits(joined) && joined.len + 1 == EXPORT_PATH_TEXT_SIZE;
    return path;
}

// A path cut short would name another file: it would not compile.
constexpr export_path_text EXPORT_PATH = joined_export_path();
static_assert(EXPORT_PATH.fits && EXPORT_PATH.text[EXPORT_PATH_TEXT_SIZE - 1] == '\0', "whole");
// Read and write, created when missing; rewritten in place, never truncated on open.
// A link planted at the path is not followed, and the descriptor stays out of children.
constexpr int EXPORT_OPEN_FLAGS = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
// Owner read and write, group and others read. Also the creation mode, so that no
// moment exists in which group or others may write the file.
constexpr mode_t EXPORT_FILE_MODE = 0644;

// Writes all of data, going on after a short write and retrying an interrupted one.
// Returns the bytes written, or -1 when the first write failed. A write that takes
// nothing without an error ends the loop with what was written so far, 0 included.
ssize_t write_whole(int fd, const uint8_t *data, size_t size)
{
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return written == 0 ? -1 : static_cast<ssize_t>(written);
        }
        if (n == 0) {
            return static_cast<ssize_t>(written);
        }
        written += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(written);
}

// True when the descriptor is a regular file. The caller lends the room for the status.
// Out of line: inside the step it keeps one more register alive, and the step's frame
// sits on the deepest path of a format call.
__attribute__((noinline)) bool regular_file(int fd, struct stat *status)
{
    return ::fstat(fd, status) == 0 && S_ISREG(status->st_mode);
}

} // namespace

void s5k3l8_vorn_eeprom_format_arcsoft(const calibration_record *rec)
{
    // The path is needed only until the file is open; the same bytes then take the
    // file's status, so that the check costs the step's frame nothing. Cleared here.
    union {
        char path[EXPORT_PATH_SIZE];
        struct stat status;
    } scratch{};
    static_assert(sizeof scratch.status <= EXPORT_PATH_SIZE, "the status fits the path");
    LOG_LINE("<SENSOR><ERROR> %s: %d: arcsoft Enter\n");
    const uint8_t *img = rec->raw_buffer;
    if (!block_in_image(rec->raw_num_bytes, DUALCAM_BLOCK) ||
        img[DUALCAM_FLAG_OFFSET] != BLOCK_FLAG_PRESENT) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: arcsoft : empty\n");
        mark_block_empty(OTP_ERR_DUALCAM, validity_flag::none);
        return;
    }
    if (!block_sum_matches(img, DUALCAM_SUM)) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: arcsoft data invalid data\n");
        mark_block_corrupt(OTP_ERR_DUALCAM);
        return;
    }

    // Trouble with the file from here on is logged only: it adds no error bit. The path
    // was put together when the library was compiled and fits the buffer (asserted
    // above): one copy, terminator included.
    std::memcpy(scratch.path, EXPORT_PATH.text, sizeof EXPORT_PATH.text);
    const int fd = ::open(scratch.path, EXPORT_OPEN_FLAGS, EXPORT_FILE_MODE);
    if (fd < 0) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: fail to open file\n");
        return;
    }
    // Only a regular file is written, cut and given the mode: a device or a fifo at the
    // path is left as it is, as a file that does not open.
    if (!regular_file(fd, &scratch.status)) {
        (void)::close(fd); // nothing was written through it
        LOG_LINE("<SENSOR><ERROR> %s: %d: fail to open file\n");
        return;
    }
    const ssize_t written = write_whole(fd, img + DUALCAM_BLOB_OFFSET, DUALCAM_BLOB_SIZE);
    const bool whole = written == static_cast<ssize_t>(DUALCAM_BLOB_SIZE);
    // An older, longer file would otherwise keep a stale tail after the blob.
    if (whole && ::ftruncate(fd, static_cast<off_t>(DUALCAM_BLOB_SIZE)) != 0) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: arcsoft file not cut to %d bytes\n",
                 static_cast<int>(DUALCAM_BLOB_SIZE));
    }
    // Whatever mode an existing file had, it ends at 0644. Neither this nor close
    // can be acted on: the blob is already as written as it will be.
    (void)::fchmod(fd, EXPORT_FILE_MODE);
    LOG_LINE("<SENSOR><ERROR> %s: %d: written number of bytes %zd\n\n", written);
    if (!whole) {
        LOG_LINE("<SENSOR><ERROR> %s: %d: arcsoft blob written incompletely: %zd of %d bytes\n",
                 written, static_cast<int>(DUALCAM_BLOB_SIZE));
    }
    (void)::close(fd);
}

} // namespace otp
