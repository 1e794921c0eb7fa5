// The values of a block that two runs' lines show differently, named through the field
// table: the workstation's run knows each field's value, found among the numbers its
// block's step logged; where the device's line logged another number in that place,
// the field differs.
#ifndef ZORBEL_OTP_CAPTURE_BLOCK_VALUES_H
#define ZORBEL_OTP_CAPTURE_BLOCK_VALUES_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reference_fields.h"
#include "reference_layout.h"

namespace capture {

struct value_difference {
    const hostemu::dump_field *field;
    size_t element = 0;            // of an array: the first element that differs
    size_t elements_differing = 1; // of an array: how many
    std::string device;            // the numbers as each side logged them
    std::string workstation;
};

// A device line in place of a workstation line of the block's step.
struct changed_pair {
    std::string_view device;
    size_t workstation; // index into the step's lines
};

// The step's lines on the workstation (its own and its helpers' but the checksum's, in
// order), the changed lines among them, and what the workstation's run decoded. The
// fields in the table's order, each once.
std::vector<value_difference> value_differences(const hostemu::block_layout &block,
                                                std::span<const std::string_view> step_lines,
                                                std::span<const changed_pair> changed,
                                                const hostemu::dump_sources &workstation);

// "r_gr device 0.560117, workstation 0.550342"; of an array "r: 2 cells differ, the first
// at row 1, column 3: device 2736.000, workstation 2735.000".
std::string value_difference_text(const value_difference &d);

} // namespace capture

#endif
