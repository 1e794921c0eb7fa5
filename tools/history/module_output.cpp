// A module's own record: every check of it in check order, with what it published, its
// verdicts, the rules it broke and (CSV, JSON) every value kept.
#include <cstdio>

#include "fields/values.h"
#include "history/output.h"
#include "reference_layout.h"
#include "report/html.h"

namespace history {
namespace {

// Renders one module_view as text, CSV, JSON and HTML. module_forms builds the four from the same
// records; the finished text is also embedded in the page, above the table. A check's values run
// parallel to the view's columns: values[i] belongs to columns[i], and the loops index by the
// number of columns, so each record must carry at least that many. What is missing is shown per
// form: a word in the text, an empty field in the CSV, null in the JSON.
constexpr const char VERDICT_SUFFIX[] = ".verdict";

// At least two hex digits are written, more as needed: 5 gives "0x05" and 0x1234 gives "0x1234".
// The cast shows a negative mask as its 16 two's complement digits, which still fit the buffer.
std::string mask_text(std::optional<int64_t> mask)
{
    if (!mask) {
        return "none";
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%02llx", static_cast<unsigned long long>(*mask));
    return text;
}

// The CSV form of a value. Integers and numbers are written by the fields helpers with the
// column's base, and a null becomes an empty field.
std::string value_text(const stored_value &v, const column_info &c)
{
    switch (v.type) {
    case cell::kind::null:
        return "";
    case cell::kind::integer: {
        // The stored integer is wrapped in a field_value because that is what the shared formatter
        // takes; its type has to be set along with the number.
        hostemu::field_value f;
        f.type = hostemu::field_type::integer;
        f.integer = v.integer;
        return fields::value_text(f, c.base);
    }
    case cell::kind::number:
        return fields::number_text(v.number, c.base);
    case cell::kind::text:
        break;
    }
    return v.text;
}

// Keeps the stored type, so a number stays a JSON number. The column's base plays no part here,
// unlike in value_text.
nlohmann::json value_json(const stored_value &v)
{
    switch (v.type) {
    case cell::kind::null:
        return nullptr;
    case cell::kind::integer:
        return v.integer;
    case cell::kind::number:
        return v.number;
    case cell::kind::text:
        break;
    }
    return v.text;
}

// Empty when the source has no run table or does not list the run. The contains test comes first
// because at() throws for a key that is not there.
std::string station_of(const view_source &src, int64_t run)
{
    if (src.runs == nullptr || !src.runs->contains(run)) {
        return "";
    }
    return src.runs->at(run).station;
}

// "module info valid, white balance corrupt, ...": the verdict columns, by block title.
std::string verdicts_of(const module_view &v, const check_record &c)
{
    std::string out;
    for (size_t i = 0; i < v.columns.size(); ++i) {
        const std::string &name = v.columns[i].name;
        // A verdict column without a text in this check is left out of the list rather than shown
        // blank.
        if (!name.ends_with(VERDICT_SUFFIX) || c.values[i].type != cell::kind::text) {
            continue;
        }
        // Cuts the suffix off to get the block's key: "optics.verdict" has 14 characters, less 8
        // leaves "optics". The string_view counts the suffix without its NUL, where sizeof would
        // give 9.
        const std::string key =
            name.substr(0, name.size() - std::string_view(VERDICT_SUFFIX).size());
        // A history may name a block the layout does not know; the key then stands in for the
        // title.
        const hostemu::block_layout *b = hostemu::find_block(key);
        out += (out.empty() ? "" : ", ") + std::string(b != nullptr ? b->title : key.c_str()) +
               " " + c.values[i].text;
    }
    return out;
}

// One wording shared by the text, the CSV and the HTML, as "rule value (allowed)". The JSON keeps
// the three parts apart.
std::string broken_text(const broken_record &b)
{
    return b.rule + " " + b.value + " (" + b.allowed + ")";
}

std::string text_of(const view_source &src, const std::string &asked, const module_view &v)
{
    std::string out = "History " + src.history + output::selection_words(src) + ": module " +
                      asked + ", " + std::to_string(v.checks.size()) +
                      (v.checks.size() == 1 ? " check" : " checks") + "\n";
    for (const check_record &c : v.checks) {
        const std::string station = station_of(src, c.run_id);
        out += "  " + time_text(c.checked_us) + " run " + std::to_string(c.run_id) +
               (station.empty() ? "" : " (" + station + ")") + ": " + c.path + ", " +
               std::to_string(c.size) + " bytes, sha256 " + c.sha256 + ", published " +
               c.published.value_or("nothing") + ", error mask " + mask_text(c.error_mask) + ": " +
               (c.passed ? "pass" : "fail") + "\n";
        out += "    " + verdicts_of(v, c) + "\n";
        for (const broken_record &b : c.broken) {
            out += "    broke " + broken_text(b) + "\n";
        }
    }
    return out;
}

std::string csv_of(const view_source &src, const module_view &v)
{
    // The ten fixed names must stay in the order in which the row below is filled; the view's
    // columns follow them in both.
    std::vector<std::string> head = {"checked", "run",         "station",   "path",
                                     "size",    "sha256",      "published", "error_mask",
                                     "passed",  "broken_rules"};
    for (const column_info &c : v.columns) {
        head.push_back(c.name);
    }
    std::string out = output::csv_line(head);
    for (const check_record &c : v.checks) {
        // The rules are joined into one field so that a check remains one CSV line however many it
        // broke.
        std::string broken;
        for (const broken_record &b : c.broken) {
            broken += (broken.empty() ? "" : "; ") + broken_text(b);
        }
        // An unpublished module and a missing mask leave their fields empty, so mask_text's "none"
        // does not reach the CSV.
        std::vector<std::string> row = {
            time_text(c.checked_us),    std::to_string(c.run_id),
            station_of(src, c.run_id),  c.path,
            std::to_string(c.size),     c.sha256,
            c.published.value_or(""),   c.error_mask ? mask_text(c.error_mask) : "",
            c.passed ? "pass" : "fail", broken};
        for (size_t i = 0; i < v.columns.size(); ++i) {
            row.push_back(value_text(c.values[i], v.columns[i]));
        }
        out += output::csv_line(row);
    }
    return out;
}

nlohmann::json json_of(const view_source &src, const std::string &asked, const module_view &v)
{
    nlohmann::json doc = output::document(src, "module");
    doc["module"] = asked;
    nlohmann::json checks = nlohmann::json::array();
    for (const check_record &c : v.checks) {
        nlohmann::json values = nlohmann::json::object();
        for (size_t i = 0; i < v.columns.size(); ++i) {
            // Values are keyed by column name, so a reader of the JSON need not rely on their
            // order.
            values[v.columns[i].name] = value_json(c.values[i]);
        }
        nlohmann::json broken = nlohmann::json::array();
        for (const broken_record &b : c.broken) {
            broken.push_back({{"rule", b.rule}, {"value", b.value}, {"allowed", b.allowed}});
        }
        // The mask is given as a plain number, not as the hex text of the other forms, and is null
        // when the check has none.
        checks.push_back({{"checked", time_text(c.checked_us)},
                          {"run", c.run_id},
                          {"station", station_of(src, c.run_id)},
                          {"path", c.path},
                          {"size", c.size},
                          {"sha256", c.sha256},
                          {"published", c.published ? nlohmann::json(*c.published) : nullptr},
                          {"error_mask", c.error_mask ? nlohmann::json(*c.error_mask) : nullptr},
                          {"passed", c.passed},
                          {"broken_rules", std::move(broken)},
                          {"values", std::move(values)}});
    }
    doc["checks"] = std::move(checks);
    return doc;
}

// Leaves out size, digest and error mask, which the text above the table on the same page already
// shows.
std::string table_of(const view_source &src, const module_view &v)
{
    using report::escaped_html;
    std::string out = "<table class=\"failing\" id=\"checks\"><thead><tr><th>checked</th>"
                      "<th>run</th><th>station</th><th>path</th><th>published</th>"
                      "<th>verdict</th><th>blocks</th><th>broken rules</th></tr></thead><tbody>\n";
    for (const check_record &c : v.checks) {
        std::string broken;
        for (const broken_record &b : c.broken) {
            // Each rule is escaped before it is joined, so the line break stays markup. The result
            // is complete HTML and is inserted below without a second escaping.
            broken += (broken.empty() ? "" : "<br>") + escaped_html(broken_text(b));
        }
        out += "<tr><td>" + time_text(c.checked_us) + "</td><td>" + std::to_string(c.run_id) +
               "</td><td>" + escaped_html(station_of(src, c.run_id)) + "</td><td>" +
               escaped_html(c.path) + "</td><td>" + escaped_html(c.published.value_or("nothing")) +
               "</td><td>" + (c.passed ? "pass" : "fail") + "</td><td>" +
               escaped_html(verdicts_of(v, c)) + "</td><td>" + broken + "</td></tr>\n";
    }
    return out + "</tbody></table>\n";
}

} // namespace

view_forms module_forms(const view_source &src, const std::string &asked, const module_view &v)
{
    view_forms f;
    // The text has to be filled before the page is made, since the page takes f.text as its
    // preformatted part.
    f.text = text_of(src, asked, v);
    f.csv = csv_of(src, v);
    f.json = json_of(src, asked, v);
    f.html = output::page("EEPROM history: module", f.text, table_of(src, v));
    return f;
}

} // namespace history
