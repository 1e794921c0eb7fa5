// What a worker of --jobs tells the sweep through its pipe: each rendered dump in the
// order it judged them, then its end: its summary, and the export as it kept it with the
// last input that opened it. Both ends are this very program: fixed widths in the
// machine's own byte order, each text its length and its bytes.
#ifndef ZORBEL_OTP_LOT_MESSAGES_H
#define ZORBEL_OTP_LOT_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kept_export.h"
#include "lot/rendered.h"

namespace lot {

struct worker_end {
    std::string totals; // summary::state(), as JSON text
    // The last input this worker judged whose run opened the export, and the export as
    // it then kept it; none when no run of the worker opened it.
    std::optional<size_t> last_export_open;
    hostemu::kept_export kept;
    std::string kept_bytes;
};

void put_rendered(std::string &out, const rendered_dump &r);
void put_worker_end(std::string &out, const worker_end &e);

// Reads the messages of one worker from its pipe, a buffer at a time. Each get is false
// when the pipe ended before the message did (the worker ended early); a message that
// is not of the kind expected is a fault of the tool (std::logic_error).
class message_reader {
  public:
    explicit message_reader(int fd) : fd_(fd) {}
    bool get_rendered(rendered_dump &r);
    bool get_worker_end(worker_end &e);

  private:
    bool take(void *to, size_t n);
    bool take_text(std::string &text);
    bool take_piece(report::piece &p);
    bool take_kept(hostemu::kept_export &k);
    bool take_seen(hostemu::export_seen &s);
    template <typename T> bool take_value(T &v) { return take(&v, sizeof v); }

    int fd_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(BUFFER_SIZE);
    size_t at_ = 0;
    size_t end_ = 0;
    static constexpr size_t BUFFER_SIZE = 256 * 1024;
};

} // namespace lot

#endif
