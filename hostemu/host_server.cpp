// The server's loop and one run of the host's cycle, as the workstation tool's own run.
#include "host_server.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "beneath_root.h"
#include "device_folder.h"
#include "eeprom_read.h"
#include "export_contents.h"
#include "loader.h"
#include "log_stub.h"
#include "property_stub.h"
#include "record_layouts.h"

namespace hostemu {
namespace {

// Answers one peer over a socket: an open message loads the library, then each run message becomes
// one pass over a dump and one outcome sent back. The session keeps the library, the device root
// and the record from run to run, so state inside the library carries over unless a run asks for a
// fresh start. A standard exception ends the loop and is reported to the peer as a failure. The
// capacities compared here must agree with the wire's bounds, or a full log or property list could
// make the encoding of an outcome throw.
static_assert(LOG_STUB_CAPACITY == wire::LOG_LINES_MAX &&
                  LOG_STUB_TAG_SIZE == wire::LOG_TAG_SIZE_MAX &&
                  LOG_STUB_FMT_SIZE == wire::LOG_FORMAT_SIZE_MAX &&
                  LOG_STUB_TEXT_SIZE == wire::LOG_TEXT_SIZE_MAX,
              "the wire carries what the log stand-in keeps");
static_assert(PROPERTY_STUB_CAPACITY == wire::PROPERTIES_MAX &&
                  PROPERTY_STUB_NAME_SIZE == wire::PROPERTY_NAME_SIZE_MAX &&
                  PROPERTY_STUB_VALUE_SIZE == wire::PROPERTY_VALUE_SIZE_MAX,
              "the wire carries what the property stand-in keeps");

struct session {
    std::unique_ptr<loaded_library> library;
    std::string device_root;
    // Opened once, when the session opens, and reached from then on by this alone: the
    // tool names it by a descriptor it holds (/proc/self/fd/N), which no link put at the
    // root's path can move.
    std::unique_ptr<held_folder> root;
    // The tool makes the root's folders after the library loads: the camera folder is
    // redirected into it before the first run.
    bool redirected = false;
    // One record serves every run of the session; run_dump zeroes it before each use.
    std::unique_ptr<calibration_record> record = std::make_unique<calibration_record>();
};

// The stand-ins' records of the run; they hold at most the wire's bounds.
void take_log(const wire::run_request &request, wire::run_outcome &out)
{
    out.log_kept = (request.flags & wire::RUN_KEEP_LOG) != 0;
    for (size_t i = 0; i < log_stub_count(); ++i) {
        wire::log_line line;
        line.format = log_stub_format(i);
        if (out.log_kept) {
            // The entry's other fields are read only when the run captured them; otherwise the
            // line carries its format alone and the rest stays at its defaults.
            const log_stub_record *e = log_stub_entry(i);
            line.prio = e->prio;
            line.tag = e->tag;
            line.text = e->text;
        }
        out.log.push_back(std::move(line));
    }
    out.log_lines_lost = out.log_kept ? log_stub_dropped() : 0;
    for (size_t i = 0; i < property_stub_count(); ++i) {
        const property_stub_record *p = property_stub_entry(i);
        out.properties_set.push_back({p->name, p->value});
    }
    // Emptied only after the entries have been copied out, so that the next outcome does not
    // repeat them.
    log_stub_clear();
    property_stub_clear();
}

wire::run_outcome run_dump(session &s, const wire::run_request &request)
{
    if (!s.redirected) {
        prepare_device_root(s.root->fd(),
                            s.device_root); // its folders are there: only the redirect is new
        s.redirected = true;
    }
    if ((request.flags & wire::RUN_FRESH_STATE) != 0) {
        s.library->restore_fresh_state();
    }
    wire::run_outcome out;
    out.access = read_eeprom(s.library->table(), request.dump, out.image);
    calibration_record &rec = *s.record;
    std::memset(&rec, 0, sizeof rec);
    rec.raw_buffer = out.image.empty() ? nullptr : out.image.data(); // exactly the lent bytes
    rec.raw_num_bytes = static_cast<int32_t>(out.image.size());
    log_stub_set_mode((request.flags & wire::RUN_KEEP_LOG) != 0 ? LOG_STUB_CAPTURE
                                                                : LOG_STUB_KEEP_FORMATS);
    property_stub_clear();
    (void)take_redirect_counts(); // what reached the camera folder before this run
    s.library->format(&rec);
    s.library->query_items(&rec);
    rec.raw_buffer = nullptr; // lent for the calls only
    const redirect_counts counts = take_redirect_counts();
    out.record = record_to_device(rec); // on the 32-bit build, its own bytes
    take_log(request, out);
    out.export_opens = counts.opens;
    out.export_writes = counts.writes;
    out.seen = {counts.seen.attempted,
                counts.seen.opened,
                counts.seen.open_error,
                static_cast<uint64_t>(counts.seen.device),
                static_cast<uint64_t>(counts.seen.inode),
                counts.seen.bytes_written};
    if ((request.flags & wire::RUN_KEEP_EXPORT) != 0 && counts.seen.opened) {
        out.exported = read_export_contents(s.root->fd(), wire::EXPORT_BYTES_MAX,
                                            counts.seen.device, counts.seen.inode);
    }
    return out;
}

// Told to the peer, which says it in its own line; on stderr only when the peer is gone.
void fail(int fd, const std::string &why)
{
    try {
        // encode_failure cuts the text to its bound, so a long reason does not itself raise a
        // wire_error here.
        wire::send_message(fd, wire::kind::failure, wire::encode_failure(why));
    } catch (const wire::wire_error &) {
        std::fprintf(stderr, "zorbel_host_server: %s\n", why.c_str());
    }
}

// The open message: the library loaded; ready sent.
void open_session(int fd, session &s)
{
    const std::optional<wire::message> m = wire::receive_message(fd);
    if (!m || m->type != wire::kind::open) {
        throw wire::wire_error("the peer's first message is not an open");
    }
    const wire::open_request o = wire::decode_open(m->payload);
    if (o.version != wire::VERSION) {
        throw wire::wire_error("the peer speaks version " + std::to_string(o.version) +
                               ", this host version " + std::to_string(wire::VERSION));
    }
    s.library = std::make_unique<loaded_library>(o.library);
    s.device_root = o.device_root;
    s.root = std::make_unique<held_folder>(s.device_root);
    if (s.root->fd() < 0) {
        throw std::runtime_error(s.device_root + ": cannot open the device folder: " +
                                 beneath_error_text(s.root->error()));
    }
    const wire::ready_reply ready{wire::VERSION, sizeof(void *), DEVICE_RECORD_SIZE};
    wire::send_message(fd, wire::kind::ready, wire::encode(ready));
}

} // namespace

int serve(int fd, outcome_filter filter)
{
    // Declared outside the try block, so the library stays loaded until the failure has been sent.
    session s;
    try {
        open_session(fd, s);
        // An empty result means that the peer closed the stream between two messages, which is the
        // normal end and leads to the return of 0.
        while (const std::optional<wire::message> m = wire::receive_message(fd)) {
            if (m->type != wire::kind::run) {
                throw wire::wire_error("a message of kind " +
                                       std::to_string(static_cast<uint32_t>(m->type)) +
                                       " where a run belongs");
            }
            wire::run_outcome out = run_dump(s, wire::decode_run(m->payload));
            // Whatever the filter leaves must still fit the wire's bounds, or the encode below
            // throws and the session ends.
            if (filter != nullptr) {
                filter(out);
            }
            wire::send_message(fd, wire::kind::outcome, wire::encode(out));
        }
    } catch (const std::exception &e) { // load_error, wire_error, the redirect's runtime_error
        fail(fd, e.what());
        return 1;
    }
    return 0;
}

int server_main(int argc, char **argv, outcome_filter filter)
{
    char *end = nullptr;
    errno = 0;
    const long fd = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
    // The argc test comes first because argv[1] and end are usable only with exactly one argument.
    // The whole argument must be a number: "7" passes, while "7x" stops at the x and is refused,
    // as is an empty argument.
    if (argc != 2 || errno != 0 || end == argv[1] || *end != '\0' || fd < 0 || fd > INT_MAX) {
        std::fprintf(stderr,
                     "usage: %s FD (a socket the workstation tool passes; the tool "
                     "starts this program itself)\n",
                     argc > 0 ? argv[0] : "zorbel_host_server");
        return 2;
    }
    return serve(static_cast<int>(fd), filter);
}

} // namespace hostemu
