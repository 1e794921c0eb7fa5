// The messages' encoding, field by field, and their framing on the socket.
#include "host_wire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace hostemu::wire {
namespace {

// Appends little-endian numbers and length-prefixed byte strings.
class writer {
  public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u32(uint32_t v) { little_endian(v, 4); }
    // Negative numbers travel as their two's complement bits: -1 goes out as FF FF FF FF, and the
    // reader's cast turns it back into -1.
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v) { little_endian(v, 8); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void flag(bool v) { u8(v ? 1 : 0); }
    // The bound is checked on the full size_t before it is narrowed to 32 bits, so an oversized
    // count throws instead of being cut to a smaller one.
    void count(size_t n, size_t max) { u32(static_cast<uint32_t>(checked(n, max))); }
    void bytes(std::span<const uint8_t> b, size_t max)
    {
        count(b.size(), max);
        bytes_.insert(bytes_.end(), b.begin(), b.end());
    }
    void text(std::string_view t, size_t max)
    {
        bytes({reinterpret_cast<const uint8_t *>(t.data()), t.size()}, max);
    }
    // Moves the buffer out, so a writer is finished once this has been called.
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    static size_t checked(size_t n, size_t max)
    {
        if (n > max) {
            throw wire_error("a field of " + std::to_string(n) + " entries, above its bound of " +
                             std::to_string(max));
        }
        return n;
    }
    void little_endian(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i) {
            // Shifting makes the order independent of the machine's own: 0x1234 as four bytes is
            // 34 12 00 00 on either side of the socket.
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    std::vector<uint8_t> bytes_;
};

// Takes the fields back in order; every read is checked against what is left.
class reader {
  public:
    explicit reader(std::span<const uint8_t> payload) : p_(payload) {}
    uint8_t u8() { return take(1)[0]; }
    uint32_t u32() { return static_cast<uint32_t>(little_endian(4)); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() { return little_endian(8); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    bool flag()
    {
        const uint8_t v = u8();
        // Only 0 and 1 are accepted, so a stream that has slipped out of step is not quietly read
        // as yes.
        if (v > 1) {
            throw wire_error("a yes/no field holds " + std::to_string(v));
        }
        return v == 1;
    }
    size_t count(size_t max)
    {
        const uint32_t n = u32();
        // Callers size their lists by this number, so the bound has to hold before it is returned;
        // otherwise four bytes of input could ask for a huge allocation.
        if (n > max) {
            throw wire_error("a field of " + std::to_string(n) + " entries, above its bound of " +
                             std::to_string(max));
        }
        return n;
    }
    std::vector<uint8_t> bytes(size_t max)
    {
        // The count is read first, then take checks that so many bytes remain. The result is a
        // copy and may outlive the payload.
        const std::span<const uint8_t> b = take(count(max));
        return {b.begin(), b.end()};
    }
    std::string text(size_t max)
    {
        const std::span<const uint8_t> b = take(count(max));
        return {reinterpret_cast<const char *>(b.data()), b.size()};
    }
    void finish() const
    {
        // The decoders call this last: leftover bytes mean that the two sides disagree about the
        // fields, even if every single read succeeded.
        if (at_ != p_.size()) {
            throw wire_error(std::to_string(p_.size() - at_) + " bytes past the message's fields");
        }
    }

  private:
    std::span<const uint8_t> take(size_t n)
    {
        // Compares with what is left rather than adding n to at_, a sum that could wrap. at_ never
        // passes the payload's size, so the subtraction holds: at 6 of 10 bytes, a request for 5
        // exceeds the remaining 4 and throws.
        if (n > p_.size() - at_) {
            throw wire_error("the message ends inside a field");
        }
        const std::span<const uint8_t> b = p_.subspan(at_, n);
        at_ += n;
        return b;
    }
    uint64_t little_endian(size_t size)
    {
        const std::span<const uint8_t> b = take(size);
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i) {
            // The byte is widened before the shift, because shifting a promoted int by 32 or more
            // is undefined.
            v |= uint64_t{b[i]} << (8 * i);
        }
        return v;
    }
    std::span<const uint8_t> p_;
    size_t at_ = 0;
};

uint32_t load_u32(const uint8_t *p)
{
    // Each byte becomes a uint32_t first, so a top byte of 0x80 or more is not shifted into the
    // sign bit of an int.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void store_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The fields carry no tags or names, so decode_log must read exactly this sequence; a field added
// here has to be added there at the same place.
void encode_log(writer &w, const run_outcome &m)
{
    w.flag(m.log_kept);
    w.count(m.log.size(), LOG_LINES_MAX);
    for (const log_line &l : m.log) {
        w.i32(l.prio);
        w.text(l.tag, LOG_TAG_SIZE_MAX);
        w.text(l.format, LOG_FORMAT_SIZE_MAX);
        w.text(l.text, LOG_TEXT_SIZE_MAX);
    }
    w.u64(m.log_lines_lost);
}

void decode_log(reader &r, run_outcome &m)
{
    m.log_kept = r.flag();
    // The list is sized from the bounded count, and the loop then fills each line in place.
    m.log.resize(r.count(LOG_LINES_MAX));
    for (log_line &l : m.log) {
        l.prio = r.i32();
        l.tag = r.text(LOG_TAG_SIZE_MAX);
        l.format = r.text(LOG_FORMAT_SIZE_MAX);
        l.text = r.text(LOG_TEXT_SIZE_MAX);
    }
    m.log_lines_lost = r.u64();
}

void encode_export(writer &w, const run_outcome &m)
{
    w.i32(m.export_opens);
    w.i32(m.export_writes);
    w.flag(m.seen.attempted);
    w.flag(m.seen.opened);
    w.i32(m.seen.open_error);
    w.u64(m.seen.device);
    w.u64(m.seen.inode);
    w.i64(m.seen.bytes_written);
    // This flag tells the reader whether a size and bytes follow; without an export, nothing comes
    // after it.
    w.flag(m.exported.has_value());
    if (m.exported) {
        w.u64(m.exported->size);
        w.bytes(m.exported->bytes, EXPORT_BYTES_MAX);
    }
}

void decode_export(reader &r, run_outcome &m)
{
    m.export_opens = r.i32();
    m.export_writes = r.i32();
    m.seen.attempted = r.flag();
    m.seen.opened = r.flag();
    m.seen.open_error = r.i32();
    m.seen.device = r.u64();
    m.seen.inode = r.u64();
    m.seen.bytes_written = r.i64();
    if (r.flag()) {
        export_contents e;
        e.size = r.u64();
        e.bytes = r.bytes(EXPORT_BYTES_MAX);
        // Fewer bytes than the size is normal, since only the start of a large file is carried,
        // but more than the size cannot come from one consistent file.
        if (e.bytes.size() > e.size) {
            throw wire_error("more export bytes than the file's size");
        }
        m.exported = std::move(e);
    }
}

// A read or a write of n bytes at p, continued until done; false at the end of the
// stream (reading) or on an error, errno set.
template <typename Step> bool whole(Step step, size_t n, size_t &done)
{
    // Left at the progress made when the transfer fails, so that the caller can say how much
    // arrived. With n of 12 and steps of 5 and 7 it goes 0, 5, 12; with n of 0 no step is made and
    // the result is true.
    done = 0;
    while (done < n) {
        const ssize_t got = step(done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool read_whole(int fd, uint8_t *p, size_t n, size_t &done)
{
    // A read that returns 0 does not set errno, so an errno still 0 after a false result marks the
    // end of the stream.
    errno = 0;
    return whole([&](size_t at) { return ::read(fd, p + at, n - at); }, n, done);
}

std::string system_text(const char *what)
{
    return std::string(what) + ": " + (errno != 0 ? std::strerror(errno) : "end of stream");
}

} // namespace

std::vector<uint8_t> encode(const open_request &m)
{
    writer w;
    w.u32(m.version);
    w.text(m.library, PATH_SIZE_MAX);
    w.text(m.device_root, PATH_SIZE_MAX);
    return w.take();
}

std::vector<uint8_t> encode(const ready_reply &m)
{
    writer w;
    w.u32(m.version);
    w.u32(m.pointer_size);
    w.u32(m.record_size);
    return w.take();
}

std::vector<uint8_t> encode(const run_request &m)
{
    writer w;
    w.u32(m.flags);
    w.bytes(m.dump, DUMP_SIZE_MAX);
    return w.take();
}

std::vector<uint8_t> encode(const run_outcome &m)
{
    writer w;
    w.u32(m.access.power_up_steps);
    w.u32(m.access.power_down_steps);
    w.count(m.access.reads.size(), READS_MAX);
    for (const eeprom_read &r : m.access.reads) {
        w.u32(r.slave_address);
        w.u32(r.register_address);
        w.u32(r.requested);
        w.u32(r.delivered);
    }
    w.bytes(m.image, IMAGE_SIZE_MAX);
    // The writer checks only the upper limit here; decode_outcome insists on the exact size.
    w.bytes(m.record, DEVICE_RECORD_SIZE);
    encode_log(w, m);
    w.count(m.properties_set.size(), PROPERTIES_MAX);
    for (const property &p : m.properties_set) {
        w.text(p.name, PROPERTY_NAME_SIZE_MAX);
        w.text(p.value, PROPERTY_VALUE_SIZE_MAX);
    }
    encode_export(w, m);
    return w.take();
}

std::vector<uint8_t> encode_failure(std::string_view text)
{
    writer w;
    // Cut beforehand so that the writer's own check cannot throw while a failure is being
    // reported. The cut counts bytes, not characters.
    w.text(text.substr(0, FAILURE_TEXT_SIZE_MAX), FAILURE_TEXT_SIZE_MAX);
    return w.take();
}

open_request decode_open(std::span<const uint8_t> payload)
{
    reader r(payload);
    open_request m;
    m.version = r.u32();
    m.library = r.text(PATH_SIZE_MAX);
    m.device_root = r.text(PATH_SIZE_MAX);
    r.finish();
    return m;
}

ready_reply decode_ready(std::span<const uint8_t> payload)
{
    reader r(payload);
    ready_reply m;
    m.version = r.u32();
    m.pointer_size = r.u32();
    m.record_size = r.u32();
    r.finish();
    return m;
}

run_request decode_run(std::span<const uint8_t> payload)
{
    reader r(payload);
    run_request m;
    m.flags = r.u32();
    // Unknown bits are refused rather than ignored, so a sender does not take an option for
    // applied when this side does not know it.
    if ((m.flags & ~RUN_FLAGS) != 0) {
        throw wire_error("unknown run flags " + std::to_string(m.flags & ~RUN_FLAGS));
    }
    m.dump = r.bytes(DUMP_SIZE_MAX);
    r.finish();
    return m;
}

run_outcome decode_outcome(std::span<const uint8_t> payload)
{
    reader r(payload);
    run_outcome m;
    m.access.power_up_steps = r.u32();
    m.access.power_down_steps = r.u32();
    m.access.reads.resize(r.count(READS_MAX));
    for (eeprom_read &e : m.access.reads) {
        e.slave_address = r.u32();
        e.register_address = r.u32();
        e.requested = r.u32();
        e.delivered = r.u32();
    }
    m.image = r.bytes(IMAGE_SIZE_MAX);
    m.record = r.bytes(DEVICE_RECORD_SIZE);
    // bytes accepts anything up to its bound, so a record that is too short gets through it and is
    // caught here.
    if (m.record.size() != DEVICE_RECORD_SIZE) {
        throw wire_error("a record of " + std::to_string(m.record.size()) + " bytes, not " +
                         std::to_string(DEVICE_RECORD_SIZE));
    }
    decode_log(r, m);
    m.properties_set.resize(r.count(PROPERTIES_MAX));
    for (property &p : m.properties_set) {
        p.name = r.text(PROPERTY_NAME_SIZE_MAX);
        p.value = r.text(PROPERTY_VALUE_SIZE_MAX);
    }
    decode_export(r, m);
    r.finish();
    return m;
}

std::string decode_failure(std::span<const uint8_t> payload)
{
    reader r(payload);
    std::string text = r.text(FAILURE_TEXT_SIZE_MAX);
    r.finish();
    return text;
}

void send_message(int fd, kind type, std::span<const uint8_t> payload)
{
    // Refused before the header goes out, so the stream is left untouched by a message that is too
    // large.
    if (payload.size() > PAYLOAD_SIZE_MAX) {
        throw wire_error("a message of " + std::to_string(payload.size()) + " bytes");
    }
    // The header is three little-endian numbers: the magic at 0, the kind at 4 and the payload's
    // size at 8. receive_message reads them at the same offsets.
    uint8_t header[HEADER_SIZE];
    store_u32(header, MAGIC);
    store_u32(header + 4, static_cast<uint32_t>(type));
    store_u32(header + 8, static_cast<uint32_t>(payload.size()));
    // The header goes first, then the payload; an empty payload makes no second send.
    for (const std::span<const uint8_t> part : {std::span<const uint8_t>(header), payload}) {
        size_t done = 0;
        errno = 0;
        if (!whole(
                [&](size_t at) {
                    // With MSG_NOSIGNAL a closed peer gives an EPIPE error instead of a SIGPIPE,
                    // which would by default end the process before the wire_error could be
                    // thrown.
                    return ::send(fd, part.data() + at, part.size() - at, MSG_NOSIGNAL);
                },
                part.size(), done)) {
            throw wire_error(system_text("cannot send to the emulated host's peer"));
        }
    }
}

std::optional<message> receive_message(int fd)
{
    uint8_t header[HEADER_SIZE];
    size_t done = 0;
    if (!read_whole(fd, header, sizeof header, done)) {
        // Closing the stream between messages is a normal end. Once even one byte of a header has
        // arrived, the same close is an error.
        if (done == 0 && errno == 0) {
            return std::nullopt;
        }
        throw wire_error(done == 0 ? system_text("cannot read a message")
                                   : "a message's header cut short after " + std::to_string(done) +
                                         " of " + std::to_string(HEADER_SIZE) + " bytes");
    }
    // Tested before the other two numbers, which mean nothing if the header does not belong to
    // this protocol.
    if (load_u32(header) != MAGIC) {
        char magic[16];
        std::snprintf(magic, sizeof magic, "0x%08x", load_u32(header));
        throw wire_error(std::string("not a message of this protocol (magic ") + magic + ")");
    }
    message m;
    const uint32_t type = load_u32(header + 4);
    // The range test relies on open being the lowest kind and failure the highest, with no gaps
    // between them; a kind numbered outside that range would be refused here.
    if (type < static_cast<uint32_t>(kind::open) || type > static_cast<uint32_t>(kind::failure)) {
        throw wire_error("a message of unknown kind " + std::to_string(type));
    }
    m.type = static_cast<kind>(type);
    const uint32_t size = load_u32(header + 8);
    // The size comes from the peer, so it is bounded before the payload is allocated.
    if (size > PAYLOAD_SIZE_MAX) {
        throw wire_error("a message of " + std::to_string(size) + " bytes");
    }
    m.payload.resize(size);
    // done starts again from 0 for the payload. A size of 0 succeeds at once without a read, so a
    // message may consist of its header alone.
    if (!read_whole(fd, m.payload.data(), size, done)) {
        throw wire_error(errno != 0 ? system_text("cannot read a message")
                                    : "a message cut short after " + std::to_string(done) +
                                          " of its " + std::to_string(size) + " bytes");
    }
    return m;
}

} // namespace hostemu::wire
