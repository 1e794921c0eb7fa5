// The messages' bytes, written and read in the same order.
#include "lot/messages.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace lot {
namespace {

// Turns a worker's results into bytes appended to a string, and rebuilds them from a pipe's
// descriptor. A message is one kind byte, then its fields in a fixed order without names or tags,
// so each put function and the take or get that mirrors it must go through the same fields with
// the same types. The reading side goes through take, whose buffer may already hold the start of
// the next message, so one reader must serve a pipe from beginning to end, asking for the messages
// in the order they were written.
constexpr char RENDERED = 'D';
constexpr char WORKER_END = 'E';

// Copies the bytes of the value itself, so the width follows the type of the argument. Counts and
// sizes are cast at the call to the type of the local they are read into.
template <typename T> void put_value(std::string &out, const T &v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

void put_text(std::string &out, const std::string &text)
{
    // The length goes first, so a text may be empty or hold zero bytes: "abc" takes 8 + 3 bytes,
    // an empty text 8.
    put_value(out, static_cast<uint64_t>(text.size()));
    out += text;
}

void put_piece(std::string &out, const report::piece &p)
{
    put_text(out, p.text);
    put_value(out, static_cast<uint32_t>(p.holes.size()));
    for (const auto &[offset, part] : p.holes) {
        put_value(out, offset);
        put_value(out, part);
    }
}

void put_kept(std::string &out, const hostemu::kept_export &k)
{
    put_value(out, k.exists);
    put_value(out, k.size);
    put_value(out, k.mode);
    put_value(out, k.changed);
    put_value(out, k.device);
    put_value(out, k.inode);
}

void put_seen(std::string &out, const hostemu::export_seen &s)
{
    put_value(out, s.attempted);
    put_value(out, s.opened);
    put_value(out, s.open_error);
    put_value(out, s.device);
    put_value(out, s.inode);
    put_value(out, s.bytes_written);
}

} // namespace

void put_rendered(std::string &out, const rendered_dump &r)
{
    out += RENDERED;
    put_text(out, r.input_error);
    put_text(out, r.csv);
    put_piece(out, r.jsonl);
    put_piece(out, r.text);
    put_text(out, r.page_point);
    put_piece(out, r.page_text);
    put_value(out, static_cast<uint32_t>(r.effect.properties_set.size()));
    for (const auto &[name, value] : r.effect.properties_set) {
        put_text(out, name);
        put_text(out, value);
    }
    put_seen(out, r.effect.export_seen);
    // The flag tells the reader whether a kept export follows; without one, nothing is written in
    // its place.
    put_value(out, r.effect.export_after.has_value());
    if (r.effect.export_after) {
        put_kept(out, *r.effect.export_after);
    }
}

void put_worker_end(std::string &out, const worker_end &e)
{
    out += WORKER_END;
    put_text(out, e.totals);
    put_value(out, e.last_export_open.has_value());
    // Written even when there is no such input, as 0; the flag before it tells the two apart:
    // input 0 gives true and 0, no input gives false and 0.
    put_value(out, static_cast<uint64_t>(e.last_export_open.value_or(0)));
    put_kept(out, e.kept);
    put_text(out, e.kept_bytes);
}

bool message_reader::take(void *to, size_t n)
{
    auto *into = static_cast<uint8_t *>(to);
    while (n > 0) {
        // Also true before the first read, when both positions are 0.
        if (at_ == end_) {
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw std::system_error(errno, std::generic_category(), "reading a worker");
            }
            if (got == 0) {
                // The pipe may end inside a value: what was copied so far stays in the target, and
                // false tells the caller not to use it.
                return false;
            }
            at_ = 0;
            end_ = static_cast<size_t>(got);
        }
        // A value may straddle two reads: with 3 bytes left of an 8-byte value, 3 are copied now
        // and 5 after the refill.
        const size_t part = std::min(n, end_ - at_);
        std::memcpy(into, buffer_.data() + at_, part);
        at_ += part;
        into += part;
        n -= part;
    }
    return true;
}

bool message_reader::take_text(std::string &text)
{
    uint64_t size = 0;
    if (!take_value(size)) {
        return false;
    }
    text.resize(static_cast<size_t>(size));
    // For an empty text this asks for 0 bytes, which take grants without reading.
    return take(text.data(), text.size());
}

bool message_reader::take_piece(report::piece &p)
{
    uint32_t holes = 0;
    if (!take_text(p.text) || !take_value(holes)) {
        return false;
    }
    p.holes.resize(holes);
    for (auto &[offset, part] : p.holes) {
        if (!take_value(offset) || !take_value(part)) {
            return false;
        }
    }
    return true;
}

bool message_reader::take_kept(hostemu::kept_export &k)
{
    // The chain runs left to right and stops at the first value that is cut short, so its order is
    // the order of the bytes in put_kept.
    return take_value(k.exists) && take_value(k.size) && take_value(k.mode) &&
           take_value(k.changed) && take_value(k.device) && take_value(k.inode);
}

bool message_reader::take_seen(hostemu::export_seen &s)
{
    return take_value(s.attempted) && take_value(s.opened) && take_value(s.open_error) &&
           take_value(s.device) && take_value(s.inode) && take_value(s.bytes_written);
}

bool message_reader::get_rendered(rendered_dump &r)
{
    char kind = 0;
    if (!take_value(kind)) {
        return false;
    }
    if (kind != RENDERED) {
        throw std::logic_error("a worker's message out of order");
    }
    uint32_t properties = 0;
    bool kept = false;
    if (!take_text(r.input_error) || !take_text(r.csv) || !take_piece(r.jsonl) ||
        !take_piece(r.text) || !take_text(r.page_point) || !take_piece(r.page_text) ||
        !take_value(properties)) {
        return false;
    }
    r.effect.properties_set.resize(properties);
    for (auto &[name, value] : r.effect.properties_set) {
        if (!take_text(name) || !take_text(value)) {
            return false;
        }
    }
    if (!take_seen(r.effect.export_seen) || !take_value(kept)) {
        return false;
    }
    // r may still hold an earlier dump's export; without the reset it would survive a message that
    // carries none.
    r.effect.export_after.reset();
    return !kept || take_kept(r.effect.export_after.emplace());
}

bool message_reader::get_worker_end(worker_end &e)
{
    char kind = 0;
    if (!take_value(kind)) {
        return false;
    }
    if (kind != WORKER_END) {
        throw std::logic_error("a worker's message out of order");
    }
    bool opened = false;
    uint64_t last = 0;
    hostemu::kept_export &k = e.kept;
    if (!take_text(e.totals) || !take_value(opened) || !take_value(last) || !take_value(k.exists) ||
        !take_value(k.size) || !take_value(k.mode) || !take_value(k.changed) ||
        !take_value(k.device) || !take_value(k.inode) || !take_text(e.kept_bytes)) {
        return false;
    }
    // The number counts only under its flag, which keeps input 0 distinct from no input.
    e.last_export_open = opened ? std::optional<size_t>(static_cast<size_t>(last)) : std::nullopt;
    return true;
}

} // namespace lot
