// The sink table.
#include "sinks/sinks.h"

namespace sinks {
namespace {

const sweep::sink SINKS[] = {
    // First: a history begins, and refuses a file the run's other outputs would take,
    // before any of them is opened.
    {.option = "--history",
     .help = "keep every module of the run with the run's facts in a history: an SQLite "
             "file (made when missing) or a PostgreSQL server's postgresql:// address; the "
             "run is kept whole when it is done, or not at all (see zorbel-otp history)",
     .takes_path = true,
     .modifier = nullptr,
     .modifier_help = nullptr, // the history keeps every value
     .setting = "--station",
     .setting_help = "with --history, the station the run is kept as made at (a line, a "
                     "test bench)",
     .commands = "inspect check",
     .lot_file = false,
     .needs_total = false,
     .place = nullptr, // looked at, and refused if it is no history, as the run begins
     .begin = begin_history},
    {.option = "--json",
     .help = "print one JSON document for all dumps instead of the report",
     .takes_path = false,
     .modifier = nullptr,
     .modifier_help = nullptr, // the document always holds everything
     .setting = nullptr,       // it takes no value of its own
     .setting_help = nullptr,
     .commands = "inspect",
     .lot_file = false,
     .needs_total = false,
     .place = nullptr, // standard output
     .begin = begin_json_document},
    {.option = "--csv",
     .help = "write one CSV row per dump (header row, RFC 4180 quoting, a leading ' on a "
             "text cell that a spreadsheet would take for a formula; - for standard output); "
             "the report on standard output is then the lot's summary",
     .takes_path = true,
     .modifier = nullptr,
     .modifier_help = nullptr, // every row has every column
     .setting = nullptr,       // it takes no value of its own
     .setting_help = nullptr,
     .commands = "inspect check",
     .lot_file = true,
     .needs_total = false,
     .place = nullptr, // opened, and so refused, as the run begins
     .begin = begin_csv},
    {.option = "--jsonl",
     .help = "write one JSON object per dump, a line each: values, verdicts, limits and "
             "device state (- for standard output); the report on standard output is then "
             "the lot's summary",
     .takes_path = true,
     .modifier = "--jsonl-full",
     .modifier_help = "JSON lines also carry the library's log lines and every cell of the "
                      "meshes and arrays, as inspect --json does",
     .setting = nullptr, // it takes no value of its own
     .setting_help = nullptr,
     .commands = "inspect check",
     .lot_file = true,
     .needs_total = false,
     .place = nullptr, // opened, and so refused, as the run begins
     .begin = begin_json_lines},
    {.option = "--html",
     .help = "write a self-contained page: each dump's summary and heatmaps, or for a lot of "
             "more than 20 dumps its distributions and failing modules with their maps (- "
             "for standard output)",
     .takes_path = true,
     .modifier = nullptr,
     .modifier_help = nullptr, // --group-by is a run option
     .setting = nullptr,       // it takes no value of its own
     .setting_help = nullptr,
     .commands = "inspect",
     .lot_file = false,
     .needs_total = true, // a page of single dumps or of a lot, by how many there are
     .place = "page",
     .begin = begin_inspect_page},
    {.option = "--html",
     .help = "write a self-contained page of the lot: its distributions with the limits "
             "drawn, and its failing modules with their maps (- for standard output)",
     .takes_path = true,
     .modifier = nullptr,
     .modifier_help = nullptr, // --group-by is a run option
     .setting = nullptr,       // it takes no value of its own
     .setting_help = nullptr,
     .commands = "check",
     .lot_file = false,
     .needs_total = true, // samples spread over the whole lot
     .place = "page",
     .begin = begin_lot_page},
    {.option = nullptr, // inspect's own text
     .help = nullptr,
     .takes_path = false,
     .modifier = "--log",
     .modifier_help = "also print the library's log lines as the device's log shows them "
                      "(the JSON document always holds them)",
     .setting = nullptr, // it takes no value of its own
     .setting_help = nullptr,
     .commands = "inspect",
     .lot_file = false,
     .needs_total = false,
     .place = nullptr, // standard output
     .begin = begin_reports},
    {.option = nullptr, // check's own text
     .help = nullptr,
     .takes_path = false,
     .modifier = nullptr,
     .modifier_help = nullptr, // one line a module, always
     .setting = nullptr,       // it takes no value of its own
     .setting_help = nullptr,
     .commands = "check",
     .lot_file = false,
     .needs_total = false,
     .place = nullptr, // standard output
     .begin = begin_verdict_lines},
    {.option = nullptr, // no command line's: on whenever a front end takes it
     .help = nullptr,
     .takes_path = false,
     .modifier = "full",
     .modifier_help = "the records also keep the library's log lines, and their JSON holds every "
                      "cell and check, as inspect --json does",
     .setting = nullptr, // it takes no value of its own
     .setting_help = nullptr,
     .commands = FRONT_END,
     .lot_file = false,
     .needs_total = false,
     .place = nullptr, // no file: the request's receiver takes each record
     .begin = begin_records},
};

} // namespace

std::span<const sweep::sink> all()
{
    return SINKS;
}

} // namespace sinks
