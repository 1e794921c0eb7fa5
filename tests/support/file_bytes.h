// A file's bytes read whole, and a file written with its mode, for tests that set up
// and look at folders of their own.
#ifndef ZORBEL_FILE_BYTES_H
#define ZORBEL_FILE_BYTES_H

#include <filesystem>
#include <string>

namespace fixture {

// The whole file; empty when it cannot be read.
std::string slurp(const std::filesystem::path &path);
// Writes bytes to path (made or cut), then gives it mode.
void write_file(const std::filesystem::path &path, const std::string &bytes, unsigned mode);

} // namespace fixture

#endif
