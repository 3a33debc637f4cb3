#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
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

// Failed repetitions so far in this program; a benchmark main returns non-zero when any did,
// because the aggregates leave failed repetitions out.
inline int& failedRepetitions() {
    static int failed = 0;
    return failed;
}

// The repetitions of one benchmark, for the failures among them. Google Benchmark 1.7
// aggregates repetitions with the statistics list of the first one, which a failed repetition
// never gets: a failed first repetition followed by a good one crashes the program. So a
// failure ends the series; every later repetition is skipped with the same message.
class RepetitionSeries {
public:
    // False when an earlier repetition failed; this one is then skipped as well.
    bool go(benchmark::State& state) const {
        if (failure_.empty()) {
            return true;
        }
        state.SkipWithError(failure_.c_str());
        return false;
    }
    void fail(benchmark::State& state, const char* message) {
        failure_ = message;
        ++failedRepetitions();
        std::fprintf(stderr, "repetition failed: %s\n", message);
        state.SkipWithError(message);
    }

private:
    std::string failure_;
};
