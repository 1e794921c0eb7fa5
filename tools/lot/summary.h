// What a lot came to, counted dump by dump: by published status, by limits verdict, by
// failing block, by broken rule, and by the fields the table says a lot is counted by
// (the module and lens ids).
#ifndef ZORBEL_OTP_LOT_SUMMARY_H
#define ZORBEL_OTP_LOT_SUMMARY_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lot/entry.h"
#include "reference_fields.h"

namespace lot {

// Counts by a text, found by any text without a string made for each look-up.
using text_counts = std::map<std::string, size_t, std::less<>>;

class summary {
  public:
    summary();
    void add(const entry &e);
    bool any_input_error() const { return input_errors_ > 0; }
    bool any_failed() const { return failed_ > 0; }
    // Some input was a dump, and judged.
    bool any_judged() const { return dumps_ > input_errors_; }
    nlohmann::json to_json() const;
    std::string to_text() const;
    // Every count, whole: what a worker of the lot hands over, to be merged into the
    // sweep's summary. Counts add up whatever the order of the dumps.
    nlohmann::json state() const;
    void merge(const nlohmann::json &state);

  private:
    // A field's values among the lot's modules; nullopt: not decoded.
    struct counted {
        const hostemu::dump_field *field;
        size_t block; // the field's block's place in the judged dump
        std::map<std::optional<int64_t>, size_t> modules;
    };

    size_t dumps_ = 0;
    size_t input_errors_ = 0;
    size_t failed_ = 0; // published anything but "ok", or broke a limit
    bool limits_checked_ = false;
    text_counts published_;                                     // "ok", "fail", "nothing"
    text_counts limits_;                                        // "pass", "fail"
    std::array<size_t, hostemu::BLOCK_COUNT> failing_blocks_{}; // not valid, in block order
    text_counts failing_rules_;
    std::vector<counted> counted_;
};

} // namespace lot

#endif
