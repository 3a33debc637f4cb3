#pragma once

// The steps of a screen benchmark, each timed from the input to its synchronous repaint.
// Wall time is what the user waits for; the UI thread's CPU time beside it tells a step
// that works long from one that was only kept off the core by a loaded machine.
#include "bench_percentile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

// The frame that ends a step: what the input posted for the paint (layout requests, and
// the regions widgets shown meanwhile asked to have painted), handled as the event loop
// does before it paints; a synchronous repaint of the whole window; the events the paint
// posted; and the widgets let go on the way.
inline void paintFrame(QWidget& window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    window.repaint();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class StepTimes {
public:
    void start() {
        wall_ = std::chrono::steady_clock::now();
        cpu_ = threadCpuMs();
    }
    void stop() {
        const auto wall = std::chrono::steady_clock::now() - wall_;
        wallMs_.push_back(std::chrono::duration<double, std::milli>(wall).count());
        cpuMs_.push_back(threadCpuMs() - cpu_);
    }
    // p99_ms, max_ms and first_ms of the wall times (the first step pays what is done only
    // once), and cpu_p99_ms, cpu_max_ms of the thread's CPU time.
    void report(benchmark::State& state) const {
        if (wallMs_.empty()) {
            return;
        }
        state.counters["p99_ms"] = percentile(wallMs_, 0.99);
        state.counters["max_ms"] = percentile(wallMs_, 1.0);
        state.counters["first_ms"] = wallMs_.front();
        state.counters["cpu_p99_ms"] = percentile(cpuMs_, 0.99);
        state.counters["cpu_max_ms"] = percentile(cpuMs_, 1.0);
    }

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    std::chrono::steady_clock::time_point wall_;
    double cpu_ = 0;
    std::vector<double> wallMs_;
    std::vector<double> cpuMs_;
};
