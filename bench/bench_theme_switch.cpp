// The theme switch with the home shell shown: the cost of one animation frame (a colour
// step and a full repaint of the 1280 × 800 window, offscreen). The goal is every frame of
// the 200 ms animation under 16.7 ms, so the slowest frame and the 99th percentile are
// reported beside the mean.
#include "bench_percentile.h"
#include "signed_in_shell.h"
#include "ui/theme/fonts.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace orbelin;

namespace {

void themeSwitchFrame(benchmark::State& state) {
    gallery::SignedInShell shell(QSize(1280, 800), false, false);
    QImage target(shell.window.size(), QImage::Format_ARGB32_Premultiplied);
    bool dark = false;
    std::vector<double> frameMs;
    QElapsedTimer frame;
    for (auto _ : state) {
        frame.start();
        // One step of the animation: new colours, then the whole window painted.
        if (!shell.theme.isAnimating()) {
            dark = !dark;
            shell.theme.setDark(dark);
        }
        shell.clock.advance(ui::ThemeController::kFrame);
        QPainter painter(&target);
        shell.window.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
        frameMs.push_back(static_cast<double>(frame.nsecsElapsed()) / 1e6);
    }
    state.counters["max_ms"] = *std::max_element(frameMs.begin(), frameMs.end());
    state.counters["p99_ms"] = percentile(frameMs, 0.99);
}
BENCHMARK(themeSwitchFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
