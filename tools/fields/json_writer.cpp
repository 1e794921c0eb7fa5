// JSON laid out as nlohmann's dump lays it out, each text and number written once, into
// a buffer of the writer's own that goes to the output a few kilobytes at a time.
#include "fields/json_writer.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "fields/decimal_text.h"

namespace fields {
namespace {

constexpr unsigned INDENT_STEP = 2; // nlohmann's dump(2)
constexpr char INDENT_CHAR = ' ';
// The deepest line start: the widest margin the tool gives and JSON_DEPTH_MAX levels.
constexpr size_t LINE_START_COLUMNS_MAX = 64;
// Before a value: a comma, a line break, the indentation, the name in quotes, ": ".
constexpr size_t PREFIX_SIZE_MAX = 2 + LINE_START_COLUMNS_MAX + JSON_NAME_SIZE_MAX + 4;
// The most one step writes into the buffer at once: a prefix and a number, or a
// closing line.
constexpr size_t STEP_SIZE_MAX = PREFIX_SIZE_MAX + NUMBER_TEXT_MAX;
static_assert(STEP_SIZE_MAX <= JSON_HELD_SIZE);
// A whole number of less than this magnitude is written as its digits and ".0": the
// text nlohmann's shortest round trip gives for every one of them (each compared, from
// 0 up), and the most frequent number of the documents (cells, codes, figures).
constexpr double WHOLE_NUMBER_FAST_LIMIT = 1e9;

// A byte JSON holds as it is in a string: printable ASCII but the quote and the
// backslash. nlohmann copies each of them unchanged; every other byte it is given.
constexpr bool is_plain(char c)
{
    return c >= ' ' && c <= '~' && c != '"' && c != '\\';
}

// Bytes looked at together while they are all plain.
constexpr size_t PLAIN_SCAN_BLOCK = 16;

// Whether the PLAIN_SCAN_BLOCK bytes at p are all plain: a loop without an early end
// over a fixed count, which the compiler turns into a few vector compares. A function
// of its own: inlined into the loop of plain_end, gcc 12 at -O3 unrolls it to compare
// byte by byte instead.
[[gnu::noinline]] bool block_plain(const char *p)
{
    unsigned char not_plain = 0;
    for (size_t i = 0; i < PLAIN_SCAN_BLOCK; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        not_plain |= static_cast<unsigned char>(c < ' ' || c > '~' || c == '"' || c == '\\');
    }
    return not_plain == 0;
}

// Where the run of plain bytes from at on ends.
size_t plain_end(std::string_view text, size_t at)
{
    while (at + PLAIN_SCAN_BLOCK <= text.size() && block_plain(text.data() + at)) {
        at += PLAIN_SCAN_BLOCK;
    }
    while (at < text.size() && is_plain(text[at])) {
        ++at;
    }
    return at;
}

char *put_chars(char *at, std::string_view text)
{
    return std::copy(text.begin(), text.end(), at);
}

} // namespace

// What is held is written before it is read: zeroing its 4 KiB for every JSON line would
// cost about as much as writing the line.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
json_writer::json_writer(std::string &out, bool indented, unsigned margin)
    : out_(out), indented_(indented), margin_(margin)
{
}

json_writer::~json_writer()
{
    assert(at_ == held_.data()); // finish() was called
}

void json_writer::finish()
{
    out_.append(held_.data(), static_cast<size_t>(at_ - held_.data()));
    at_ = held_.data();
}

// Room for STEP_SIZE_MAX bytes at at_.
char *json_writer::room()
{
    if (static_cast<size_t>(held_.data() + held_.size() - at_) < STEP_SIZE_MAX) {
        finish();
    }
    return at_;
}

// nlohmann's writer of the texts it escapes, made at the first one: most of the tool's
// texts need none. It writes each into escaped_, quotes and all.
nlohmann::detail::serializer<nlohmann::json> &json_writer::escaper()
{
    if (!escaper_) {
        escaper_.emplace(nlohmann::detail::output_adapter<char>(escaped_), INDENT_CHAR,
                         nlohmann::json::error_handler_t::replace);
        text_ = nlohmann::json(nlohmann::json::value_t::string);
    }
    return *escaper_;
}

// What goes before the next value, written at at: after the container's previous
// member its comma, when indented a line break and the indentation of depth_, and the
// name put_key gave; the end returned. At most PREFIX_SIZE_MAX bytes.
char *json_writer::put_prefix(char *at)
{
    if (depth_ == 0) {
        return at;
    }
    bool &has_members = has_members_[depth_ - 1];
    if (has_members) {
        *at++ = ',';
    }
    has_members = true;
    if (indented_) {
        const size_t columns = margin_ + INDENT_STEP * depth_;
        assert(columns <= LINE_START_COLUMNS_MAX);
        *at++ = '\n';
        at = std::fill_n(at, columns, INDENT_CHAR);
    }
    if (has_key_) {
        *at++ = '"';
        at = put_chars(at, key_);
        *at++ = '"';
        *at++ = ':';
        if (indented_) {
            *at++ = ' ';
        }
        has_key_ = false;
    }
    return at;
}

// The prefix, then a value's text, which put writes at the given place (with room for
// NUMBER_TEXT_MAX bytes) and whose end it returns.
void json_writer::put_written(const auto &put)
{
    at_ = put(put_prefix(room()));
}

void json_writer::put_piece(std::string_view text)
{
    assert(text.size() <= NUMBER_TEXT_MAX);
    put_written([&](char *at) { return put_chars(at, text); });
}

void json_writer::open(char bracket)
{
    assert(depth_ < JSON_DEPTH_MAX);
    put_written([&](char *at) {
        *at++ = bracket;
        return at;
    });
    has_members_[depth_] = false;
    last_key_[depth_] = {};
    ++depth_;
}

// An empty container closes where it opened; one with members, when indented, on a
// line of its own at its own depth.
void json_writer::close(char bracket)
{
    assert(depth_ > 0 && !has_key_);
    --depth_;
    char *at = room();
    if (has_members_[depth_] && indented_) {
        const size_t columns = margin_ + INDENT_STEP * depth_;
        assert(columns <= LINE_START_COLUMNS_MAX);
        *at++ = '\n';
        at = std::fill_n(at, columns, INDENT_CHAR);
    }
    *at++ = bracket;
    at_ = at;
}

void json_writer::open_object()
{
    open('{');
}

void json_writer::close_object()
{
    close('}');
}

void json_writer::open_array()
{
    open('[');
}

void json_writer::close_array()
{
    close(']');
}

void json_writer::put_key(std::string_view name)
{
    assert(depth_ > 0 && !has_key_);
    // The tool's names are its own, every byte plain: in quotes as they are.
    assert(plain_end(name, 0) == name.size());
    if (name.size() > JSON_NAME_SIZE_MAX) {
        throw std::length_error("a JSON member name longer than the writer takes");
    }
    // nlohmann's order: each name after the one before it.
    assert(!has_members_[depth_ - 1] || last_key_[depth_ - 1] < name);
    last_key_[depth_ - 1] = name;
    key_ = name;
    has_key_ = true;
}

// The text in quotes: the runs of plain bytes copied, the bytes between them given to
// nlohmann. A plain byte never continues a UTF-8 sequence, so each of those pieces holds
// whole sequences (or bytes of none), which nlohmann escapes or replaces as it would
// inside the whole text.
void json_writer::put_string(std::string_view text)
{
    size_t end = plain_end(text, 0);
    if (end == text.size() && text.size() + 2 <= NUMBER_TEXT_MAX) {
        put_written([&](char *at) {
            *at++ = '"';
            at = put_chars(at, text);
            *at++ = '"';
            return at;
        });
        return;
    }
    put_piece("\"");
    size_t from = 0;
    while (true) {
        put_held(text.substr(from, end - from));
        if (end == text.size()) {
            break;
        }
        from = end;
        while (end < text.size() && !is_plain(text[end])) {
            ++end;
        }
        serializer_type &escaper_of_text = escaper();
        text_.get_ref<std::string &>().assign(text.substr(from, end - from));
        escaped_.clear();
        escaper_of_text.dump(text_, false, false, 0);
        put_held(std::string_view(escaped_).substr(1, escaped_.size() - 2)); // in its quotes
        from = end;
        end = plain_end(text, from);
    }
    put_held("\"");
}

// Bytes as they are, after what is held.
void json_writer::put_held(std::string_view text)
{
    if (static_cast<size_t>(held_.data() + held_.size() - at_) < text.size()) {
        finish();
        if (text.size() > held_.size()) {
            out_.append(text);
            return;
        }
    }
    at_ = put_chars(at_, text);
}

void json_writer::put_integer(int64_t v)
{
    put_written([&](char *at) { return fields::put_integer(at, v); });
}

void json_writer::put_unsigned(uint64_t v)
{
    put_written([&](char *at) {
        return v <= INT64_MAX ? fields::put_integer(at, static_cast<int64_t>(v))
                              : std::to_chars(at, at + NUMBER_TEXT_MAX, v).ptr;
    });
}

void json_writer::put_number(double v)
{
    if (!std::isfinite(v)) {
        put_piece("null");
        return;
    }
    put_written([&](char *at) {
        if (std::fabs(v) >= WHOLE_NUMBER_FAST_LIMIT || v != std::trunc(v)) {
            return nlohmann::detail::to_chars(at, at + NUMBER_TEXT_MAX, v);
        }
        at = put_general9(at, v); // its digits, and "-" before a negative or -0
        *at++ = '.';
        *at++ = '0';
        return at;
    });
}

void json_writer::put_bool(bool yes)
{
    put_piece(yes ? "true" : "false");
}

void json_writer::put_null()
{
    put_piece("null");
}

void json_writer::put_json(const nlohmann::json &v)
{
    put_piece("");
    finish();
    serializer_type(nlohmann::detail::output_adapter<char>(out_), INDENT_CHAR,
                    nlohmann::json::error_handler_t::replace)
        .dump(v, indented_, false, indented_ ? INDENT_STEP : 0,
              margin_ + INDENT_STEP * static_cast<unsigned>(depth_));
}

void json_writer::put_placeholder()
{
    put_piece("");
    finish();
}

} // namespace fields
