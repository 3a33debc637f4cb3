// The theme switch with the home shell shown: the cost of one animation frame (a colour
// step and a full repaint of the 1280 × 800 window, offscreen). The goal is every frame of
// the 200 ms animation under 16.7 ms.
#include "signed_in_shell.h"
#include "ui/theme/fonts.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

using namespace orbelin;

namespace {

void themeSwitchFrame(benchmark::State& state) {
    gallery::SignedInShell shell(QSize(1280, 800), false, false);
    QImage target(shell.window.size(), QImage::Format_ARGB32_Premultiplied);
    bool dark = false;
    for (auto _ : state) {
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
    }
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
