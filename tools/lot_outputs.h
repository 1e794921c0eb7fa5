// The outputs of a lot, each written as a dump is judged: one CSV row or one JSON line
// per dump, and the summary counted along the way.
#ifndef ZORBEL_OTP_LOT_OUTPUTS_H
#define ZORBEL_OTP_LOT_OUTPUTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lot_limits.h"
#include "lot_values.h"

namespace lot {

// One judged dump, or one input that could not be used (input_error not empty).
struct dump_row {
    std::string_view path;
    size_t size = 0;
    std::string_view input_error;
    const module_values *values = nullptr;   // null with an input error
    const limits::outcome *limits = nullptr; // null without limits
};

// RFC 4180: a field with a comma, quote or line break is quoted, quotes doubled.
std::string csv_field(std::string_view text);

std::string csv_header();
std::string csv_row(const dump_row &row);

// The JSON line of an input that could not be used.
nlohmann::json input_error_json(const dump_row &row);

// What the lot came to, counted dump by dump.
class summary {
  public:
    void add(const dump_row &row);
    bool any_input_error() const { return input_errors_ > 0; }
    bool any_failed() const { return failed_ > 0; }
    nlohmann::json to_json() const;
    std::string to_text() const;

  private:
    size_t dumps_ = 0;
    size_t input_errors_ = 0;
    size_t failed_ = 0; // published anything but "ok", or broke a limit
    bool limits_checked_ = false;
    std::map<std::string, size_t> published_;          // "ok", "fail", "nothing"
    std::map<std::string, size_t> limits_;             // "pass", "fail"
    std::array<size_t, BLOCK_COUNT> failing_blocks_{}; // not valid, in block order
    std::map<std::string, size_t> failing_rules_;
    std::map<int, size_t> module_ids_; // -1: not decoded
    std::map<int, size_t> lens_ids_;
};

} // namespace lot

#endif
