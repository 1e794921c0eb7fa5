// --jsonl: one JSON object a dump, a line each: values, verdicts, limits and the
// device's state; with --jsonl-full also the log lines and every cell.
#include <string>

#include <nlohmann/json.hpp>

#include "files/output.h"
#include "report/json.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

// Each input becomes one line of text: render builds it without touching the file, and take writes
// the finished text out. An input that could not be read still gets a line, holding its error. The
// one flag given at construction settles both the detail of the JSON and whether the log lines are
// asked for.
class json_lines_writer final : public sweep::sink_writer {
  public:
    json_lines_writer(const std::string &path, bool full)
        : file_(path), full_(full), detail_(full ? report::FULL_DETAIL : report::json_detail{})
    {
    }

    bool needs_log() const override { return full_; }
    void render(const lot::entry &e, sweep::share &out) override
    {
        if (e.judged == nullptr) {
            out.text.text = report::dumped(report::input_error_json(e.path, e.input_error)) + "\n";
            return;
        }
        // Without limits the line is written with no "limits" member; the branch also keeps the
        // null pointer from being dereferenced below.
        if (e.limits == nullptr) {
            out.text = report::run_json_line(*e.judged, detail_);
            return;
        }
        // The lambda holds e by reference and limits is passed by address, so both have to outlive
        // the call that uses them.
        const report::more_member limits{
            "limits", [&](fields::json_writer &w) { lot::put_limits_json(w, *e.limits); }};
        out.text = report::run_json_line(*e.judged, detail_, &limits);
    }
    void take(const sweep::placed_dump &p) override { file_.write(p.text); }
    void finish() override { file_.finish(); }
    const files::output_file *file() const override { return &file_; }
    void commit() override { file_.commit(); }

  private:
    files::output_file file_;
    bool full_;
    report::json_detail detail_;
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_json_lines(const sweep::sink_start &s)
{
    return std::make_unique<json_lines_writer>(s.choice.path, s.choice.modified);
}

} // namespace sinks
