// Writing outputs, each write checked, standard output as any other.
#include "files/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_text.h"

namespace files {
namespace {

// Pieces held before a write: a lot's rows go to a regular file a megabyte at a time,
// since each write costs a system call; a pipe or a device gets them sooner.
constexpr size_t HELD_BYTES_MAX = 64 * 1024;
constexpr size_t REGULAR_FILE_HELD_BYTES_MAX = 1024 * 1024;
constexpr mode_t OUTPUT_FILE_MODE = 0666; // as the umask leaves it
constexpr const char STANDARD_OUTPUT_NAME[] = "standard output";
// The temporary file's name beside the place; mkostemp fills the X's.
constexpr const char TEMPORARY_NAME[] = ".zorbel-otp-XXXXXX";

// Writes all of text, going on after a short write and an interruption. 0, or the
// errno of the failure; written says how much reached the file.
int write_all(int fd, std::string_view text, size_t &written)
{
    written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return EIO; // a write that takes nothing would never end
        }
        written += static_cast<size_t>(n);
    }
    return 0;
}

// The mode a new file gets: OUTPUT_FILE_MODE as the umask leaves it. The umask can only
// be read by setting it; it is set back at once.
mode_t new_file_mode()
{
    const mode_t mask = ::umask(0);
    (void)::umask(mask); // sets it back; the call cannot fail
    return OUTPUT_FILE_MODE & ~mask;
}

// The path without links, or the path itself when it cannot be resolved.
std::string followed(const std::string &path)
{
    char *real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string out = real;
    std::free(real);
    return out;
}

} // namespace

file_place place_of(const std::string &path)
{
    file_place p;
    const std::filesystem::path given(path);
    p.name = given.filename().string();
    const std::string folder = given.has_parent_path() ? given.parent_path().string() : ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        p.folder_found = true;
        p.folder_device = st.st_dev;
        p.folder_inode = st.st_ino;
    }
    if (::stat(path.c_str(), &st) == 0) {
        p.exists = true;
        p.device = st.st_dev;
        p.inode = st.st_ino;
    }
    return p;
}

bool same_file(const file_place &a, const file_place &b)
{
    return (a.exists && b.exists && a.device == b.device && a.inode == b.inode) ||
           (a.folder_found && b.folder_found && a.folder_device == b.folder_device &&
            a.folder_inode == b.folder_inode && a.name == b.name);
}

output_file::output_file(const std::string &path) : path_(path), name_(shown_name(path))
{
    if (path.empty()) {
        return;
    }
    if (is_standard_output(path)) {
        forwards_ = true;
        name_ = STANDARD_OUTPUT_NAME;
        return;
    }
    open_file();
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    terminal_ = ::isatty(fd_) == 1;
    held_max_ = regular_ ? REGULAR_FILE_HELD_BYTES_MAX : HELD_BYTES_MAX;
}

// A regular file at the place, or none: a temporary file beside it, with the mode the
// file has or a new one gets. A link at the place is followed, so that the file it leads
// to is replaced and the link kept. A file the user may not write is refused as opening
// it would be. Anything else at the place is opened itself.
void output_file::open_file()
{
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
    }
    if (exists && !S_ISREG(st.st_mode)) {
        place_ = path_;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            fail(errno);
        }
        return;
    }
    if (exists && ::access(path_.c_str(), W_OK) != 0) {
        fail(errno);
    }
    place_ = exists ? followed(path_) : path_;
    const std::filesystem::path folder = std::filesystem::path(place_).parent_path();
    std::string temporary =
        (folder.empty() ? std::filesystem::path(TEMPORARY_NAME) : folder / TEMPORARY_NAME).string();
    fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fail(errno);
    }
    temporary_ = temporary;
    const mode_t mode = exists ? (st.st_mode & ALLPERMS) : new_file_mode();
    if (::fchmod(fd_, mode) != 0) {
        // Thrown from the constructor: no destructor will remove what was made.
        const int error = errno;
        (void)::close(fd_); // nothing written yet
        fd_ = -1;
        (void)::unlink(temporary_.c_str()); // made here a moment ago
        temporary_.clear();
        fail(error);
    }
}

output_file::output_file(standard_output_tag /*tag*/)
    : path_(STANDARD_OUTPUT), name_(STANDARD_OUTPUT_NAME), fd_(STDOUT_FILENO)
{
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    terminal_ = ::isatty(fd_) == 1;
    // A file the shell opened for the tool: cut back no further than where this process
    // started writing. In append mode others may write too, so it is not cut back.
    const int flags = ::fcntl(fd_, F_GETFL);
    const off_t at = regular_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    regular_ = regular_ && flags >= 0 && (flags & O_APPEND) == 0 && at >= 0;
    whole_ = regular_ ? at : 0;
    held_max_ = regular_ ? REGULAR_FILE_HELD_BYTES_MAX : HELD_BYTES_MAX;
}

output_file::~output_file()
{
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) {
        (void)::close(fd_); // finish() closed it and checked, unless a failure came first
    }
    if (!temporary_.empty()) {
        (void)::unlink(temporary_.c_str()); // never committed: the place keeps what it held
    }
}

void output_file::fail(int error)
{
    failed_ = true;
    throw write_error(name_ + ": cannot write: " + std::strerror(error));
}

void output_file::flush()
{
    if (held_.empty() || failed_) {
        held_.clear();
        return;
    }
    size_t written = 0;
    const int error = write_all(fd_, held_, written);
    held_.clear();
    if (error == 0) {
        whole_ += static_cast<off_t>(written);
        piece_ends_.clear();
        return;
    }
    if (regular_ && written > 0) {
        // Back to the end of the last piece that reached the file whole.
        size_t kept = 0;
        for (const size_t end : piece_ends_) {
            if (end > written) {
                break;
            }
            kept = end;
        }
        // The write's failure is the one reported, whether the cut back works or not.
        const int cut = ::ftruncate(fd_, whole_ + static_cast<off_t>(kept));
        (void)cut;
    }
    piece_ends_.clear();
    fail(error);
}

void output_file::write(std::string_view piece)
{
    write(piece, {});
}

// A "-" other than the one standard output hands its pieces to that one, once.
// NOLINTNEXTLINE(misc-no-recursion)
void output_file::write(std::string_view first, std::string_view second)
{
    if (forwards_) {
        standard_output().write(first, second);
        return;
    }
    if (fd_ < 0 || failed_) {
        return;
    }
    if (held_.size() + first.size() + second.size() > held_max_) {
        flush();
    }
    held_.append(first);
    held_.append(second);
    if (regular_) {
        piece_ends_.push_back(held_.size());
    }
    if (terminal_ || held_.size() >= held_max_) {
        flush();
    }
}

void output_file::finish()
{
    if (forwards_) {
        standard_output().flush();
        return;
    }
    if (fd_ < 0 || failed_) {
        return;
    }
    flush();
    if (fd_ == STDOUT_FILENO) {
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(errno);
    }
}

void output_file::commit()
{
    finish();
    if (temporary_.empty() || failed_) {
        return;
    }
    if (::rename(temporary_.c_str(), place_.c_str()) != 0) {
        fail(errno); // the destructor removes the temporary file
    }
    temporary_.clear();
}

bool output_file::writable_in_place() const
{
    return regular_ && fd_ >= 0 && fd_ != STDOUT_FILENO && !failed_;
}

off_t output_file::end_before_others()
{
    flush();
    return whole_;
}

void output_file::written_in_place_to(off_t end)
{
    whole_ = end;
    if (::lseek(fd_, end, SEEK_SET) < 0) {
        fail(errno);
    }
}

void output_file::failed_in_place(off_t cut, int error)
{
    // The write's failure is the one reported, whether the cut back works or not.
    const int cut_back = ::ftruncate(fd_, cut);
    (void)cut_back;
    whole_ = cut;
    fail(error);
}

output_file &standard_output()
{
    static output_file out{output_file::standard_output_tag{}};
    return out;
}

void write_file(const std::string &path, std::string_view content)
{
    output_file out(path);
    out.write(content);
    out.commit();
}

const char *standard_output_option(std::span<const named_output> outputs)
{
    const char *taken = nullptr;
    for (const named_output &o : outputs) {
        if (!is_standard_output(o.path)) {
            continue;
        }
        if (taken != nullptr) {
            throw cli::input_error(std::string(taken) + " and " + o.option +
                                   " both name standard output (-); one output can go there");
        }
        taken = o.option;
    }
    return taken;
}

void check_place(const std::string &path, const char *kind)
{
    if (is_standard_output(path)) {
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder)) {
        throw cli::input_error(shown_name(path) + ": no folder " + shown_name(folder.string()) +
                               " for the " + kind);
    }
    if (std::filesystem::is_directory(path)) {
        throw cli::input_error(shown_name(path) + ": is a folder, not a " + kind);
    }
}

} // namespace files
