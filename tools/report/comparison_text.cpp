// The lines of a comparison.
#include "report/comparison_text.h"

namespace report {
namespace {

const char *kind_name(run::difference_kind k)
{
    switch (k) {
    case run::difference_kind::read:
        return "EEPROM read";
    case run::difference_kind::record:
        return "record";
    case run::difference_kind::log:
        return "log";
    case run::difference_kind::property:
        return "property";
    case run::difference_kind::export_file:
        return "export";
    }
    // Each case returns, so only a value outside the named kinds gets here.
    return "?";
}

} // namespace

// A comparison with two differences gives the line "path: 2 differences" and then three lines for
// each, in the order of c.differences. Every line ends in a newline, the single "same" line too.
std::string comparison_text(std::string_view path, const run::comparison &c)
{
    std::string out(path);
    if (c.same()) {
        return out + ": same\n";
    }
    const size_t n = c.differences.size();
    out += ": " + std::to_string(n) + (n == 1 ? " difference\n" : " differences\n");
    for (const run::difference &d : c.differences) {
        out += "  " + std::string(kind_name(d.kind)) + " " + d.where + ":\n";
        // Padded so that both values start in the same column, 18 characters after the margin.
        out += "    library:          " + d.first + "\n";
        out += "    compared library: " + d.second + "\n";
    }
    return out;
}

} // namespace report
