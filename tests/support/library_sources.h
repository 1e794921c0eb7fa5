// The library's log calls as its sources write them: for tests that check every call
// site, or every format the library logs.
#ifndef ZORBEL_LIBRARY_SOURCES_H
#define ZORBEL_LIBRARY_SOURCES_H

#include <string>
#include <vector>

namespace fixture {

struct call_site {
    std::string file; // cppcheck-suppress unusedStructMember ; named in failure messages
    int line;         // of the LOG_LINE token
    std::string format;
};

// Every LOG_LINE call in the library's sources, with its format unescaped (adjacent
// literals joined).
std::vector<call_site> library_call_sites();

} // namespace fixture

#endif
