#pragma once

#include "bench_percentile.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

// main() of a benchmark program that needs an event loop (sockets, timers, image plugins).
#define ORBELIN_QT_BENCHMARK_MAIN()          \
    int main(int argc, char** argv) {        \
        QCoreApplication app(argc, argv);    \
        benchmark::Initialize(&argc, argv);  \
        benchmark::RunSpecifiedBenchmarks(); \
        benchmark::Shutdown();               \
        return failedRepetitions() ? 1 : 0;  \
    }
