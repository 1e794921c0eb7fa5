// What the sweep and a worker of --jobs tell each other through their pipes: the sweep
// hands a worker runs of inputs, a few at a time, and where their rows written in place
// go; the worker sends back each rendered dump in the order it was given them (or, when
// no sink takes them one by one, each run's summary), then its end: its summary, and the export as
// it kept it with the last input that opened it. Both ends are this very program: fixed widths in
// the machine's own byte order, each text its length and its bytes, each message its length first,
// so that a message is taken only once it has come whole.
#ifndef ZORBEL_OTP_SWEEP_MESSAGES_H
#define ZORBEL_OTP_SWEEP_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kept_export.h"
#include "sweep/judging.h"
#include "sweep/rendered.h"
#include "sweep/rows.h"

namespace sweep {

// A run of inputs, as the sweep hands it to a worker.
struct input_run {
    size_t first = 0; // the first input's place in the inputs
    std::vector<std::string> paths;
    std::vector<std::string> errors; // the walk's reason, each; empty: a file to read
    std::vector<bool> found_in_walk;

    size_t size() const { return paths.size(); }
    input at(size_t k) const { return {paths[k], errors[k], found_in_walk[k]}; }
};

struct worker_end {
    std::string totals; // summary::state(), as JSON text
    // The last input this worker judged whose run opened the export, and the export as
    // it then kept it; none when no run of the worker opened it.
    std::optional<size_t> last_export_open;
    hostemu::kept_export kept;
    std::string kept_bytes;
};

void put_input_run(std::string &out, const input_run &r);
void put_rows_place(std::string &out, const rows_place &p);
void put_rendered(std::string &out, const rendered_dump &r);
void put_run_summary(std::string &out, const run_summary &s);
void put_worker_end(std::string &out, const worker_end &e);

// Bytes as they come down a pipe, and the messages in them. A message that is not of the
// kind expected, or does not hold what its kind says, is a fault of the tool
// (std::logic_error).
class message_buffer {
  public:
    // What one read of fd gave: false at the end of the pipe. Waits only where fd does.
    bool read_from(int fd);
    // A whole message has come.
    bool whole() const;
    // The bytes come and not yet taken.
    size_t held() const { return end_ - at_; }
    // The messages come whole since last asked.
    size_t newly_whole();
    // Of the whole message at the front: a place of rows, not a run.
    bool rows_place_next() const;
    bool get_input_run(input_run &r);
    bool get_rows_place(rows_place &p);
    bool get_rendered(rendered_dump &r);
    bool get_run_summary(run_summary &s);
    bool get_worker_end(worker_end &e);

  private:
    // The body of the whole message at the front, then taken; empty when none has come.
    std::string_view take_message();

    std::vector<uint8_t> bytes_; // read into up to end_; grown, never shrunk
    size_t at_ = 0;              // where the next message starts
    size_t end_ = 0;
    size_t counted_ = 0; // where the first message not yet counted by newly_whole starts
    static constexpr size_t READ_SIZE = 256 * 1024;
};

} // namespace sweep

#endif
