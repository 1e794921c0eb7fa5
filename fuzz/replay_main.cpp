// Runs the fuzz target on files without libFuzzer: each argument is an input file or a
// folder of them. Every log line is formatted here (the fuzzer discards them unread),
// so a format that does not match its arguments shows as well.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_format.h"
#include "log_stub.h"

namespace {

std::vector<std::filesystem::path> inputs_of(const char *arg)
{
    const std::filesystem::path p(arg);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(p)) {
        for (const auto &e : std::filesystem::directory_iterator(p)) {
            if (e.is_regular_file()) {
                files.push_back(e.path());
            }
        }
        std::sort(files.begin(), files.end());
    } else {
        files.push_back(p);
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    fuzz::start();
    log_stub_set_mode(LOG_STUB_FORMAT);
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::filesystem::path &file : inputs_of(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
            fuzz::run_input(data.data(), data.size());
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // No input at all means a missing corpus, not a clean one.
    return replayed == 0 ? 1 : 0;
}
