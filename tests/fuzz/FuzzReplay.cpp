// The main of a fuzz target's replay program: runs every input given through the target's entry
// point, built with the tree's ordinary compiler and sanitizers. An argument is a file or a folder
// whose files are run in name order (a target's corpus folder: its seeds and the inputs that once
// crashed it). Each input is copied to a buffer of exactly its size, so that a read past it shows.
// Fails when an input cannot be read or no input was given, so that a lost corpus shows too; every
// input is read before the first runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

// The files an argument names, folders expanded (not recursively), in name order.
std::vector<std::filesystem::path> ReplayInputs(const std::filesystem::path& argument)
{
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(argument)) {
        files.push_back(argument);
        return files;
    }
    for (const auto& entry : std::filesystem::directory_iterator(argument))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct Input {
    std::filesystem::path path;
    std::vector<char> bytes;
};

bool ReadInput(const std::filesystem::path& path, std::vector<Input>& inputs)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        std::fprintf(stderr, "Cannot read %s\n", path.c_str());
        return false;
    }
    inputs.push_back({path, {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()}});
    return true;
}

void Replay(const Input& input)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.bytes.size()]);
    std::copy(input.bytes.begin(), input.bytes.end(), exact.get());
    std::printf("Running %s (%zu bytes)\n", input.path.c_str(), input.bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(exact.get(), input.bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Every input is read before the first runs: an entry point may end the process at its exit
    // (and may change the current folder), so the outcome is known before it runs.
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i)
        for (const std::filesystem::path& path : ReplayInputs(argv[i]))
            if (!ReadInput(path, inputs))
                return 1;
    if (inputs.empty())
        return 1;
    std::printf("%zu inputs to replay\n", inputs.size());
    for (const Input& input : inputs)
        Replay(input);
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
