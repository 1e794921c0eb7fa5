// The manual pages of the files the tool reads against the tool's own tables: the
// limits page names every key of a limits file and every rule, the description page
// every key a description may hold, each under its block.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "dump/description_keys.h"
#include "lot/limits.h"
#include "reference_layout.h"
#include "tool_runner.h"

namespace {

using namespace tool_runner;

const std::string PAGES = ZORBEL_FILE_PAGE_DIR;

// A name as the pages write it: bold, never hyphenated.
std::string bold(const std::string &name)
{
    return "\\fB\\%" + name + "\\fR";
}

// The part of a page from its ".SS NAME" line to the next section or subsection.
std::string subsection(const std::string &page, const std::string &name)
{
    const size_t at = page.find("\n.SS " + name + "\n");
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = page.find("\n.S", at + 1);
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(FilePages, LimitsPageNamesEveryKeyAndRule)
{
    const std::string page = slurp(PAGES + "/zorbel-otp-limits.5");
    ASSERT_NE(page.find("\n.SH KEYS\n"), std::string::npos) << page;
    for (const lot::rule_key &k : lot::rule_keys()) {
        EXPECT_NE(page.find(".TP\n" + bold(std::string(k.section) + "." + k.key) + "\n"),
                  std::string::npos)
            << k.section << "." << k.key;
    }
    // The sample file's rules, and the one rule of every block's "required".
    const lot::limit_set sample =
        lot::parse_limits(nlohmann::json::parse(slurp(ZORBEL_SAMPLE_SOURCE_DIR "/limits.json")));
    ASSERT_FALSE(sample.rules.empty());
    for (const lot::armed_rule &r : sample.rules) {
        EXPECT_NE(page.find("Rule " + bold(r.name) + ": "), std::string::npos) << r.name;
    }
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        const std::string rule = std::string(b.key) + ".required";
        EXPECT_NE(page.find("Rule " + bold(rule) + ": the block is valid"), std::string::npos)
            << rule;
    }
}

TEST(FilePages, DescriptionPageNamesEveryKeyUnderItsBlock)
{
    const std::string page = slurp(PAGES + "/zorbel-otp-description.5");
    // Its own keys each a tagged paragraph; each block's key a subsection (below).
    for (const std::string &key : dump::top_keys()) {
        if (hostemu::find_block(key) == nullptr) {
            EXPECT_NE(page.find("\n.TP\n.B " + key + "\n"), std::string::npos) << key;
        }
    }
    for (const hostemu::block_layout &b : hostemu::blocks()) {
        SCOPED_TRACE(b.key);
        const std::string part = subsection(page, b.key);
        ASSERT_FALSE(part.empty()) << "no subsection " << b.key;
        for (const std::string &key : dump::block_keys(b)) {
            const std::vector<std::string> inside = dump::nested_keys(b, key);
            if (inside.empty()) {
                EXPECT_NE(part.find(".TP\n" + bold(key) + "\n"), std::string::npos) << key;
            }
            for (const std::string &nested : inside) {
                EXPECT_NE(part.find(".TP\n" + bold(key + "." + nested) + "\n"), std::string::npos)
                    << key << "." << nested;
            }
        }
    }
}

} // namespace
