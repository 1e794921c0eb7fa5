// Writing outputs, each write checked, standard output as any other.
#include "files/output.h"

#include <cerrno>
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

} // namespace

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
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, OUTPUT_FILE_MODE);
    if (fd_ < 0) {
        fail(errno);
    }
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    terminal_ = ::isatty(fd_) == 1;
    held_max_ = regular_ ? REGULAR_FILE_HELD_BYTES_MAX : HELD_BYTES_MAX;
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

void output_file::remove_regular_file()
{
    if (regular_ && fd_ != STDOUT_FILENO && !forwards_) {
        (void)::unlink(path_.c_str()); // a failure to write it is what is reported
    }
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
    try {
        out.write(content);
        out.finish();
    } catch (const write_error &) {
        out.remove_regular_file();
        throw;
    }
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
