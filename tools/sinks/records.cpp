// The records sink, a front end's own (the Python module's): each judged dump kept whole
// as a record (sinks/dump_record.h), handed with the device's state after its run to the
// request's receiver in the order of the inputs; an input that could not be used handed
// with its line.
#include <string>

#include "sinks/dump_record.h"
#include "sinks/sinks.h"
#include "sweep/request.h"

namespace sinks {
namespace {

class records_writer final : public sweep::sink_writer {
  public:
    records_writer(sweep::dump_receiver &receiver, bool full) : receiver_(receiver), full_(full) {}

    bool needs_log() const override { return full_; }
    bool needs_export() const override { return true; }
    void render(const lot::entry &e, sweep::share &out) override
    {
        if (e.judged != nullptr) {
            put_dump_record(out.data, e, full_);
        }
    }
    void take(const sweep::placed_dump &p) override { receiver_.take(p); }

  private:
    sweep::dump_receiver &receiver_;
    bool full_;
};

} // namespace

std::unique_ptr<sweep::sink_writer> begin_records(const sweep::sink_start &s)
{
    if (s.run.receiver == nullptr) {
        throw std::logic_error("the records sink without a receiver");
    }
    return std::make_unique<records_writer>(*s.run.receiver, s.choice.modified);
}

} // namespace sinks
