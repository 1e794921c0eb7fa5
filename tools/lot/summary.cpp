// Counting a lot and its summary as text and JSON.
#include "lot/summary.h"

#include "cli/counted.h"
#include "fields/values.h"
#include "report/html.h"

namespace lot {
namespace {

using nlohmann::json;

// Takes a value's place in the JSON keys and the text alike when the field's block was not valid.
constexpr const char NOT_DECODED[] = "not decoded";
constexpr const char NOTHING[] = "nothing"; // published no status

// Pairs come out in the map's order, sorted by key: 7 under "ok" and 2 under "fail" give "fail 2,
// ok 7".
std::string counts_text(const text_counts &m)
{
    std::string out;
    for (const auto &[key, n] : m) {
        out += (out.empty() ? "" : ", ") + key + " " + std::to_string(n);
    }
    return out.empty() ? "none" : out;
}

// Texts must differ from value to value: to_json assigns by them, and a repeated key would
// overwrite the earlier count.
std::string value_key(const hostemu::dump_field &f, const std::optional<int64_t> &v)
{
    if (!v) {
        return NOT_DECODED;
    }
    hostemu::field_value value;
    value.type = hostemu::field_type::integer;
    value.integer = *v;
    return fields::value_text(value, f.base);
}

// One more of key: a look-up by the text as it is, a string made only for a new key.
void count(text_counts &m, std::string_view key)
{
    const auto at = m.find(key);
    if (at != m.end()) {
        ++at->second;
        return;
    }
    m.emplace(key, 1);
}

} // namespace

// Makes one counter for each field flagged SHOWN_COUNTED, in table order. state and merge match
// counters by that position alone, so both sides need the same table, and it must outlive the
// summary, which keeps pointers into it.
summary::summary()
{
    for (const hostemu::dump_field &f : hostemu::dump_fields()) {
        if ((f.shown & hostemu::SHOWN_COUNTED) != 0) {
            counted_.push_back({&f, hostemu::block_index(hostemu::block_of(f)), {}});
        }
    }
}

// An input error raises dumps_ and input_errors_ and touches no other count; the rest is counted
// over judged dumps.
void summary::add(const entry &e)
{
    ++dumps_;
    if (e.judged == nullptr) {
        ++input_errors_;
        return;
    }
    const run::judged_dump &d = *e.judged;
    count(published_, d.published ? std::string_view(*d.published) : NOTHING);
    for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
        failing_blocks_[i] += d.blocks[i].valid() ? 0 : 1;
    }
    if (e.limits != nullptr) {
        limits_checked_ = true;
        count(limits_, e.limits->passed() ? "pass" : "fail");
        // A dump that breaks two rules counts under both here, yet adds only one to failed_, so
        // these counts can sum to more than the failed dumps.
        for (const broken_rule &b : e.limits->broken) {
            count(failing_rules_, b.rule);
        }
    }
    failed_ += e.passed() ? 0 : 1;
    for (counted &c : counted_) {
        const bool decoded = d.blocks[c.block].valid();
        // The element is decoded only when its block is valid; otherwise the dump counts under
        // nullopt, which sorts before every number and so leads the field's line in to_text.
        ++c.modules[decoded ? std::optional<int64_t>(
                                  hostemu::decoded_element(*c.field, d.sources()).integer)
                            : std::nullopt];
    }
}

// Values go out as [value, count] pairs, since JSON object keys can only be strings: one dump not
// decoded and three with 5 give [[null,1],[5,3]].
json summary::state() const
{
    json by_field = json::array();
    for (const counted &c : counted_) {
        json values = json::array();
        for (const auto &[value, n] : c.modules) {
            values.push_back({value ? json(*value) : json(nullptr), n});
        }
        // A field without values still puts in its empty list, which keeps the later fields at
        // their positions.
        by_field.push_back(std::move(values));
    }
    return {{"dumps", dumps_},
            {"input_errors", input_errors_},
            {"failed", failed_},
            {"limits_checked", limits_checked_},
            {"published", published_},
            {"limits", limits_},
            {"failing_blocks", failing_blocks_},
            {"failing_rules", failing_rules_},
            {"counted", std::move(by_field)}};
}

// Adds another summary's state to this one. Keys are read unchecked, and operator[] on a const
// json requires them to exist, so a count added to state must be added here under the same name.
void summary::merge(const json &state)
{
    const auto add_counts = [](text_counts &to, const json &from) {
        for (const auto &[key, n] : from.items()) {
            to[key] += n.get<size_t>();
        }
    };
    dumps_ += state["dumps"].get<size_t>();
    input_errors_ += state["input_errors"].get<size_t>();
    failed_ += state["failed"].get<size_t>();
    limits_checked_ = limits_checked_ || state["limits_checked"].get<bool>();
    add_counts(published_, state["published"]);
    add_counts(limits_, state["limits"]);
    add_counts(failing_rules_, state["failing_rules"]);
    for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
        failing_blocks_[i] += state["failing_blocks"][i].get<size_t>();
    }
    for (size_t c = 0; c < counted_.size(); ++c) {
        for (const json &pair : state["counted"][c]) {
            // Null has to be tested first: get<int64_t> throws on it.
            const std::optional<int64_t> value =
                pair[0].is_null() ? std::nullopt : std::optional<int64_t>(pair[0].get<int64_t>());
            counted_[c].modules[value] += pair[1].get<size_t>();
        }
    }
}

json summary::to_json() const
{
    // Starts as an object so that a lot with no failing block gives {} rather than null.
    json blocks = json::object();
    for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
        if (failing_blocks_[i] > 0) {
            blocks[hostemu::BLOCKS[i].key] = failing_blocks_[i];
        }
    }
    json out = {{"dumps", dumps_},
                {"input_errors", input_errors_},
                {"failed", failed_},
                {"published", published_},
                {"failing_blocks", blocks}};
    for (const counted &c : counted_) {
        json by_value = json::object();
        for (const auto &[value, n] : c.modules) {
            by_value[value_key(*c.field, value)] = n;
        }
        out[std::string(c.field->name) + "s"] = by_value;
    }
    // Left out when no dump had a limits verdict, which tells "not checked" from "no rule broken".
    if (limits_checked_) {
        out["limits"] = limits_;
        out["failing_rules"] = failing_rules_;
    }
    return out;
}

std::string summary::to_text() const
{
    std::string blocks;
    for (size_t i = 0; i < hostemu::BLOCK_COUNT; ++i) {
        if (failing_blocks_[i] > 0) {
            blocks += (blocks.empty() ? "" : ", ") + std::string(hostemu::BLOCKS[i].title) + " " +
                      std::to_string(failing_blocks_[i]);
        }
    }
    // Good is what remains: 10 dumps with 1 input error and 2 failed give 7. The unsigned
    // subtraction cannot wrap, as add counts a dump under one of the two at most.
    std::string out = "Lot: " + cli::counted(dumps_, "dump", "dumps") + ", " +
                      std::to_string(dumps_ - input_errors_ - failed_) + " good, " +
                      std::to_string(failed_) + " failed, " +
                      cli::counted(input_errors_, "input error", "input errors") + "\n";
    out += "Published: " + counts_text(published_) + "\n";
    if (limits_checked_) {
        out += "Limits: " + counts_text(limits_) + "\n";
    }
    out += "Failing blocks: " + (blocks.empty() ? std::string("none") : blocks) + "\n";
    if (limits_checked_) {
        out += "Failing rules: " + counts_text(failing_rules_) + "\n";
    }
    for (const counted &c : counted_) {
        std::string values;
        for (const auto &[value, n] : c.modules) {
            values +=
                (values.empty() ? "" : ", ") + value_key(*c.field, value) + " " + std::to_string(n);
        }
        out +=
            report::capitalised(c.field->label) + "s: " + (values.empty() ? "none" : values) + "\n";
    }
    return out;
}

} // namespace lot
