// The one error type for problems the user must fix: a dump, description or library
// that cannot be used, a folder that cannot be written. Each message names the file
// and the cause, as the one line the tool prints.
#ifndef ZORBEL_OTP_INPUT_ERROR_H
#define ZORBEL_OTP_INPUT_ERROR_H

#include <stdexcept>

namespace tool {

struct input_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace tool

#endif
