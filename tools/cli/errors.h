// The tool's name, its exit statuses and the one error type for problems the user must
// fix: a dump, description or library that cannot be used, a file that cannot be
// written. Each message names the file and the cause, as the one line the tool prints.
#ifndef ZORBEL_OTP_CLI_ERRORS_H
#define ZORBEL_OTP_CLI_ERRORS_H

#include <stdexcept>
#include <string>

namespace cli {

constexpr const char TOOL_NAME[] = "zorbel-otp";

constexpr int EXIT_OK = 0;             // every dump published "ok"
constexpr int EXIT_FAILED = 1;         // a dump published "fail", or nothing
constexpr int EXIT_INPUT_ERROR = 2;    // bad usage, an input or library that cannot be used
constexpr int EXIT_INTERNAL_ERROR = 3; // a fault of the tool itself
constexpr int EXIT_INCOMPLETE = 4;     // verify-log: the capture ends inside the run compared

struct input_error : std::runtime_error {
    using std::runtime_error::runtime_error;
    input_error(const std::string &what, int error) : std::runtime_error(what), cause(error) {}
    int cause = 0; // the system's errno where one says why (a file that cannot be read); 0: none
};

// The library, or what running it needs, cannot be used: it does not load, lacks an
// export, is built for another machine, or its emulated host is missing.
struct library_error : input_error {
    using input_error::input_error;
};

// Failures already said on stderr, each in its line, in the order they came: the
// program ends with this status and says nothing more.
struct already_reported {
    int exit_status;
};

// Runs one step of the emulated host (loading the library, preparing the device root,
// writing a property file): its failure, a std::runtime_error that names the file and
// the cause, is the user's to fix. The one place where one becomes the other.
template <typename F> decltype(auto) host_step(F &&step)
{
    try {
        return step();
    } catch (const input_error &) {
        throw;
    } catch (const std::runtime_error &e) {
        throw input_error(e.what());
    }
}

} // namespace cli

#endif
