// Pair-by-pair figures of the benchmarks: the median of the timings or ratios collected one pair at
// a time, which holds while a shared machine's speed drifts.
#pragma once

#include <algorithm>
#include <vector>

// The median of the values (0 for none).
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
