#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The value below which `share` of the values lie (nearest rank); 0 for none.
inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The 95th percentile of a benchmark's repetitions.
inline double percentile95(const std::vector<double>& values) {
    return percentile(values, 0.95);
}

// Repetitions of one manually timed iteration each, in milliseconds, reported as their
// mean, median, spread and p95.
inline benchmark::internal::Benchmark* timedRepetitions(benchmark::internal::Benchmark* b,
                                                        int repetitions) {
    return b->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ComputeStatistics("p95", percentile95)
        ->ReportAggregatesOnly(true);
}
