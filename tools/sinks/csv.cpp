// --csv: one row a dump, an input error's too, under the header row.
#include <string>

#include "files/output.h"
#include "lot/csv.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

// Writes the header row when the writer is made, then the text of each placed dump in the order
// take() is called. render() only appends a row to the share it is given and leaves file_ alone;
// finish() and commit() pass straight to the output file.
class csv_writer final : public sweep::sink_writer {
  public:
    explicit csv_writer(const std::string &path) : file_(path) { file_.write(lot::csv_header()); }

    void render(const lot::entry &e, sweep::share &out) override
    {
        lot::append_csv_row(out.text.text, e);
    }
    files::output_file *rows() override { return &file_; }
    void take(const sweep::placed_dump &p) override { file_.write(p.text); }
    void finish() override { file_.finish(); }
    const files::output_file *file() const override { return &file_; }
    void commit() override { file_.commit(); }

  private:
    files::output_file file_;
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_csv(const sweep::sink_start &s)
{
    return std::make_unique<csv_writer>(s.choice.path);
}

} // namespace sinks
