// The JSON of a judged dump (an element of inspect's "dumps", a JSON line of a lot) and
// of an input that could not be used; and inspect's document,
// written as the dumps are judged so that it holds none of them.
#ifndef ZORBEL_OTP_REPORT_JSON_H
#define ZORBEL_OTP_REPORT_JSON_H

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "device/state.h"
#include "fields/json_writer.h"
#include "files/output.h"
#include "report/piece.h"
#include "run/judged.h"

namespace report {

// Every JSON document the tool prints carries this as "schema_version"; it grows when
// a member changes meaning or goes away.
constexpr int JSON_SCHEMA_VERSION = 3;

struct json_detail {
    bool log = false;    // the library's log lines
    bool cells = false;  // every cell of the meshes and arrays, the blob's bytes
    bool checks = false; // each block's title, extent, error bit and checksums
};
// What inspect --json and full JSON lines hold.
constexpr json_detail FULL_DETAIL = {.log = true, .cells = true, .checks = true};

// A member that a JSON line carries beside the judged dump's own, written in its place
// among them by key: what a limits check found, which the lot writes.
struct more_member {
    std::string_view key;
    std::function<void(fields::json_writer &w)> put;
};

// A judged dump's JSON: as a JSON line of a lot (compact, ending in a newline) and as an
// element of inspect's "dumps" (indented under the document's margin), each with holes
// for the device's state after the run ("export", "status"). A line also carries more,
// if given.
piece run_json_line(const run::judged_dump &d, json_detail detail,
                    const more_member *more = nullptr);
piece run_json_element(const run::judged_dump &d, json_detail detail);
// The value of the member a hole of those stands for, appended to out.
void append_device_json(std::string &out, device_part part, const device::state &device);
nlohmann::json input_error_json(std::string_view path, std::string_view error);

// The text of a value as the tool prints it: bytes of a name that are not UTF-8 have
// been escaped where they entered; the replacement only guards what is left.
std::string dumped(const nlohmann::json &v, int indent = -1);

// inspect --json: one document for all the dumps, each run written out when it is
// judged and forgotten. Its input errors are held until the end.
class inspect_document {
  public:
    inspect_document(files::output_file &out, const std::string &library, const std::string &root,
                     bool temporary_root, bool sequence);
    // One run_json_element, its holes filled.
    void add_run(std::string_view element);
    void add_input_error(const nlohmann::json &error);
    void finish(const nlohmann::json &summary, int exit_status);

  private:
    files::output_file &out_;
    bool first_ = true;
    nlohmann::json input_errors_ = nlohmann::json::array();
};

} // namespace report

#endif
