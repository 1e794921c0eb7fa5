// --export: the export file copied out of the device root, read beneath it, or out of
// the copy kept in memory of a root that holds no file.
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "beneath_root.h"
#include "cli/errors.h"
#include "device/root.h"
#include "device_folder.h"
#include "files/bounded_read.h"
#include "files/output.h"
#include "files/path_text.h"
#include "kept_export.h"
#include "reference_layout.h"

namespace device {
namespace {

// The export's bytes: at most the blob's 2048.
std::string read_export(int fd, const std::string &path)
{
    files::bounded_bytes in;
    files::read_open(fd, hostemu::DUALCAM_BLOB_SIZE, path, in);
    // Exactly 2048 bytes pass; with 2049 the export is refused whole, not copied cut short.
    if (in.more) {
        throw cli::input_error(files::shown_name(path) + ": holds more than the blob's " +
                               std::to_string(hostemu::DUALCAM_BLOB_SIZE) + " bytes");
    }
    return std::string(in.bytes.begin(), in.bytes.end());
}

} // namespace

void root::copy_kept_export(const std::string &to) const
{
    const hostemu::kept_export kept = hostemu::kept_export_state();
    // finish stops the keeping for a root in memory, so the copy has to come before it; afterwards
    // this throws as if the run had left no export.
    if (!hostemu::export_kept() || !kept.exists) {
        throw cli::input_error(files::shown_name(to) +
                               ": no export copied: the device holds no export after the run");
    }
    const std::span<const uint8_t> bytes = hostemu::kept_export_bytes();
    // The same limit as read_export's, needed again because these bytes come from no descriptor.
    if (bytes.size() > hostemu::DUALCAM_BLOB_SIZE) {
        throw cli::input_error(files::shown_name(hostemu::export_file(dir_).string()) +
                               ": holds more than the blob's " +
                               std::to_string(hostemu::DUALCAM_BLOB_SIZE) + " bytes");
    }
    files::write_file(to, std::string(bytes.begin(), bytes.end()));
}

// For a root on disk this copies what stands at the export's place, so an export still kept in
// memory must first go through write_kept_export or finish.
void root::copy_export(const std::string &to) const
{
    if (in_memory_) {
        copy_kept_export(to);
        return;
    }
    const std::string path = hostemu::export_file(dir_).string();
    const std::string where = files::shown_name(path);
    const std::string refused = files::shown_name(to) + ": no export copied: ";
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the check of the
    // file's kind can refuse it.
    const int fd = hostemu::open_beneath(dir_fd_, hostemu::EXPORT_FILE_BENEATH,
                                         O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        throw cli::input_error(refused + "the device holds no export after the run");
    }
    if (fd < 0) {
        throw cli::input_error(refused + where + ": " + hostemu::beneath_error_text(errno));
    }
    struct stat st {};
    std::string bytes;
    try {
        // Judged by the descriptor, not the path, so the file checked is the one read.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            throw cli::input_error(refused + where + ": " + hostemu::file_kind_text(st.st_mode) +
                                   ", not a regular file");
        }
        bytes = read_export(fd, path);
    } catch (const cli::input_error &) {
        (void)::close(fd); // opened for reading only
        throw;
    }
    (void)::close(fd);
    // Written only after the whole read succeeded: a refused export leaves the output as it was.
    files::write_file(to, bytes);
}

} // namespace device
