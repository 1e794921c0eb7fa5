// The dumps a command is given: files, folders walked recursively in sorted order, and
// "-" for a list of paths on standard input, one a line. An input that cannot be used
// stays in the list with its reason, so that the others still run.
#ifndef ZORBEL_OTP_LOT_INPUTS_H
#define ZORBEL_OTP_LOT_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace lot {

// Paths kept end to end in one buffer: a lot of a hundred thousand dumps costs a few
// megabytes, not a string object each.
class input_list {
  public:
    size_t size() const { return starts_.size(); }
    std::string_view path(size_t i) const;
    // The reason the input cannot be used, as the line the tool prints; empty when
    // it is a file to read.
    std::string_view error(size_t i) const;

    void add(std::string_view path, std::string_view error = {});

  private:
    std::string text_; // each entry: path, '\0', error, '\0'
    std::vector<uint32_t> starts_;
};

// The inputs of the command line in their order; "-" reads paths from in.
input_list gather_inputs(const std::vector<std::string> &arguments, std::istream &in);

} // namespace lot

#endif
