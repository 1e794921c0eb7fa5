// One input of a lot as its outputs see it: a judged dump with what the limits check
// found, or a path that could not be used and why.
#ifndef ZORBEL_OTP_LOT_ENTRY_H
#define ZORBEL_OTP_LOT_ENTRY_H

#include <string_view>

#include "lot/limits.h"
#include "run/judged.h"

namespace lot {

struct entry {
    std::string_view path;
    std::string_view input_error;             // the line the tool printed; empty when judged
    const run::judged_dump *judged = nullptr; // null with an input error
    const limits_outcome *limits = nullptr;   // null: no limits checked

    // Of a judged dump: published ok and broke no rule.
    bool passed() const
    {
        return judged->published_ok() && (limits == nullptr || limits->passed());
    }
};

} // namespace lot

#endif
