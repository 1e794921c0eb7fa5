// JSON written as it is made, member after member, with the bytes nlohmann's dump gives
// for the same value, compact or indented by 2: the texts of strings and numbers are
// nlohmann's own, the commas, line breaks and indentation between them this writer's.
// An object's members are written in the order nlohmann keeps them, by key; the caller
// gives them in that order.
#ifndef ZORBEL_OTP_FIELDS_JSON_WRITER_H
#define ZORBEL_OTP_FIELDS_JSON_WRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fields {

// Objects and arrays open at once: the deepest document the tool writes nests six.
constexpr size_t JSON_DEPTH_MAX = 16;
// The longest member name the writer takes: the tool's longest is 36 bytes.
constexpr size_t JSON_NAME_SIZE_MAX = 64;
// What the writer holds before it appends to its output.
constexpr size_t JSON_HELD_SIZE = 4096;

class json_writer {
  public:
    // Appends to out, at the latest at finish(). indented: each member and element on a
    // line of its own, two columns deeper than its container's line, whose own line is
    // margin columns in (the first line's margin is the caller's).
    json_writer(std::string &out, bool indented, unsigned margin = 0);
    ~json_writer();
    json_writer(const json_writer &) = delete;
    json_writer &operator=(const json_writer &) = delete;
    // Appends what is held to out; before out is used and before the writer ends.
    void finish();

    void open_object();
    void close_object();
    void open_array();
    void close_array();
    // The name of the next member, after the previous member's name (by key): one of
    // the tool's own, printable ASCII without quote or backslash, at most
    // JSON_NAME_SIZE_MAX bytes; it lives until its value is written.
    void put_key(std::string_view name);

    void put_string(std::string_view text);
    void put_integer(int64_t v);
    void put_unsigned(uint64_t v);
    // A finite number as nlohmann writes a double ("1024.0", "0.15000000596046448",
    // "1e+20"); an infinity or NaN as null, as nlohmann does.
    void put_number(double v);
    void put_bool(bool yes);
    void put_null();
    // A value nlohmann holds, as its dump writes it at this depth.
    void put_json(const nlohmann::json &v);
    // A value the caller puts in later (a hole) at out's end, where this leaves it: what
    // goes before a value is written, the value is not, and what is held is appended.
    void put_placeholder();

  private:
    using serializer_type = nlohmann::detail::serializer<nlohmann::json>;

    char *room();
    char *put_prefix(char *at);
    void put_written(const auto &put);
    void put_piece(std::string_view text);
    void put_held(std::string_view text);
    void open(char bracket);
    void close(char bracket);
    serializer_type &escaper();

    std::string &out_;
    bool indented_;
    unsigned margin_;
    std::array<char, JSON_HELD_SIZE> held_; // written before it is read
    char *at_ = held_.data();               // the end of what is held
    size_t depth_ = 0;
    std::array<bool, JSON_DEPTH_MAX> has_members_{};          // per open object or array
    std::array<std::string_view, JSON_DEPTH_MAX> last_key_{}; // per open object, for the order
    std::string_view key_; // put_key's name, written with the next value
    bool has_key_ = false;
    // nlohmann's own writer of the texts it escapes: a string value reused for each,
    // and what nlohmann made of the last.
    std::optional<serializer_type> escaper_;
    nlohmann::json text_;
    std::string escaped_;
};

} // namespace fields

#endif
