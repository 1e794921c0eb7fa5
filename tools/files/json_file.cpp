// The strict JSON reader: nlohmann's SAX parser feeding a document builder of our own,
// which knows at every event where in the document it is, so that a key given twice, a
// number out of range and a value nested too deep are refused naming their key.
#include "files/json_file.h"

#include <utility>
#include <vector>

#include "cli/errors.h"
#include "files/bounded_read.h"
#include "files/path_text.h"

namespace files {
namespace {

using nlohmann::json;

// nlohmann's error for a number that no double holds (1e400).
constexpr int NUMBER_OVERFLOW_ID = 406;

class strict_builder : public nlohmann::json_sax<json> {
  public:
    strict_builder(const std::string &where, int depth_max) : where_(where), depth_max_(depth_max)
    {
    }
    json take() { return std::move(root_); }

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t & /*text*/) override { return put(v); }
    bool string(string_t &v) override { return put(std::move(v)); }
    bool binary(binary_t &v) override { return put(json::binary(std::move(v))); }
    bool start_object(std::size_t /*elements*/) override { return open(json::object()); }
    bool start_array(std::size_t /*elements*/) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &k) override
    {
        level &top = open_.back();
        if (top.value->contains(k)) {
            fail(path_to(excerpt(k)), "given twice");
        }
        top.key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string &last_token,
                     const nlohmann::detail::exception &e) override
    {
        if (e.id == NUMBER_OVERFLOW_ID) {
            fail(path_here(), "a number out of range: " + excerpt(last_token));
        }
        // nlohmann's message, with the token it quotes cut to an excerpt.
        std::string message = e.what();
        const std::string token = "'" + last_token + "'";
        const size_t at = message.find(token);
        if (at != std::string::npos) {
            message.replace(at, token.size(), "'" + excerpt(last_token) + "'");
        }
        fail("", "not JSON: " + message);
    }

  private:
    // An open array or object: where it is, and the key or index of the member coming.
    struct level {
        json *value;
        std::string key;
        size_t index = 0;
    };

    [[noreturn]] void fail(const std::string &at, const std::string &why) const
    {
        throw cli::input_error(where_ + ": " + (at.empty() ? why : at + ": " + why));
    }

    // "white_balance.r_gr", "raw[0]": the open levels' keys and indexes, then next. Built
    // by appending (gcc 12 at -O3 warns falsely on "." + text).
    std::string path_to(const std::string &next) const
    {
        std::string path;
        for (size_t i = 0; i + 1 < open_.size(); ++i) {
            append_member(path, open_[i].value->is_array(),
                          open_[i].value->is_array() ? std::to_string(open_[i].index)
                                                     : excerpt(open_[i].key));
        }
        append_member(path, !open_.empty() && open_.back().value->is_array(), next);
        return path;
    }
    std::string path_here() const
    {
        if (open_.empty()) {
            return "";
        }
        const level &top = open_.back();
        return path_to(top.value->is_array() ? std::to_string(top.index) : excerpt(top.key));
    }
    static void append_member(std::string &path, bool index, const std::string &name)
    {
        if (index) {
            path += '[';
            path += name;
            path += ']';
            return;
        }
        if (!path.empty()) {
            path += '.';
        }
        path += name;
    }

    // The value's place: the root, the array's next element, the object's member.
    json *place(json &&v)
    {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        level &top = open_.back();
        if (top.value->is_array()) {
            top.value->push_back(std::move(v));
            ++top.index;
            return &top.value->back();
        }
        json &member = (*top.value)[top.key];
        member = std::move(v);
        return &member;
    }
    bool put(json &&v)
    {
        (void)place(std::move(v));
        return true;
    }
    bool open(json &&container)
    {
        if (open_.size() >= static_cast<size_t>(depth_max_)) {
            fail("", "nested more than " + std::to_string(depth_max_) + " levels deep");
        }
        json *at = place(std::move(container));
        open_.push_back({at, {}, 0});
        return true;
    }
    bool close()
    {
        open_.pop_back();
        return true;
    }

    const std::string &where_;
    int depth_max_;
    json root_;
    std::vector<level> open_;
};

} // namespace

json parse_json_text(std::string_view text, const std::string &where, const json_limits &limits)
{
    strict_builder builder(where, limits.depth_max);
    (void)json::sax_parse(text.begin(), text.end(), &builder);
    // The parser takes a NUL for the end of the input: whatever follows it is unread.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        throw cli::input_error(where + ": text after the JSON value, at byte " +
                               std::to_string(nul) + ": " + excerpt(text.substr(nul)));
    }
    return builder.take();
}

json read_json_file(const std::string &path, const json_limits &limits, std::string *text)
{
    const bounded_bytes file = read_bounded(path, limits.bytes_max, limits.kind);
    if (file.more) {
        throw cli::input_error(shown_name(path) + ": larger than " +
                               std::to_string(limits.bytes_max) + " bytes, too large for a " +
                               limits.kind);
    }
    const std::string_view bytes(reinterpret_cast<const char *>(file.bytes.data()),
                                 file.bytes.size());
    if (text != nullptr) {
        text->assign(bytes);
    }
    return parse_json_text(bytes, shown_name(path), limits);
}

} // namespace files
