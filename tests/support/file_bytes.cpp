/*
 * Moves whole files between disk and strings in binary mode, so no byte is translated.
 */
#include "file_bytes.h"

#include <fstream>
#include <iterator>

namespace fixture {

std::string slurp(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path &path, const std::string &bytes, unsigned mode)
{
    // The temporary stream closes at the semicolon, before the mode is applied.
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

} // namespace fixture
