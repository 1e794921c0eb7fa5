// Gathering the inputs: folders walked depth first, each folder's entries in sorted
// order; a missing path or a folder without dumps is kept as an input error.
#include "lot_inputs.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace lot {
namespace {

namespace fs = std::filesystem;

// Turns the command's arguments into one flat list of paths, some with the reason they cannot be
// used. gather_inputs passes the arguments, or the lines of the stream for "-", to add_argument,
// which adds a file as it stands and walks a folder through add_folder. The entries go through
// input_list::add into one packed buffer, which path and error read back by index.
constexpr const char STDIN_ARGUMENT[] = "-";

// Adds every regular file under dir; false when the walk found none.
bool add_folder(const fs::path &dir, input_list &list)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        list.add(dir.string(), dir.string() + ": cannot read the folder: " + ec.message());
        // True though no dump was found: the error is already listed, and false would make
        // add_argument list the folder again.
        return true;
    }
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
    }
    if (ec) {
        list.add(dir.string(), dir.string() + ": cannot read the folder: " + ec.message());
        return true;
    }
    std::sort(entries.begin(), entries.end());
    bool found = false;
    for (const fs::path &p : entries) {
        if (fs::is_directory(p, ec)) {
            // The walk stands left of ||, so a folder is still entered once found is true.
            found = add_folder(p, list) || found;
        } else if (fs::is_regular_file(p, ec)) {
            list.add(p.string());
            found = true;
        }
    }
    return found;
}

void add_argument(const std::string &arg, input_list &list)
{
    std::error_code ec;
    const fs::file_status st = fs::status(arg, ec);
    if (!fs::is_directory(st)) {
        list.add(arg); // a file, or what reading it will name
        return;
    }
    if (!add_folder(arg, list)) {
        list.add(arg, arg + ": no dumps in the folder");
    }
}

} // namespace

std::string_view input_list::path(size_t i) const
{
    // The view ends at the path's '\0' and holds only until the next add, which may move the
    // buffer.
    return std::string_view(text_.data() + starts_.at(i));
}

std::string_view input_list::error(size_t i) const
{
    const std::string_view p = path(i);
    return std::string_view(p.data() + p.size() + 1);
}

void input_list::add(std::string_view path, std::string_view error)
{
    // Offsets are 32 bits wide; the 2 is for the two terminators.
    if (text_.size() > UINT32_MAX - path.size() - error.size() - 2) {
        throw std::length_error("input list too long");
    }
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    text_.append(path);
    text_.push_back('\0');
    text_.append(error);
    text_.push_back('\0');
}

input_list gather_inputs(const std::vector<std::string> &arguments, std::istream &in)
{
    input_list list;
    for (const std::string &arg : arguments) {
        if (arg != STDIN_ARGUMENT) {
            add_argument(arg, list);
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                // A "-" inside the list is taken as a path, not as the stream again.
                add_argument(line, list);
            }
        }
    }
    return list;
}

} // namespace lot
