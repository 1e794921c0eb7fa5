// The log lines of one format call, captured once with their formats and argument
// values, and formatted again without the library: what logging alone costs.
#ifndef ZORBEL_BENCH_LOG_REPLAY_H
#define ZORBEL_BENCH_LOG_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// One captured call: the format and its arguments after the function name and line.
// The library's lines take either whole numbers only or floating-point numbers only
// after those two, so a line keeps one kind.
struct replay_line;
// Formats one line into buf: the vsnprintf call for that line's kind and count.
using line_formatter = int (*)(char *buf, size_t size, const replay_line &line);

struct replay_line {
    line_formatter format = nullptr;
    std::string fmt;
    std::string function;
    int line = 0;
    bool reals = false;
    std::vector<int> integers;
    std::vector<double> doubles;
};

// Runs one format call of image through a second copy of the library, loaded with the
// recording log stand-in into a link namespace of its own (its status starts at zero,
// as a freshly loaded library's does), and returns every line it logged. Returns false
// with a message in error when a line has a shape the replay does not take.
bool capture_format_lines(const std::vector<uint8_t> &image, std::vector<replay_line> &lines,
                          std::string &error);

// Formats every line into one 1024-byte buffer with vsnprintf, as the formatting log
// stand-in does. Returns the sum of vsnprintf's results, so that nothing is dead code.
long replay_lines(const std::vector<replay_line> &lines);

// Each line's text as the replay formats it, for comparing with a captured run.
std::vector<std::string> replay_texts(const std::vector<replay_line> &lines);

} // namespace bench

#endif
