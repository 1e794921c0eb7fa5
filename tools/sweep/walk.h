// The walk that finds a run's inputs, in their final order: the arguments in turn,
// each folder depth first with its entries in sorted order, a list on standard input
// path by path. It goes a step at a time, so that the dumps found can be judged while
// it goes on; a list on standard input is read whole when the walk begins.
#ifndef ZORBEL_OTP_SWEEP_WALK_H
#define ZORBEL_OTP_SWEEP_WALK_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "sweep/inputs.h"

namespace sweep {

// A step adds at least this many inputs, unless the walk ends first.
constexpr size_t STEP_INPUTS = 1024;

class input_walk {
  public:
    // "-" among the arguments reads paths from in, here. cli::input_error when the list
    // on standard input goes past its bound.
    input_walk(const std::vector<std::string> &arguments, const input_options &o, std::istream &in);

    const input_list &inputs() const { return list_; }
    bool done() const { return frames_.empty() && next_item_ == items_.size(); }
    // Adds the next inputs: STEP_INPUTS or more, or all that are left.
    void step();
    void to_end();

    // A folder's entry: a folder, or else a file, or what keeps it from being read.
    struct found {
        std::string name;
        bool folder = false;
        std::string problem; // why it is no file to read; empty for a file or a folder
    };

  private:
    // What the walk takes in turn: an argument (of the command line or of a list on
    // standard input), a record of a list that can be no path, and the two ends of a
    // list, which says so when it gave no input.
    enum class item_kind { argument, list_error, list_first, list_last };
    struct item {
        item_kind kind;
        uint32_t text; // the argument or the error's line: its offset in texts_
    };
    // A folder being walked: its entries in sorted order, the next one to take.
    struct frame {
        std::filesystem::path dir;
        std::vector<found> entries;
        size_t next = 0;
        size_t folder = SIZE_MAX; // its place in the list's folders, once a file was added
        bool any = false;         // an input was added beneath it
    };

    void add_item(item_kind kind, std::string_view text);
    void read_list(std::istream &in);
    void take_item(const item &it);
    void start_argument(const std::string &arg);
    // Enters dir: a frame, or what it came to at once (true: counted as inputs added).
    void enter(const std::filesystem::path &dir);
    void advance(frame &f);
    void ended(bool any);

    input_options options_;
    input_list list_;
    std::vector<item> items_;
    std::string texts_; // the items' texts, each followed by '\0'
    size_t next_item_ = 0;
    size_t list_start_ = 0;     // the list's size when the list on standard input began
    std::string argument_;      // the folder argument being walked
    std::vector<frame> frames_; // the folders being walked, the innermost last
    // The folders this argument's walk has entered, by device and inode: a link back to
    // a folder above is walked once, not without end.
    std::set<std::pair<dev_t, ino_t>> walked_;
};

} // namespace sweep

#endif
