// The files the tool writes: a whole file at once (a dump, a description, a page), or
// one that grows as a lot is judged (CSV rows, JSON lines). Every failure is an input
// error naming the file.
#ifndef ZORBEL_OTP_FILES_OUTPUT_H
#define ZORBEL_OTP_FILES_OUTPUT_H

#include <fstream>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace files {

void write_file(const std::string &path, const std::string &content);

// Refuses, before the library is loaded, a place where a file of that kind ("page") cannot go:
// a folder that does not exist, or a folder at the place itself.
void check_place(const std::string &path, const char *kind);

// A file written piece by piece; no file when the path is empty.
class output_file {
  public:
    explicit output_file(const std::string &path);
    bool open() const { return out_ != nullptr; }
    void write(std::string_view text);
    // Flushes what is left; cli::input_error when anything could not be written.
    void finish();

  private:
    std::string path_;
    // A lot's rows are written a megabyte at a time rather than the stream's few
    // kilobytes: each write to the file costs a system call.
    static constexpr size_t BUFFER_SIZE = 1024 * 1024;
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<std::ofstream> out_;
};

} // namespace files

#endif
