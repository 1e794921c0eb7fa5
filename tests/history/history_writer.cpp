// zorbel_history_writer PLAN.json: keeps the runs a plan describes in a history through
// the recorder, each module's dump run through the library, as a station's run would
// keep them; the tests' second process (two writers at once, a run killed half way)
// and the maker of the histories the history command's tests read.
//
// The plan: {"history": TARGET, "runs": [{"station", "command", "started_us", "step_us",
// "limits_file", "hold_after", "modules": [{"dump", "path", "broken": [[rule, value,
// allowed]], "limits": true}]}]}. With "hold_after": N, the run prints "held" after N
// modules and waits for its standard input to end before it goes on. Prints "run ID"
// for each run kept.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/errors.h"
#include "history/digest.h"
#include "history/recorder.h"
#include "history/schema.h"
#include "history_fixture.h"

namespace {

using nlohmann::json;

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void keep_run(history::history_db &db, const json &run)
{
    const int64_t started = run.value("started_us", int64_t{0});
    const int64_t step = run.value("step_us", int64_t{1000000});
    history::run_facts facts;
    facts.command = run.value("command", "check");
    facts.station = run.value("station", "");
    facts.host = run.value("host", "bench-host");
    facts.tool_version = run.value("tool_version", "0.0.0");
    facts.library_path = hostemu::built_library_path();
    facts.library_build_id = history::library_build_id(facts.library_path);
    facts.started_us = started;
    if (run.contains("limits_file")) {
        const std::string path = run["limits_file"];
        const std::vector<uint8_t> text = file_bytes(path);
        facts.limits = history::limits_facts{path, std::string(text.begin(), text.end())};
    }
    const size_t hold_after = run.value("hold_after", size_t{0});
    history::recorder rec(db, facts);
    size_t n = 0;
    for (const json &m : run["modules"]) {
        const std::string dump = m["dump"];
        history_fixture::judged_module module(history_fixture::library(), file_bytes(dump),
                                              m.value("path", dump));
        if (m.value("limits", false) || facts.limits) {
            module.keep_limits();
        }
        for (const json &b : m.value("broken", json::array())) {
            module.break_rule(b[0], b[1], b[2]);
        }
        // As a run with workers keeps it: the row made, handed over as bytes, written.
        history::module_row made;
        history::fill_row(made, module.entry(), module.size(), module.sha256(),
                          started + static_cast<int64_t>(n + 1) * step);
        std::string bytes;
        history::append_row(bytes, made);
        history::module_row taken;
        history::read_row(bytes, taken);
        rec.add(taken);
        if (++n == hold_after) {
            std::cout << "held" << std::endl;
            std::string ignored;
            while (std::getline(std::cin, ignored)) {
            }
        }
    }
    rec.finish(started + static_cast<int64_t>(n + 1) * step);
    std::cout << "run " << rec.run_id() << std::endl;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: zorbel_history_writer PLAN.json\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        const json plan = json::parse(in);
        history::history_db db = history::open_to_write(plan["history"]);
        for (const json &run : plan["runs"]) {
            keep_run(db, run);
        }
    } catch (const cli::input_error &e) {
        std::cerr << cli::TOOL_NAME << ": " << e.what() << "\n";
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "zorbel_history_writer: " << e.what() << "\n";
        return 3;
    }
    return 0;
}
