// The walk that finds a run's inputs, in their final order: the arguments in turn,
// each folder depth first with its entries in sorted order, a list on standard input
// path by path. It goes a step at a time, so that the dumps found can be judged while
// it goes on; a list on standard input is read whole when the walk begins. It stays
// inside the folders named: a link to a folder is never entered, a folder of /proc
// never read, the run's own outputs never taken; and it holds only the folders it is
// in and their entries left to take, whatever the depth.
#ifndef ZORBEL_OTP_SWEEP_WALK_H
#define ZORBEL_OTP_SWEEP_WALK_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "files/output.h"
#include "sweep/inputs.h"

namespace sweep {

// A step adds at least this many inputs, unless the walk ends first.
constexpr size_t STEP_INPUTS = 1024;

class input_walk {
  public:
    // "-" among the arguments reads paths from in, here. cli::input_error when the list
    // on standard input goes past its bound.
    input_walk(const std::vector<std::string> &arguments, const input_options &o, std::istream &in);
    ~input_walk();
    input_walk(const input_walk &) = delete;
    input_walk &operator=(const input_walk &) = delete;

    const input_list &inputs() const { return list_; }
    bool done() const { return frames_.empty() && next_item_ == items_.size(); }
    // Adds the next inputs: STEP_INPUTS or more, or all that are left.
    void step();
    void to_end();
    // The arguments and the paths of the list on standard input, in their order.
    std::vector<std::string_view> named() const;
    // A file the run writes: a folder's walk leaves it out, and a link to it.
    void leave_out(const files::file_place &p) { left_out_.push_back(p); }

    // A folder's entry: a file, a folder, a link to a folder, or what keeps it from
    // being read.
    enum class entry_kind : uint8_t { file, folder, folder_link, problem };
    struct found {
        std::string name;
        entry_kind kind = entry_kind::file;
        std::string problem; // why it is no file to read; empty unless a problem
        dev_t device = 0;    // of the file a link leads to; else not looked at
        ino_t inode = 0;     // 0: not looked at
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
    // A folder being walked: its entries in sorted order, the next one to take, and
    // where its path ends in path_.
    struct frame {
        std::vector<found> entries;
        size_t next = 0;
        size_t path_size = 0;
        dev_t device = 0;
        ino_t inode = 0;
        size_t folder = SIZE_MAX; // its place in the list's folders, once a file was added
        bool any = false;         // an input was added beneath it
    };
    // A folder named as an argument: its path as given and without links, for the links
    // to folders that the walk meets.
    struct named_folder {
        std::string given;
        std::string real;
    };

    void add_item(item_kind kind, std::string_view text);
    void read_list(std::istream &in);
    void take_item(const item &it);
    void start_argument(const std::string &arg);
    // Enters the folder at path_ (a subfolder when the argument's walk is going on).
    void enter();
    void advance(frame &f);
    void ended(bool any);
    // The input error of a link to a folder, found in the innermost folder.
    std::string folder_link_problem(const std::string &name);
    void add_problem(const std::string &path, const std::string &problem);
    bool left_out(const frame &f, const found &e) const;

    input_options options_;
    input_list list_;
    std::vector<item> items_;
    std::string texts_; // the items' texts, each followed by '\0'
    size_t next_item_ = 0;
    size_t list_start_ = 0;     // the list's size when the list on standard input began
    std::string argument_;      // the folder argument being walked
    int argument_fd_ = -1;      // that folder, open while it is walked
    std::string path_;          // the innermost folder's path, or one being entered
    std::vector<frame> frames_; // the folders being walked, the innermost last
    std::vector<named_folder> named_;
    std::vector<files::file_place> left_out_;
};

} // namespace sweep

#endif
