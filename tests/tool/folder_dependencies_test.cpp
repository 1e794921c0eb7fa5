// The tool's folders depend on each other one way: following the folders a folder's
// files include ("folder/file.h") never leads back to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path TOOLS = ZORBEL_TOOLS_SOURCE_DIR;
constexpr const char INCLUDE[] = "#include \"";

// Each folder of tools/ with the other folders its files include.
std::map<std::string, std::set<std::string>> folder_uses()
{
    std::map<std::string, std::set<std::string>> uses;
    for (const fs::directory_entry &folder : fs::directory_iterator(TOOLS)) {
        if (folder.is_directory()) {
            uses[folder.path().filename().string()];
        }
    }
    for (auto &[folder, used] : uses) {
        for (const fs::directory_entry &file : fs::directory_iterator(TOOLS / folder)) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                const size_t slash = line.find('/');
                if (!line.starts_with(INCLUDE) || slash == std::string::npos) {
                    continue;
                }
                const std::string other =
                    line.substr(sizeof INCLUDE - 1, slash - (sizeof INCLUDE - 1));
                if (other != folder && uses.contains(other)) {
                    used.insert(other);
                }
            }
        }
    }
    return uses;
}

// The folders left once every folder that uses none of those left is taken away, one
// after another: those on a cycle, and those that use one; empty when the uses point
// one way.
std::string folders_on_a_cycle(std::map<std::string, std::set<std::string>> uses)
{
    for (bool taken = true; taken;) {
        taken = false;
        for (auto it = uses.begin(); it != uses.end();) {
            const bool uses_one_left =
                std::any_of(it->second.begin(), it->second.end(),
                            [&](const std::string &u) { return uses.contains(u); });
            if (uses_one_left) {
                ++it;
                continue;
            }
            it = uses.erase(it);
            taken = true;
        }
    }
    std::string left;
    for (const auto &[folder, used] : uses) {
        left += (left.empty() ? "" : " ") + folder;
    }
    return left;
}

TEST(ToolFolders, IncludesPointOneWay)
{
    const std::map<std::string, std::set<std::string>> uses = folder_uses();
    ASSERT_TRUE(uses.contains("sweep"));
    EXPECT_TRUE(uses.at("sweep").contains("lot")); // the scan finds what is there
    EXPECT_EQ(folders_on_a_cycle(uses), "");
}

} // namespace
