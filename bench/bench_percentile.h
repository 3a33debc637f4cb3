#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// The 95th percentile of a benchmark's repetitions.
inline double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(0.95 * (sorted.size() - 1))];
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
