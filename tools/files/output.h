// The outputs the tool writes: a whole file at once (a dump, a description, a page), or
// one that grows piece by piece as a lot is judged (CSV rows, JSON lines, reports);
// "-" is standard output. A file is written beside its place under a temporary name and
// renamed over it only when it is whole, so that a failure leaves what was there as it
// was. Every write is checked: the first failure is a write_error naming the output and
// the system's reason.
#ifndef ZORBEL_OTP_FILES_OUTPUT_H
#define ZORBEL_OTP_FILES_OUTPUT_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "cli/errors.h"

namespace files {

constexpr const char STANDARD_OUTPUT[] = "-";
inline bool is_standard_output(const std::string &path)
{
    return path == STANDARD_OUTPUT;
}

// An output option and the path it was given (empty: not given).
struct named_output {
    const char *option;
    const std::string &path;
};
// The option of outputs that names standard output ("-"), or null when none does; then
// the command's own text goes there. cli::input_error when more than one does.
const char *standard_output_option(std::span<const named_output> outputs);

// "<output>: cannot write: <reason>"; the output as the user named it, or "standard
// output".
struct write_error : cli::input_error {
    using cli::input_error::input_error;
};

// Where a file is: the folder it lies in (by device and inode) with its name there, and
// the file itself (by device and inode) when there is one. Two paths lead to the same
// file when either agrees: "out.csv" and "./out.csv" before the file exists, a hard
// link or a symbolic link and the file it leads to.
struct file_place {
    bool folder_found = false;
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    std::string name;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};
file_place place_of(const std::string &path);
bool same_file(const file_place &a, const file_place &b);

// A file written piece by piece; no output when the path is empty. A place that holds
// a regular file or nothing is written under a temporary name beside it, which commit()
// renames over it; until then, and for ever after a failure, the place keeps what it
// held. A place that holds something else (a device, a FIFO) is written itself. Pieces
// are held up to a buffer's size and written whole: when a write to the standard output
// that the shell opened on a regular file fails part way, that file is cut back to the
// end of the last piece written whole, so that it ends on a whole row. On a terminal
// each piece is written at once.
class output_file {
  public:
    explicit output_file(const std::string &path);
    ~output_file();
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;

    bool open() const { return fd_ >= 0 || forwards_; }
    const std::string &name() const { return name_; }
    // write_error at the first failure, and nothing written after it.
    void write(std::string_view piece);
    // The two as one piece, without putting them together first.
    void write(std::string_view first, std::string_view second);
    // Writes what is held and closes the file; write_error when that fails.
    void finish();
    // Finished, the file takes its place; write_error when that fails. Without it, the
    // temporary file is removed when this ends.
    void commit();
    // The file the pieces go to as the output is written: the temporary one, or the
    // place itself; empty for standard output.
    const std::string &written_path() const { return temporary_.empty() ? place_ : temporary_; }
    // Where commit() puts it: the path, a link there followed.
    const std::string &place() const { return place_; }

    // Others may write pieces into the file at their places (the workers of --jobs): a
    // regular file of its own, nothing failed yet.
    bool writable_in_place() const;
    int descriptor() const { return fd_; }
    // Writes what is held; where the next piece goes. write_error when that fails.
    off_t end_before_others();
    // Pieces were written in place up to end, which is where the next one goes.
    void written_in_place_to(off_t end);
    // A write in place failed at cut, the end of the last piece written whole there: the
    // file cut back to it, and the failure named as any other (write_error).
    [[noreturn]] void failed_in_place(off_t cut, int error);

  private:
    struct standard_output_tag {};
    explicit output_file(standard_output_tag /*tag*/);
    friend output_file &standard_output();
    void open_file();
    void flush();
    [[noreturn]] void fail(int error);

    std::string path_;
    std::string name_;      // for messages
    std::string place_;     // where the file goes: the path, a link there followed
    std::string temporary_; // beside place_ until commit(); empty: none
    int fd_ = -1;
    bool forwards_ = false; // "-" other than the one standard output: writes go there
    bool regular_ = false;  // a regular file, which a failed write is cut back in
    bool terminal_ = false;
    bool failed_ = false;
    off_t whole_ = 0; // the file's bytes up to the end of the last piece written whole
    std::string held_;
    size_t held_max_ = 0;            // held up to this many bytes before a write
    std::vector<size_t> piece_ends_; // of a regular file: where each held piece ends
};

// The process's one standard output; everything the tool prints goes through it.
output_file &standard_output();
inline void print(std::string_view text)
{
    standard_output().write(text);
}

// A whole file, or standard output for "-"; a file cut short leaves its place as it was.
void write_file(const std::string &path, std::string_view content);

// Refuses, before the library is loaded, a place where a file of that kind ("page")
// cannot go: a folder that does not exist, or a folder at the place itself. Standard
// output goes anywhere.
void check_place(const std::string &path, const char *kind);

} // namespace files

#endif
