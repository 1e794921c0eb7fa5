// Writing files, each write checked.
#include "files/output.h"

#include <filesystem>

#include "cli/errors.h"

namespace files {
namespace {

[[noreturn]] void cannot_write(const std::string &path)
{
    throw cli::input_error(path + ": cannot write");
}

} // namespace

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        cannot_write(path);
    }
}

void check_place(const std::string &path, const char *kind)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder)) {
        throw cli::input_error(path + ": no folder " + folder.string() + " for the " + kind);
    }
    if (std::filesystem::is_directory(path)) {
        throw cli::input_error(path + ": is a folder, not a " + kind);
    }
}

output_file::output_file(const std::string &path) : path_(path)
{
    if (path.empty()) {
        return;
    }
    buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
    out_ = std::make_unique<std::ofstream>();
    out_->rdbuf()->pubsetbuf(buffer_.get(), BUFFER_SIZE); // before the file is opened
    out_->open(path, std::ios::binary | std::ios::trunc);
    if (!*out_) {
        cannot_write(path);
    }
}

void output_file::write(std::string_view text)
{
    if (out_) {
        out_->write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

void output_file::finish()
{
    if (!out_) {
        return;
    }
    out_->flush();
    if (!*out_) {
        cannot_write(path_);
    }
}

} // namespace files
