#pragma once
// The median of a benchmark's single measurements: the ratios of the interleaved runs are
// taken from medians, so that a burst of load on a shared machine does not decide them.

#include <algorithm>
#include <vector>

namespace af::bench {

template <typename T>
double median(std::vector<T> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

}  // namespace af::bench
