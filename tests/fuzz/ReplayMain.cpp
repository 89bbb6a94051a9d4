// Runs a harness over inputs without libFuzzer: each argument is a file or a folder of
// files, and each file is one input. Used by the test suite for the regression inputs.
#include "FuzzTarget.h"

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
#if !defined(__SANITIZE_ADDRESS__)
    // An input that makes a decoder grow without bound fails here quickly instead of
    // taking the machine's memory (the sanitizer builds reserve far more address space).
    const rlimit cap{rlim_t(1) << 30, rlim_t(1) << 30};
    setrlimit(RLIMIT_AS, &cap);
#endif
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const auto& e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.emplace_back(argv[i]);
        }
        for (const fs::path& p : files) {
            std::ifstream in(p, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", p.c_str());
                return 2;
            }
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
            std::fprintf(stderr, "%s (%zu bytes)\n", p.c_str(), bytes.size());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++inputs;
        }
    }
    if (inputs == 0) {
        std::fprintf(stderr, "no inputs\n");
        return 2;
    }
    std::fprintf(stderr, "%d inputs ran\n", inputs);
    return 0;
}
