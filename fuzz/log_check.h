// The lines of the library's log that carry what the record never holds (the golden
// ratios, the module's ids and date, every checksum the library works out), derived
// from the reference's field table and layout, and the check of a run's kept log
// against them.
#ifndef ZORBEL_FUZZ_LOG_CHECK_H
#define ZORBEL_FUZZ_LOG_CHECK_H

#include "reference_check.h"
#include "s5k3l8_vorn_eeprom.h"

namespace fuzz {

// Checks the log kept since the run began (the log stand-in capturing, cleared before
// the run) of the same run check_against_reference checks: the format operation, the
// items query, the lens-shading operation and the items query again. Of its lines it
// compares, in order, those that carry the values: the checksum lines, the ids, the
// date and the golden ratios; none may be missing, added, dropped or cut short. Traps,
// saying which line differs, when they are not what the reference derives.
void check_logged_values(const lent_view &lent, const calibration_record &rec);

} // namespace fuzz

#endif
