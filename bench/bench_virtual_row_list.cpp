// The message list's scroll area, offscreen, by wall clock: one scroll step up to a
// synchronous repaint, over 100,000 rows of mixed heights (wrapped
// texts of every length, day lines, media tiles, event lines), bottom to top and back;
// and an older page of 50 rows prepended above the rows being read. Counters: the
// slowest and the 95th-percentile step, the most row widgets built at once and created
// in all, and the growth of the resident set and of the heap over the run.
#include "core/base/clock.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/virtual_row_list/virtual_row_list.h"
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace orbelin;
using namespace orbelin::ui;

namespace {

enum Kind { textRow, dayRow, tileRow, eventRow };

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return 0;
}

double heapMb() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// Rows whose widgets are the kit's own text label (wrapped) and fixed boxes.
class MixedRows final : public VirtualRowModel {
public:
    explicit MixedRows(int rows) : first_(0), rows_(rows) {}

    int created = 0;

    int count() const override { return rows_; }
    QString key(int index) const override { return QString::number(first_ + index); }
    int kind(int index) const override {
        const int serial = first_ + index;
        if (serial % 40 == 0) {
            return dayRow;
        }
        if (serial % 11 == 0) {
            return tileRow;
        }
        return serial % 29 == 0 ? eventRow : textRow;
    }
    QWidget* create(int kind) override {
        ++created;
        if (kind == textRow) {
            auto* label = new TextLabel({}, appFont(14), &AppColors::text);
            label->setWrap(true);
            return label;
        }
        auto* box = new QWidget();
        box->setFixedHeight(kind == dayRow ? 40 : kind == tileRow ? 244 : 28);
        return box;
    }
    void bind(QWidget* widget, int index) override {
        if (kind(index) != textRow) {
            return;
        }
        // Texts from one word to a long paragraph.
        static const QString word = QStringLiteral("message ");
        const int serial = first_ + index;
        static_cast<TextLabel*>(widget)->setText(word.repeated(1 + (serial * 7919) % 97));
    }
    void prependPage(int rows) {
        first_ -= rows;
        rows_ += rows;
        notifyPrepended(rows);
    }

private:
    int first_;
    int rows_;
};

struct World {
    core::SystemClock clock;
    MixedRows model;
    VirtualRowList list{clock};

    explicit World(int rows) : model(rows) {
        list.resize(480, 800);
        list.setModel(&model);
        list.show();
        QApplication::processEvents();
        // The first paints fill the glyph caches: not a scroll step's cost.
        for (int i = 0; i < 3; ++i) {
            list.jumpTo(list.pixels() + 400);
            frame();
        }
        list.jumpTo(0);
        frame();
    }
    void frame() {
        list.viewport()->repaint();
        QApplication::processEvents();
    }
};

void setFrameCounters(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) {
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["over_16ms_pct"] =
        100.0 *
        static_cast<double>(
            std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16.7; })) /
        static_cast<double>(ms.size());
}

void scrollStep(benchmark::State& state) {
    const long rssBefore = residentKb();
    const double heapBefore = heapMb();
    World world(100'000);
    auto direction = static_cast<double>(state.range(0));
    int mostBuilt = 0;
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        world.list.jumpTo(world.list.pixels() + direction);
        world.frame();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        mostBuilt = std::max(mostBuilt, world.list.builtCount());
        if (world.list.pixels() >= world.list.maxScrollExtent() || world.list.pixels() <= 0) {
            direction = -direction;
        }
    }
    setFrameCounters(state, ms);
    state.counters["built_max"] = mostBuilt;
    state.counters["widgets_created"] = world.model.created;
    state.counters["rss_growth_mb"] = static_cast<double>(residentKb() - rssBefore) / 1024.0;
    state.counters["heap_growth_mb"] = heapMb() - heapBefore;
}
// 90 px: a wheel notch. 2,400 px: a fling, three viewports a frame, every row new; it
// crosses all 100,000 rows.
BENCHMARK(scrollStep)->Arg(90)->Unit(benchmark::kMillisecond)->Iterations(20'000);
BENCHMARK(scrollStep)->Arg(2'400)->Unit(benchmark::kMillisecond)->Iterations(8'000);

void prependPage(benchmark::State& state) {
    World world(1'000);
    world.list.jumpTo(2'000);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        world.model.prependPage(50);
        world.frame();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    setFrameCounters(state, ms);
    state.counters["rows_at_end"] = world.model.count();
    state.counters["built"] = world.list.builtCount();
    state.counters["widgets_created"] = world.model.created;
}
BENCHMARK(prependPage)->Unit(benchmark::kMillisecond)->Iterations(2'000);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
