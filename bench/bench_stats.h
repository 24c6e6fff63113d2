#pragma once

// Order statistics of a set of timings, for the benchmark printouts.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace zendrik::bench {

struct Summary {
    double median = 0;
    double p99 = 0;
    double mean = 0;
    double max = 0;
};

// Nearest-rank percentiles; the input is copied, not reordered.
inline Summary summarize(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    auto rank = [&](double p) {
        const auto k = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        return values[std::min(values.size() - 1, k == 0 ? 0 : k - 1)];
    };
    s.median = rank(0.5);
    s.p99 = rank(0.99);
    s.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    s.max = values.back();
    return s;
}

}  // namespace zendrik::bench
