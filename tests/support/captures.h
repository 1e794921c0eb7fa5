// What the platform stand-ins saw: log lines and property sets, in order.
#ifndef ZORBEL_CAPTURES_H
#define ZORBEL_CAPTURES_H

#include <string>
#include <utility>
#include <vector>

namespace fixture {

struct log_line {
    int prio;
    std::string tag;
    std::string fmt;
    std::string text;
    std::string function; // the name the line was logged under
    int line;             // the source line it gives
};

// Starts capturing: forgets every earlier line and property set.
void start_capture();
std::vector<log_line> captured_lines();

// The texts with each line number replaced by '#', which keeps expected lines
// readable and stable; line numbers have tests of their own.
std::vector<std::string> texts(const std::vector<log_line> &lines);
std::vector<std::string> captured_texts();

// The contiguous lines of one step: from its first line on, as long as the lines are
// its own or those of the helpers it calls (checksum, matrix printer).
std::vector<std::string> step_texts(const std::string &function);

using property = std::pair<std::string, std::string>;
std::vector<property> captured_properties();

} // namespace fixture

#endif
