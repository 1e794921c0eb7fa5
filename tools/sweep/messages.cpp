// The messages' bytes, written and read in the same order.
#include "sweep/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace sweep {
namespace {

constexpr char INPUT_RUN = 'R';
constexpr char ROWS_PLACE = 'P';
constexpr char RENDERED = 'D';
constexpr char RUN_SUMMARY = 'S';
constexpr char WORKER_END = 'E';
using message_size = uint32_t; // the body's bytes, before it

template <typename T> void put_value(std::string &out, const T &v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

void put_text(std::string &out, std::string_view text)
{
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

// A message's start: room for its size, filled in by end_message.
size_t begin_message(std::string &out, char kind)
{
    const size_t at = out.size();
    put_value(out, message_size{0});
    out += kind;
    return at;
}

void end_message(std::string &out, size_t at)
{
    const size_t body = out.size() - at - sizeof(message_size);
    if (body > UINT32_MAX) {
        throw std::length_error("a worker's message too long");
    }
    const auto size = static_cast<message_size>(body);
    std::memcpy(out.data() + at, &size, sizeof size);
}

// A message's body read in order; reading past its end is a fault of the tool.
class body_reader {
  public:
    explicit body_reader(std::string_view body) : body_(body) {}

    void expect(char kind)
    {
        if (take_value<char>() != kind) {
            throw std::logic_error("a worker's message out of order");
        }
    }
    template <typename T> T take_value()
    {
        T v{};
        std::memcpy(&v, take(sizeof v).data(), sizeof v);
        return v;
    }
    template <typename T> void take_into(T &v) { v = take_value<T>(); }
    void take_text(std::string &text)
    {
        const auto size = take_value<uint64_t>();
        text.assign(take(static_cast<size_t>(size)));
    }
    void take_piece(report::piece &p)
    {
        take_text(p.text);
        p.holes.resize(take_value<uint32_t>());
        for (auto &[offset, part] : p.holes) {
            take_into(offset);
            take_into(part);
        }
    }
    void take_kept(hostemu::kept_export &k)
    {
        take_into(k.exists);
        take_into(k.size);
        take_into(k.mode);
        take_into(k.changed);
        take_into(k.device);
        take_into(k.inode);
    }
    void take_seen(hostemu::export_seen &s)
    {
        take_into(s.attempted);
        take_into(s.opened);
        take_into(s.open_error);
        take_into(s.device);
        take_into(s.inode);
        take_into(s.bytes_written);
    }
    void end() const
    {
        if (!body_.empty()) {
            throw std::logic_error("a worker's message longer than it says");
        }
    }

  private:
    std::string_view take(size_t n)
    {
        if (n > body_.size()) {
            throw std::logic_error("a worker's message shorter than it says");
        }
        const std::string_view part = body_.substr(0, n);
        body_.remove_prefix(n);
        return part;
    }

    std::string_view body_;
};

} // namespace

void put_input_run(std::string &out, const input_run &r)
{
    const size_t at = begin_message(out, INPUT_RUN);
    put_value(out, static_cast<uint64_t>(r.first));
    put_value(out, static_cast<uint32_t>(r.size()));
    for (size_t k = 0; k < r.size(); ++k) {
        put_value(out, static_cast<bool>(r.found_in_walk[k]));
        put_text(out, r.paths[k]);
        put_text(out, r.errors[k]);
    }
    end_message(out, at);
}

void put_rows_place(std::string &out, const rows_place &p)
{
    const size_t at = begin_message(out, ROWS_PLACE);
    put_value(out, static_cast<uint64_t>(p.first));
    put_value(out, static_cast<uint32_t>(p.at.size()));
    for (const off_t a : p.at) {
        put_value(out, static_cast<int64_t>(a));
    }
    end_message(out, at);
}

void put_rendered(std::string &out, const rendered_dump &r)
{
    const size_t at = begin_message(out, RENDERED);
    put_value(out, static_cast<uint64_t>(r.index));
    put_text(out, r.input_error);
    put_value(out, static_cast<int32_t>(r.input_error_cause));
    put_value(out, static_cast<uint32_t>(r.rows_bytes.size()));
    for (const size_t b : r.rows_bytes) {
        put_value(out, static_cast<uint64_t>(b));
    }
    put_value(out, static_cast<uint32_t>(r.shares.size()));
    for (const share &s : r.shares) {
        put_piece(out, s.text);
        put_text(out, s.data);
    }
    put_value(out, static_cast<uint32_t>(r.effect.properties_set.size()));
    for (const auto &[name, value] : r.effect.properties_set) {
        put_text(out, name);
        put_text(out, value);
    }
    put_seen(out, r.effect.export_seen);
    put_value(out, r.effect.export_after.has_value());
    if (r.effect.export_after) {
        put_kept(out, *r.effect.export_after);
    }
    end_message(out, at);
}

void put_run_summary(std::string &out, const run_summary &s)
{
    const size_t at = begin_message(out, RUN_SUMMARY);
    put_value(out, static_cast<uint64_t>(s.first));
    put_value(out, static_cast<uint64_t>(s.count));
    put_value(out, static_cast<uint32_t>(s.input_errors.size()));
    for (const auto &[index, line] : s.input_errors) {
        put_value(out, static_cast<uint64_t>(index));
        put_text(out, line);
    }
    put_value(out, static_cast<uint32_t>(s.properties_kept.size()));
    for (const auto &[name, value] : s.properties_kept) {
        put_text(out, name);
        put_text(out, value);
    }
    put_value(out, static_cast<uint32_t>(s.rows_bytes.size()));
    for (const size_t b : s.rows_bytes) {
        put_value(out, static_cast<uint64_t>(b));
    }
    end_message(out, at);
}

void put_worker_end(std::string &out, const worker_end &e)
{
    const size_t at = begin_message(out, WORKER_END);
    put_text(out, e.totals);
    put_value(out, e.last_export_open.has_value());
    put_value(out, static_cast<uint64_t>(e.last_export_open.value_or(0)));
    put_kept(out, e.kept);
    put_text(out, e.kept_bytes);
    end_message(out, at);
}

bool message_buffer::read_from(int fd)
{
    if (at_ > 0 && at_ * 2 >= end_) {
        // The messages taken make room: what is left moves to the front.
        std::memmove(bytes_.data(), bytes_.data() + at_, end_ - at_);
        end_ -= at_;
        counted_ -= std::min(counted_, at_);
        at_ = 0;
    }
    if (bytes_.size() - end_ < READ_SIZE) {
        bytes_.resize(std::max(bytes_.size() * 2, end_ + READ_SIZE));
    }
    ssize_t got = -1;
    do {
        got = ::read(fd, bytes_.data() + end_, bytes_.size() - end_);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno != EAGAIN) {
        throw std::system_error(errno, std::generic_category(), "reading a pipe of the lot");
    }
    end_ += static_cast<size_t>(std::max<ssize_t>(got, 0));
    return got != 0;
}

bool message_buffer::whole() const
{
    message_size size = 0;
    if (end_ - at_ < sizeof size) {
        return false;
    }
    std::memcpy(&size, bytes_.data() + at_, sizeof size);
    return end_ - at_ - sizeof size >= size;
}

size_t message_buffer::newly_whole()
{
    counted_ = std::max(counted_, at_);
    size_t count = 0;
    message_size size = 0;
    while (end_ - counted_ >= sizeof size) {
        std::memcpy(&size, bytes_.data() + counted_, sizeof size);
        if (end_ - counted_ - sizeof size < size) {
            break;
        }
        counted_ += sizeof size + size;
        ++count;
    }
    return count;
}

std::string_view message_buffer::take_message()
{
    if (!whole()) {
        return {};
    }
    message_size size = 0;
    std::memcpy(&size, bytes_.data() + at_, sizeof size);
    const auto *body = reinterpret_cast<const char *>(bytes_.data() + at_ + sizeof size);
    at_ += sizeof size + size;
    return {body, size};
}

bool message_buffer::get_input_run(input_run &r)
{
    const std::string_view body = take_message();
    if (body.empty()) {
        return false;
    }
    body_reader in(body);
    in.expect(INPUT_RUN);
    r.first = static_cast<size_t>(in.take_value<uint64_t>());
    const auto count = in.take_value<uint32_t>();
    r.paths.resize(count);
    r.errors.resize(count);
    r.found_in_walk.resize(count);
    for (size_t k = 0; k < count; ++k) {
        r.found_in_walk[k] = in.take_value<bool>();
        in.take_text(r.paths[k]);
        in.take_text(r.errors[k]);
    }
    in.end();
    return true;
}

bool message_buffer::rows_place_next() const
{
    return whole() && bytes_[at_ + sizeof(message_size)] == static_cast<uint8_t>(ROWS_PLACE);
}

bool message_buffer::get_rows_place(rows_place &p)
{
    const std::string_view body = take_message();
    if (body.empty()) {
        return false;
    }
    body_reader in(body);
    in.expect(ROWS_PLACE);
    p.first = static_cast<size_t>(in.take_value<uint64_t>());
    p.at.resize(in.take_value<uint32_t>());
    for (off_t &a : p.at) {
        a = static_cast<off_t>(in.take_value<int64_t>());
    }
    in.end();
    return true;
}

bool message_buffer::get_rendered(rendered_dump &r)
{
    const std::string_view body = take_message();
    if (body.empty()) {
        return false;
    }
    body_reader in(body);
    in.expect(RENDERED);
    r.index = static_cast<size_t>(in.take_value<uint64_t>());
    in.take_text(r.input_error);
    r.input_error_cause = in.take_value<int32_t>();
    r.rows_bytes.resize(in.take_value<uint32_t>());
    for (size_t &b : r.rows_bytes) {
        b = static_cast<size_t>(in.take_value<uint64_t>());
    }
    r.shares.resize(in.take_value<uint32_t>());
    for (share &s : r.shares) {
        in.take_piece(s.text);
        in.take_text(s.data);
    }
    r.effect.properties_set.resize(in.take_value<uint32_t>());
    for (auto &[name, value] : r.effect.properties_set) {
        in.take_text(name);
        in.take_text(value);
    }
    in.take_seen(r.effect.export_seen);
    r.effect.export_after.reset();
    if (in.take_value<bool>()) {
        in.take_kept(r.effect.export_after.emplace());
    }
    in.end();
    return true;
}

bool message_buffer::get_run_summary(run_summary &s)
{
    const std::string_view body = take_message();
    if (body.empty()) {
        return false;
    }
    body_reader in(body);
    in.expect(RUN_SUMMARY);
    s.first = static_cast<size_t>(in.take_value<uint64_t>());
    s.count = static_cast<size_t>(in.take_value<uint64_t>());
    s.input_errors.resize(in.take_value<uint32_t>());
    for (auto &[index, line] : s.input_errors) {
        index = static_cast<size_t>(in.take_value<uint64_t>());
        in.take_text(line);
    }
    s.properties_kept.resize(in.take_value<uint32_t>());
    for (auto &[name, value] : s.properties_kept) {
        in.take_text(name);
        in.take_text(value);
    }
    s.rows_bytes.resize(in.take_value<uint32_t>());
    for (size_t &b : s.rows_bytes) {
        b = static_cast<size_t>(in.take_value<uint64_t>());
    }
    in.end();
    return true;
}

bool message_buffer::get_worker_end(worker_end &e)
{
    const std::string_view body = take_message();
    if (body.empty()) {
        return false;
    }
    body_reader in(body);
    in.expect(WORKER_END);
    in.take_text(e.totals);
    const bool opened = in.take_value<bool>();
    const auto last = in.take_value<uint64_t>();
    in.take_kept(e.kept);
    in.take_text(e.kept_bytes);
    in.end();
    e.last_export_open = opened ? std::optional<size_t>(static_cast<size_t>(last)) : std::nullopt;
    return true;
}

} // namespace sweep
