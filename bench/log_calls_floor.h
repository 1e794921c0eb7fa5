// (g): the floor with the part of a format call that no implementation can avoid: the
// library's 146 log calls of a valid image, with its formats and argument values, into
// the log the process has (a discarding one when measured), the status property and
// the export file's system calls.
#ifndef ZORBEL_BENCH_LOG_CALLS_FLOOR_H
#define ZORBEL_BENCH_LOG_CALLS_FLOOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "s5k3l8_vorn_eeprom.h"

namespace bench {

// Log calls of one format call of an image whose blocks are all valid.
constexpr size_t FLOOR_LOG_CALL_COUNT = 146;

// Takes the line numbers the library's own calls print from the texts of its 146
// lines for a valid image, and resolves the file functions as the loaded library
// binds them (the process's global scope). False with a message in error.
bool prepare_log_calls_floor(const std::vector<std::string> &library_texts, std::string &error);

// One format call's worth: argument checks, each block checked then decoded by the
// floor, with the library's log calls in the library's order; then "ok" or "fail"
// published and, for a valid dual-camera block, the export file opened and written.
// Written for images whose blocks are all valid. Returns the error bits.
uint32_t format_floor_with_logs(calibration_record *rec);

// (h): the export file's open alone, as (a) and (g) make it (and its close when it
// opens): the system call in both whose time no code of theirs can shorten.
long open_export_alone();

} // namespace bench

#endif
