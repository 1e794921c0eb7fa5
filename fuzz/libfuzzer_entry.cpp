// libFuzzer's entry points for the fuzz target: the set-up, one input, and the custom
// mutation (libFuzzer's own, then the shaper's). Only the libFuzzer program has them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_format.h"
#include "input_shaper.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace {

// Options every run takes before the caller's own, which win where they name the same
// one: inputs up to the whole image and a little past it from the first input on
// (libFuzzer otherwise stops at 4096 bytes without a longer seed, and lets its inputs
// grow only slowly).
const std::string MAX_LEN_OPTION = "-max_len=" + std::to_string(fuzz::MAX_INPUT_SIZE);
const std::string LEN_CONTROL_OPTION = "-len_control=0";

std::vector<char *> g_arguments;

void put_default_options(int *argc, char ***argv)
{
    g_arguments.assign(*argv, *argv + *argc);
    const auto after_program = g_arguments.begin() + (g_arguments.empty() ? 0 : 1);
    g_arguments.insert(after_program, {const_cast<char *>(MAX_LEN_OPTION.c_str()),
                                       const_cast<char *>(LEN_CONTROL_OPTION.c_str())});
    *argc = static_cast<int>(g_arguments.size());
    g_arguments.push_back(nullptr);
    *argv = g_arguments.data();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    put_default_options(argc, argv);
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::run_input(data, size);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned int seed)
{
    const size_t mutated = LLVMFuzzerMutate(data, size, max_size);
    return fuzz::shape_input(data, mutated, max_size, seed);
}
