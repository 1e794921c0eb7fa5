// docs/json.md against what the tool writes: its field tables are the reference layout's
// field table, and every member of every document that inspect, check, diff, verify-log
// and a lot's JSON lines write is one the page lists.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reference_fields.h"
#include "tool_runner.h"

namespace {

using namespace tool_runner;
using hostemu::dump_field;

const std::string DOCS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/../docs/json.md";
const std::string LOT = SAMPLES + "/lot";
const std::string LIMITS = std::string(ZORBEL_SAMPLE_SOURCE_DIR) + "/limits.json";

const char *type_name(hostemu::field_type t)
{
    switch (t) {
    case hostemu::field_type::u8:
        return "byte";
    case hostemu::field_type::u16:
        return "word";
    case hostemu::field_type::s16:
        return "signed word";
    case hostemu::field_type::f32:
        return "`float`";
    case hostemu::field_type::integer:
        return "whole number";
    case hostemu::field_type::text:
        return "text";
    case hostemu::field_type::boolean:
        return "bool";
    case hostemu::field_type::none:
        break;
    }
    return "";
}

const char *base_name(hostemu::field_base b)
{
    switch (b) {
    case hostemu::field_base::hex:
        return "hex";
    case hostemu::field_base::decimal:
        return "decimal";
    case hostemu::field_base::decimal6:
        return "decimal, 6 places";
    }
    return "";
}

std::string where_shown(unsigned shown)
{
    std::string out;
    for (const auto &[bit, name] :
         {std::pair{hostemu::SHOWN_REPORT, "report"}, std::pair{hostemu::SHOWN_JSON, "JSON"},
          std::pair{hostemu::SHOWN_CSV, "CSV"}, std::pair{hostemu::SHOWN_COUNTED, "summary"}}) {
        if ((shown & bit) != 0) {
            out += (out.empty() ? "" : ", ") + std::string(name);
        }
    }
    return out.empty() ? "stored only" : out;
}

std::string kind_of(const dump_field &f)
{
    std::string out = type_name(f.decoded_type);
    if (hostemu::is_mesh(f)) {
        out = "`mesh`";
    } else if (f.count > 1) {
        out = std::to_string(f.count) + " x " + type_name(f.image_type);
    } else if (f.divisor != 1.0f) {
        char text[64];
        std::snprintf(text, sizeof text, "word / %g, as `float`", static_cast<double>(f.divisor));
        out = text;
    }
    return out;
}

// Where a field lies: its image bytes, or the record or a derivation alone.
std::string place_of(const dump_field &f)
{
    if (!hostemu::is_stored(f)) {
        return f.derive != nullptr ? "derived" : "record";
    }
    const size_t last = f.image_offset + f.count * hostemu::element_size(f.image_type) - 1;
    return std::to_string(f.image_offset) +
           (last != f.image_offset ? ".." + std::to_string(last) : std::string());
}

// The page's field table as the reference layout gives it.
std::string fields_markdown()
{
    std::string out = "| field | bytes | value | unit | base | shown | meaning |\n"
                      "|---|---|---|---|---|---|---|\n";
    for (const dump_field &f : hostemu::dump_fields()) {
        out += "| `" + std::string(f.block) + "." + f.name + "` | " + place_of(f) + " | " +
               kind_of(f) + " | " + f.unit + " | " + base_name(f.base) + " | " +
               where_shown(f.shown) + " | " + f.meaning + " |\n";
    }
    return out;
}

std::string mesh_markdown()
{
    std::string out = "| member | unit | base | meaning |\n|---|---|---|---|\n";
    for (const hostemu::mesh_statistic &s : hostemu::mesh_statistics()) {
        out += "| `" + std::string(s.name) + "` | " + s.unit + " | " + base_name(s.base) + " | " +
               s.meaning + " |\n";
    }
    return out + "| `cells` | gain | decimal | the 221 cells, row after row, 17 to a row |\n";
}

// The text between "<!-- name -->" and "<!-- end name -->".
std::string generated_part(const std::string &docs, const std::string &name)
{
    const std::string open = "<!-- " + name + " -->\n";
    const size_t at = docs.find(open);
    const size_t end = docs.find("<!-- end " + name + " -->");
    if (at == std::string::npos || end == std::string::npos) {
        return "";
    }
    return docs.substr(at + open.size(), end - at - open.size());
}

TEST(JsonDocs, FieldTablesAreTheReferenceLayouts)
{
    const std::string docs = slurp(DOCS);
    EXPECT_EQ(generated_part(docs, "fields"), fields_markdown())
        << "the page's field table should read:\n"
        << fields_markdown();
    EXPECT_EQ(generated_part(docs, "mesh"), mesh_markdown())
        << "the page's mesh table should read:\n"
        << mesh_markdown();
}

// The page's sections: "### `name`" and the members its table rows list, each with the
// section its unit column names (an object or the elements of an array), if any; empty
// for a plain value.
using section = std::map<std::string, std::string>;

std::map<std::string, section> documented_sections(const std::string &docs)
{
    std::map<std::string, section> out;
    const std::regex heading(R"(^### `([^`]+)`)");
    const std::regex member("`([^`]+)`");
    std::string current;
    size_t start = 0;
    while (start < docs.size()) {
        size_t end = docs.find('\n', start);
        end = end == std::string::npos ? docs.size() : end;
        const std::string line = docs.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        if (std::regex_search(line, m, heading)) {
            current = m[1];
            out[current];
            continue;
        }
        if (current.empty() || !line.starts_with("| `")) {
            continue;
        }
        const size_t first_bar = line.find('|', 1);
        const size_t second_bar = line.find('|', first_bar + 1);
        const std::string names = line.substr(1, first_bar - 1);
        const std::string unit = line.substr(first_bar + 1, second_bar - first_bar - 1);
        std::smatch u;
        const std::string child = std::regex_search(unit, u, member) ? std::string(u[1]) : "";
        for (auto it = std::sregex_iterator(names.begin(), names.end(), member);
             it != std::sregex_iterator(); ++it) {
            out[current][(*it)[1]] = child;
        }
    }
    return out;
}

// Walks a document, naming every member the page does not list; as deep as the document,
// a few levels. Sections the field
// table gives: "fields" (a block's decoded values), "stored" (a corrupt block's stored
// values); "counts" takes any key.
class walker {
  public:
    explicit walker(std::map<std::string, section> docs) : docs_(std::move(docs)) {}

    // NOLINTNEXTLINE(misc-no-recursion)
    void walk(const json &v, const std::string &name, const std::string &path,
              const std::string &context = "")
    {
        if (v.is_array()) {
            for (const json &e : v) {
                walk(e, name, path + "[]", context);
            }
            return;
        }
        if (!v.is_object()) {
            return;
        }
        if (name == "fields" || name == "stored") {
            block_values(v, name == "stored", context, "", path);
            return;
        }
        if (!docs_.contains(name)) {
            missing.insert(path + " (no section `" + name + "`)");
            return;
        }
        for (const auto &[key, value] : v.items()) {
            const section &s = docs_[name];
            const auto it = s.contains(key) ? s.find(key) : s.find("*");
            if (it == s.end()) {
                missing.insert(path + "." + key);
            } else if (!it->second.empty() && it->second != "counts") {
                // A block's values sit under its key, or beside it ("block").
                const bool beside = v.contains("block") && v["block"].is_string();
                walk(value, it->second, path + "." + key,
                     beside ? v["block"].get<std::string>() : key);
            }
        }
    }

    std::set<std::string> missing;

  private:
    // A block's values: nested names ("pdccc.q_format") are fields of the block.
    // NOLINTNEXTLINE(misc-no-recursion)
    void block_values(const json &v, bool stored, const std::string &block,
                      const std::string &prefix, const std::string &path)
    {
        for (const auto &[key, value] : v.items()) {
            const std::string name = prefix + key;
            const dump_field *f = hostemu::find_field(block, name);
            const bool shown = f != nullptr && (stored ? hostemu::is_stored(*f)
                                                       : (f->shown & hostemu::SHOWN_JSON) != 0);
            if (f == nullptr && value.is_object()) {
                block_values(value, stored, block, name + ".", path);
            } else if (!shown) {
                missing.insert(path + "." + name + " (no field " + block + "." + name + ")");
            } else if (hostemu::is_mesh(*f)) {
                walk(value, "mesh", path + "." + name);
            } else if (stored && f->divisor != 1.0f) {
                walk(value, "ratio word", path + "." + name);
            } else if (f->decoded_type == hostemu::field_type::f32) {
                walk(value, "float", path + "." + name);
            }
        }
    }

    std::map<std::string, section> docs_;
};

TEST_F(Tool, JsonDocsListEveryMember)
{
    std::ofstream(dir_ / "b.json") << "{\"base\": \"" << ZORBEL_SAMPLE_SOURCE_DIR
                                   << "/valid.json\", \"raw\": [{\"offset\": 40, \"bytes\": "
                                      "\"0d7a\"}], \"dual_camera\": {\"fill\": 91}}";
    ASSERT_EQ(tool({"build", "b.json", "-o", "b.bin"}).status, 0);
    walker w(documented_sections(slurp(DOCS)));

    // Every block corrupt once, an input error, the summary.
    const std::vector<std::string> dumps = {
        sample("valid"),  sample("corrupt_wb"),        sample("short"),
        sample("erased"), LOT + "/m11_af_corrupt.bin", "missing.bin"};
    std::vector<std::string> inspect = {"inspect", "--json"};
    inspect.insert(inspect.end(), dumps.begin(), dumps.end());
    w.walk(json::parse(tool(inspect).out), "inspect", "inspect");

    // The lines of a checked lot, plain and full.
    for (const char *full : {"--quiet", "--jsonl-full"}) {
        std::vector<std::string> check = {"check",     "--limits", LIMITS, "--jsonl",
                                          "lot.jsonl", full,       LOT,    "missing.bin"};
        tool(check);
        std::ifstream lines(dir_ / "lot.jsonl");
        for (std::string line; std::getline(lines, line);) {
            const json j = json::parse(line);
            w.walk(j, j.contains("input_error") ? "input error" : "dump", "line");
        }
    }
    w.walk(json::parse(tool({"diff", "--json", sample("valid"), "b.bin"}).out), "diff", "diff");
    w.walk(json::parse(tool({"diff", "--json", sample("valid"), sample("short")}).out), "diff",
           "diff");

    // A capture of another dump's lines, as the brief format shows them: differences.
    std::ofstream(dir_ / "capture.txt") << tool({"inspect", "--log", sample("corrupt_wb")}).out;
    w.walk(json::parse(tool({"verify-log", "--json", sample("valid"), "capture.txt"}).out),
           "verify-log", "verify-log");
    // Cut short inside its run, after the library's lines of another run: the run's end.
    const std::string log = tool({"inspect", "--log", sample("erased"), sample("valid")}).out;
    std::ofstream(dir_ / "cut.txt")
        << log.substr(0, log.find("E/zorbel: <SENSOR><ERROR> print_matrix"));
    w.walk(json::parse(tool({"verify-log", "--json", sample("valid"), "cut.txt"}).out),
           "verify-log", "verify-log");
    // Cut inside a line, in a bug report's log section, after a short read in the same
    // process, of a dump with another white balance; and every run of it checked.
    const std::string runs =
        tool({"inspect", "--log", "--sequence", sample("short"), sample("valid")}).out;
    std::ofstream(dir_ / "report.txt") << "------ SYSTEM LOG (logcat -v tag -d *:v) ------\n"
                                       << runs.substr(0, runs.size() - 20);
    std::ofstream(dir_ / "wb.json") << "{\"base\": \"" << ZORBEL_SAMPLE_SOURCE_DIR
                                    << "/valid.json\", \"white_balance\": {\"r_gr\": 0.56}}";
    ASSERT_EQ(tool({"build", "wb.json", "-o", "wb.bin"}).status, 0);
    std::ofstream(dir_ / "wb.txt") << tool({"inspect", "--log", "wb.bin"}).out;
    for (const char *capture : {"report.txt", "wb.txt"}) {
        w.walk(json::parse(tool({"verify-log", "--json", sample("valid"), capture}).out),
               "verify-log", "verify-log");
    }
    w.walk(json::parse(tool({"verify-log", "--json", "--all-runs", sample("valid"), "--dump-for",
                             "1=" + sample("short"), "report.txt"})
                           .out),
           "verify-log --all-runs", "verify-log --all-runs");
    EXPECT_EQ(w.missing, std::set<std::string>{});
}

// The manual page of the JSON documents, made from this page: each section a
// subsection holding every member its table lists, and every field of the table.
TEST(JsonDocs, ManualPageListsEveryMember)
{
    const std::string page = slurp(std::string(ZORBEL_FILE_PAGE_DIR) + "/zorbel-otp-json.5");
    // A name as the page writes it: bold, not hyphenated, its dashes minus signs.
    const auto bold = [](const std::string &name) {
        std::string roff = "\\fB\\%";
        for (const char c : name) {
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        return roff + "\\fR";
    };
    const std::map<std::string, section> sections = documented_sections(slurp(DOCS));
    ASSERT_GT(sections.size(), 10U);
    for (const auto &[name, members] : sections) {
        const size_t at = page.find("\n.SS " + bold(name) + "\n");
        ASSERT_NE(at, std::string::npos) << "no subsection " << name;
        // Up to the next subsection: the field table's rows follow the last one's.
        const std::string part = page.substr(at, page.find("\n.SS ", at + 1) - at);
        for (const auto &[member, child] : members) {
            EXPECT_NE(part.find(bold(member)), std::string::npos) << name << ": " << member;
        }
    }
    for (const dump_field &f : hostemu::dump_fields()) {
        const std::string name = std::string(f.block) + "." + f.name;
        EXPECT_NE(page.find(".TP\n" + bold(name) + "\n"), std::string::npos) << name;
    }
}

} // namespace
