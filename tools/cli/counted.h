// A count with its noun, singular or plural as the count asks: "1 dump", "2 dumps",
// "0 input errors".
#ifndef ZORBEL_OTP_CLI_COUNTED_H
#define ZORBEL_OTP_CLI_COUNTED_H

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

inline std::string counted(uintmax_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

} // namespace cli

#endif
