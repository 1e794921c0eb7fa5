#include "library_sources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fixture {

namespace {

// The first string literal of a call, unescaped, with adjacent literals joined.
std::string literal_at(const std::string &src, size_t &pos)
{
    std::string out;
    while (true) {
        while (pos < src.size() && std::isspace(static_cast<unsigned char>(src[pos])) != 0) {
            ++pos;
        }
        if (pos >= src.size() || src[pos] != '"') {
            return out;
        }
        for (++pos; pos < src.size() && src[pos] != '"'; ++pos) {
            if (src[pos] == '\\') {
                const char e = src[++pos];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                out += src[pos];
            }
        }
        ++pos;
    }
}

} // namespace

std::vector<call_site> library_call_sites()
{
    std::vector<call_site> sites;
    const std::filesystem::path root = std::filesystem::path(ZORBEL_SOURCE_DIR) / "src";
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".cpp") {
            continue;
        }
        std::ifstream in(entry.path());
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string src = ss.str();
        const std::string key = "LOG_LINE(";
        for (size_t at = src.find(key); at != std::string::npos; at = src.find(key, at + 1)) {
            size_t pos = at + key.size();
            const std::string format = literal_at(src, pos);
            const auto line_of = [&](size_t offset) {
                return 1 + static_cast<int>(std::count(
                               src.begin(), src.begin() + static_cast<long>(offset), '\n'));
            };
            sites.push_back({entry.path().filename().string(), line_of(at), format});
        }
    }
    return sites;
}

} // namespace fixture
