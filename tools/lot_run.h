// Running a lot: every input judged in turn by one loaded library (fresh state per
// dump unless in sequence), its CSV row and JSON line written, then forgotten. An
// input that cannot be read is reported in one line and as an error row; the rest go on.
#ifndef ZORBEL_OTP_LOT_RUN_H
#define ZORBEL_OTP_LOT_RUN_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lot_limits.h"
#include "lot_inputs.h"
#include "lot_outputs.h"
#include "s5k3l8_vorn_eeprom.h"

namespace lot {

struct lot_settings {
    std::string library; // empty: the one beside the tool
    std::filesystem::path device_root;
    bool sequence = false;
    std::string csv;   // empty: none
    std::string jsonl; // empty: none
    bool quiet = false;
    const limits::limit_set *limits = nullptr; // null: no limits checked
    // The caller needs each run's description (every log line formatted); without it,
    // and without JSON lines, a run keeps only what the row and the limits need.
    bool describe = false;
};

struct judged_dump {
    dump_row row;
    const nlohmann::json *described = nullptr;  // with describe or JSON lines
    const calibration_record *record = nullptr; // as the run left it; null with an input error
    size_t total = 0;                           // inputs in the lot
};

struct lot_result {
    summary totals;
    size_t inputs = 0;
    int exit_status = 0; // 2 after any input error, else 1 after any failed module, else 0
};

// Calls each for every input, in order, once its outputs are written.
lot_result run_lot(const lot_settings &settings, const input_list &inputs,
                   const std::function<void(const judged_dump &)> &each);

} // namespace lot

#endif
