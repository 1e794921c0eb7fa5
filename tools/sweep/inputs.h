// The dumps a run is given, in their order: files, folders walked recursively in sorted
// order, and "-" for a list of paths on standard input, one a line or NUL-separated
// (sweep/walk.h finds them). An input that cannot be used stays in the list with its
// reason, so that the others are still judged: every entry of a walk that is no file to
// read is one, never left out.
#ifndef ZORBEL_OTP_SWEEP_INPUTS_H
#define ZORBEL_OTP_SWEEP_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sweep {

// Paths kept compactly: each folder of a walk once, each file in it as its name alone,
// end to end in one buffer, so that a lot of a hundred thousand dumps costs about two
// megabytes rather than a string object and a whole path each.
class input_list {
  public:
    size_t size() const { return entries_.size(); }
    std::string path(size_t i) const;
    // The same into out, whose room is taken again: a lot's sweep asks once a dump.
    void path(size_t i, std::string &out) const;
    // The reason the input cannot be used, as the line the tool prints; empty when
    // it is a file to read.
    std::string_view error(size_t i) const;
    // Whether a folder's walk found the input, as a regular file (links followed).
    bool found_in_walk(size_t i) const { return entries_.at(i).folder != NO_FOLDER; }

    // An input on its own: a path as given, with the reason it cannot be used if any.
    void add(std::string_view path, std::string_view error = {});
    // A file found in a folder of the walk (see add_folder).
    void add_file(size_t folder, std::string_view name);
    size_t add_folder(const std::string &path);

  private:
    static constexpr uint32_t NO_FOLDER = UINT32_MAX; // the name is the whole path
    struct entry {
        uint32_t folder;
        uint32_t name; // offset in names_
    };
    uint32_t keep_name(std::string_view name);

    std::vector<std::string> folders_;
    std::string names_; // each name followed by '\0'
    std::vector<entry> entries_;
    std::map<size_t, std::string> errors_;
};

// A list on standard input holds at most this many paths in at most this many bytes
// (empty lines included); past either the command stops with an input error before
// any dump runs.
constexpr size_t LIST_PATHS_MAX = 1000000;
constexpr size_t LIST_BYTES_MAX = 64 * 1024 * 1024;

struct input_options {
    bool null_separated = false;    // the list on standard input: paths end with NUL
    std::vector<std::string> globs; // a walk keeps the files whose names match one
    // The names that stand for dumps given as bytes (cli::run_options): each an input
    // of its own, never walked or looked at; nullptr: none.
    const std::map<std::string, std::string, std::less<>> *in_memory = nullptr;
};

// The arguments, each holding *, ? or [ replaced by the paths it matches as a shell
// expands it (glob(3), sorted); one that matches nothing, or that glob(3) cannot
// expand, stays as given.
std::vector<std::string> expanded_patterns(const std::vector<std::string> &arguments);

} // namespace sweep

#endif
