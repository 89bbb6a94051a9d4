#pragma once
// The entry every harness defines: libFuzzer calls it once per input, and so does the
// replay driver (ReplayMain.cpp) that runs the regression inputs in builds without
// libFuzzer. A harness returns normally on a clean refusal; anything else it lets escape
// (another exception, a sanitizer report, a failed check) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace af::fuzz {

// A property of the decoders that must hold for every input; abort() makes it a finding.
inline void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace af::fuzz
