// CSV rows, JSON lines of input errors, and the summary of a lot.
#include "lot_outputs.h"

#include <charconv>
#include <cstdio>
#include <span>

#include "path_text.h"
#include "reference_layout.h"

namespace lot {
namespace {

using nlohmann::json;

// Turns judged dumps into CSV rows, JSON objects for inputs that could not be read, and the
// running totals of a lot. A row whose values are null stands for an input error, and both csv_row
// and summary::add branch on that first. csv_header and csv_row must agree column by column, so
// blocks that were not decoded are filled with empty fields, counted by the constants below.
// summary::add takes one row at a time and only counts; to_json and to_text read the counts
// without changing them.
std::string printed(const char *fmt, auto value)
{
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

// Ratios with the six decimals the library logs them with; gains exactly (every float
// of a mesh is a whole number or close to one); derived figures to six decimals. The
// same text as printf's %.6f and %.9g, without its cost.
std::string fixed6(double d)
{
    char text[64];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 6);
    // to_chars writes no terminator, so the text's end is r.ptr. 1.5 becomes "1.500000".
    return std::string(text, r.ptr);
}
std::string ratio(float f)
{
    return fixed6(static_cast<double>(f));
}
std::string gain(float f)
{
    char text[64];
    // Nine significant digits are enough to tell any two floats apart; a whole gain stays short,
    // 1024 giving "1024".
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, static_cast<double>(f),
                                                 std::chars_format::general, 9);
    return std::string(text, r.ptr);
}
std::string derived(double d)
{
    return fixed6(d);
}

// The comma goes before the field, so the row must already hold its first column, the path.
void add_fields(std::string &row, std::initializer_list<std::string> fields)
{
    for (const std::string &f : fields) {
        row += ',';
        row += csv_field(f);
    }
}

void add_empty(std::string &row, size_t count)
{
    // A comma opens an empty field, so count commas are count empty columns.
    row.append(count, ',');
}

constexpr size_t MODULE_FIELDS = 5; // ids and date
constexpr size_t WB_FIELDS = 6;
constexpr size_t AF_FIELDS = 3;
// Four figures a channel, the ones named by the inner loop of csv_header; a figure added there
// must be counted here and written in csv_row.
constexpr size_t LSC_FIELDS = 4 * hostemu::LSC_CHANNEL_COUNT;
constexpr size_t PDAF_FIELDS = 5;
constexpr size_t TAIL_FIELDS = BLOCK_COUNT + 4; // verdicts, mask, published, limits, rules

std::string published_name(const module_values &v)
{
    return v.published ? *v.published : std::string("nothing");
}

template <typename M> void count(M &map, const typename M::key_type &key)
{
    // A key not seen before starts from zero.
    ++map[key];
}

std::string counts_text(const std::map<std::string, size_t> &m)
{
    std::string out;
    // The map is sorted by key, so the text does not depend on the order of the dumps: "fail 2, ok
    // 10".
    for (const auto &[key, n] : m) {
        out += (out.empty() ? "" : ", ") + key + " " + std::to_string(n);
    }
    return out.empty() ? "none" : out;
}

std::string id_counts_text(const std::map<int, size_t> &m)
{
    std::string out;
    for (const auto &[id, n] : m) {
        out += out.empty() ? "" : ", ";
        // A negative id is the mark summary::add uses for a block that was not decoded; it sorts
        // before the real ids.
        out += id < 0 ? std::string("not decoded") : printed("0x%02x", id);
        out += ' ';
        out += std::to_string(n);
    }
    return out.empty() ? "none" : out;
}

json id_counts_json(const std::map<int, size_t> &m)
{
    json out = json::object();
    for (const auto &[id, n] : m) {
        // Keys are decimal here but hexadecimal in the text summary: id 16 is "16" here and "0x10"
        // there.
        out[id < 0 ? std::string("not decoded") : std::to_string(id)] = n;
    }
    return out;
}

} // namespace

std::string csv_field(std::string_view text)
{
    // Only a text with a comma, a quote or a line break needs quoting. Inside the quotes a quote
    // is doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

std::string csv_header()
{
    std::string h = "path,size,module_id,lens_id,vcm_id,ois_vendor_id,date,"
                    "wb_r_gr,wb_b_gb,wb_gr_gb,golden_r_gr,golden_b_gr,golden_gb_gr,"
                    "af_macro,af_infinity,af_stroke";
    for (const char *ch : hostemu::LSC_CHANNEL_NAMES) {
        for (const char *what : {"min", "max", "centre", "corner_to_centre"}) {
            h += std::string(",lsc_") + ch + "_" + what;
        }
    }
    h += ",pdaf_version,pdaf_map_width,pdaf_map_height,pdaf_gain_min,pdaf_gain_max";
    // csv_row writes the verdicts by position, so they must come in the order of hostemu::blocks()
    // to land under these names.
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        h += std::string(",") + b.key;
    }
    h += ",error_mask,published,limits,broken_rules,input_error\r\n";
    return h;
}

std::string csv_row(const dump_row &r)
{
    std::string row = csv_field(r.path);
    if (r.values == nullptr) {
        // size, the values and the verdict fields empty, then the reason
        add_empty(row, 1 + MODULE_FIELDS + WB_FIELDS + AF_FIELDS + LSC_FIELDS + PDAF_FIELDS +
                           TAIL_FIELDS + 1);
        // The last comma above has already opened the input_error column, so the reason follows
        // without add_fields, which would put in another comma and shift it.
        row += csv_field(r.input_error);
        row += "\r\n";
        return row;
    }
    const module_values &v = *r.values;
    add_fields(row, {std::to_string(r.size)});
    if (v.module_decoded) {
        add_fields(row, {std::to_string(v.module_id), std::to_string(v.lens_id),
                         std::to_string(v.vcm_id), std::to_string(v.ois_vendor_id),
                         readable_date(v.year, v.month, v.day)});
    } else {
        add_empty(row, MODULE_FIELDS);
    }
    if (v.wb_decoded) {
        add_fields(row, {ratio(v.r_gr), ratio(v.b_gb), ratio(v.gr_gb), ratio(v.golden_r_gr),
                         ratio(v.golden_b_gr), ratio(v.golden_gb_gr)});
    } else {
        add_empty(row, WB_FIELDS);
    }
    if (v.af_decoded) {
        add_fields(row, {std::to_string(v.af_macro), std::to_string(v.af_infinity),
                         std::to_string(v.af_stroke())});
    } else {
        add_empty(row, AF_FIELDS);
    }
    if (v.lsc_decoded) {
        for (const channel_values &c : v.lsc) {
            add_fields(row,
                       {gain(c.min), gain(c.max), gain(c.centre), derived(c.corner_to_centre)});
        }
    } else {
        add_empty(row, LSC_FIELDS);
    }
    if (v.pdaf_decoded) {
        add_fields(row, {std::to_string(v.pdaf_version), std::to_string(v.pdaf_map_width),
                         std::to_string(v.pdaf_map_height), std::to_string(v.pdaf_gain_min),
                         std::to_string(v.pdaf_gain_max)});
    } else {
        add_empty(row, PDAF_FIELDS);
    }
    for (hostemu::block_verdict b : v.verdicts) {
        add_fields(row, {hostemu::verdict_name(b)});
    }
    // A mask that is absent leaves the field empty, while a mask of zero is written as "0".
    add_fields(row, {v.error_mask ? std::to_string(*v.error_mask) : std::string(),
                     v.published ? *v.published : std::string()});
    if (r.limits != nullptr) {
        add_fields(row, {r.limits->passed() ? "pass" : "fail", limits::broken_text(*r.limits)});
    } else {
        // Both fields empty means no limits were checked; a module that passed them has "pass" and
        // an empty list of rules.
        add_empty(row, 2);
    }
    // The comma opens the input_error column and leaves it empty, so this row has as many fields
    // as the header.
    row += ",\r\n";
    return row;
}

json input_error_json(const dump_row &r)
{
    return {{"dump", tool::path_text(std::string(r.path))}, {"input_error", r.input_error}};
}

void summary::add(const dump_row &r)
{
    ++dumps_;
    if (r.values == nullptr) {
        // Returning here keeps the input error out of the failed count and the ids, so the good
        // count in to_text subtracts it only once.
        ++input_errors_;
        return;
    }
    const module_values &v = *r.values;
    count(published_, published_name(v));
    // A module fails by what it published or by its limits, and counts once even when both are
    // bad. Block verdicts are tallied below but do not set this flag.
    bool failed = !v.published || *v.published != "ok";
    for (size_t i = 0; i < BLOCK_COUNT; ++i) {
        if (v.verdicts[i] != hostemu::block_verdict::valid) {
            ++failing_blocks_[i];
        }
    }
    if (r.limits != nullptr) {
        // Stays set after the first row with limits, and makes both summaries show their limits
        // parts.
        limits_checked_ = true;
        count(limits_, std::string(r.limits->passed() ? "pass" : "fail"));
        failed = failed || !r.limits->passed();
        for (const limits::broken_rule &b : r.limits->broken) {
            count(failing_rules_, b.rule);
        }
    }
    failed_ += failed ? 1 : 0;
    count(module_ids_, v.module_decoded ? v.module_id : -1);
    count(lens_ids_, v.module_decoded ? v.lens_id : -1);
}

json summary::to_json() const
{
    json blocks = json::object();
    const std::span<const hostemu::block_layout> all = hostemu::blocks();
    for (size_t i = 0; i < BLOCK_COUNT; ++i) {
        // Blocks that did not fail are left out, so an empty object means that no module had a
        // failing block. The index pairs each count with its layout, as in add.
        if (failing_blocks_[i] > 0) {
            blocks[all[i].key] = failing_blocks_[i];
        }
    }
    json out = {{"dumps", dumps_},
                {"input_errors", input_errors_},
                {"failed", failed_},
                {"published", published_},
                {"failing_blocks", blocks},
                {"module_ids", id_counts_json(module_ids_)},
                {"lens_ids", id_counts_json(lens_ids_)}};
    if (limits_checked_) {
        out["limits"] = limits_;
        out["failing_rules"] = failing_rules_;
    }
    return out;
}

std::string summary::to_text() const
{
    std::string blocks;
    const std::span<const hostemu::block_layout> all = hostemu::blocks();
    for (size_t i = 0; i < BLOCK_COUNT; ++i) {
        if (failing_blocks_[i] > 0) {
            blocks += (blocks.empty() ? "" : ", ") + std::string(all[i].title) + " " +
                      std::to_string(failing_blocks_[i]);
        }
    }
    std::string out = "Lot: " + std::to_string(dumps_) + " dumps, " +
                      std::to_string(dumps_ - input_errors_ - failed_) + " good, " +
                      std::to_string(failed_) + " failed, " + std::to_string(input_errors_) +
                      " input errors\n";
    out += "Published: " + counts_text(published_) + "\n";
    if (limits_checked_) {
        out += "Limits: " + counts_text(limits_) + "\n";
    }
    out += "Failing blocks: " + (blocks.empty() ? std::string("none") : blocks) + "\n";
    if (limits_checked_) {
        out += "Failing rules: " + counts_text(failing_rules_) + "\n";
    }
    out += "Module ids: " + id_counts_text(module_ids_) + "\n";
    out += "Lens ids: " + id_counts_text(lens_ids_) + "\n";
    return out;
}

} // namespace lot
