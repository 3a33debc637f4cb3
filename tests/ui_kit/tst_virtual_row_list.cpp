// The message list's scroll area driven by real wheel and key events, offscreen, over a
// model of plain row widgets whose heights the tests control.
#include "core/base/clock.h"
#include "ui/widgets/virtual_row_list/row_height_index.h"
#include "ui/widgets/virtual_row_list/virtual_row_list.h"
#include "ui/widgets/virtual_row_list/virtual_row_model.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <random>

using namespace orbelin;
using namespace orbelin::ui;
using namespace std::chrono_literals;

namespace {

// A row: its height is base plus perWidth / 100 of a pixel for every pixel the row is
// narrower than 10,000 (so text-like rows grow when the list narrows).
struct Row {
    // Identifies the row when inserts and removals shift its index. Tests look rows up by it after
    // a change.
    QString key;
    int kind = 0;
    int base = 40;
    int perWidth = 0;
};

// Stands in for a message whose height follows from its width. The list learns the height through
// heightForWidth, and bind fills in the numbers it is computed from.
class RowWidget final : public QWidget {
public:
    explicit RowWidget(int kind) : kind(kind) {}
    // Fixed for the life of the widget, so bind can notice when one is reused for a row of another
    // kind.
    const int kind;
    int base = 0;
    int perWidth = 0;
    // The index given at the last bind, or −1 before the first. It is not adjusted when rows
    // shift.
    int boundIndex = -1;

    // Grows the widget behind the model's back: updateGeometry is the only sign the list gets.
    void setBase(int value) {
        base = value;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Integer division: with perWidth 60 a width of 400 adds 15 px and 700 adds 8. The max
        // avoids dividing by zero before the widget has a width.
        return base + perWidth * 100 / std::max(1, width);
    }
    QSize sizeHint() const override { return {100, heightForWidth(std::max(1, width()))}; }
};

// Derives kind and height from the serial alone, so a row can be made again with the same values.
Row makeRow(int serial, int perWidth = 0) {
    // Prepended pages use negative serials, and % keeps the sign in C++. Adding 3 and taking the
    // remainder again maps −1 to kind 2.
    const int kind = ((serial % 3) + 3) % 3;
    // Serial 1 gives 37 % 7 = 2 and so 24 + 32 = 56. Serial −1 gives −2, wrapped to 5, and so 104.
    const int base = 24 + (((serial * 37) % 7 + 7) % 7) * 16;  // 24 … 120
    return {QString::number(serial), kind, base, perWidth};
}

// Serials run upwards from first. makeRows(-50, 50) ends at −1, which joins on directly before a
// list that starts at 0.
std::vector<Row> makeRows(int first, int count, int perWidth = 0) {
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back(makeRow(first + i, perWidth));
    }
    return rows;
}

// The data behind the list, with counters the tests read. Each mutator changes the vector first
// and notifies afterwards, so a list that reads back during the notification already sees the new
// indexes.
class Rows final : public VirtualRowModel {
public:
    std::vector<Row> rows;
    int created = 0;
    int binds = 0;
    // Counted instead of asserted, because bind is called from inside the list and the test checks
    // the total at the end.
    int kindMismatches = 0;
    int hint = 0;

    int count() const override { return static_cast<int>(rows.size()); }
    QString key(int index) const override { return rows[static_cast<std::size_t>(index)].key; }
    int kind(int index) const override { return rows[static_cast<std::size_t>(index)].kind; }
    // The widget starts without a parent. The tests later expect to find it among the viewport's
    // direct children.
    QWidget* create(int kind) override {
        ++created;
        return new RowWidget(kind);
    }
    void bind(QWidget* widget, int index) override {
        ++binds;
        // The cast holds because create makes nothing but RowWidget.
        auto* row = static_cast<RowWidget*>(widget);
        const Row& data = rows[static_cast<std::size_t>(index)];
        kindMismatches += row->kind != data.kind ? 1 : 0;
        // Every field that affects the height is overwritten, since a recycled widget still
        // carries the values of its previous row.
        row->base = data.base;
        row->perWidth = data.perWidth;
        row->boundIndex = index;
        row->updateGeometry();
    }
    // The same guess for every kind and width. A hint of 10 is wrong for each generated row, as
    // the shortest is 24.
    int estimatedHeight(int, int) const override { return hint; }

    // Existing rows move up by the size of the page while their keys stay the same.
    void prepend(std::vector<Row> page) {
        const int n = static_cast<int>(page.size());
        rows.insert(rows.begin(), page.begin(), page.end());
        notifyPrepended(n);
    }
    void append(std::vector<Row> more) {
        const int n = static_cast<int>(more.size());
        rows.insert(rows.end(), more.begin(), more.end());
        notifyAppended(n);
    }
    // The range must lie within the rows, as nothing here clamps it.
    void remove(int first, int n) {
        rows.erase(rows.begin() + first, rows.begin() + first + n);
        notifyRemoved(first, n);
    }
    // Unlike RowWidget::setBase this goes through the model, so it also works for rows that have
    // no widget.
    void setBase(int index, int base) {
        rows[static_cast<std::size_t>(index)].base = base;
        notifyUpdated(index, 1);
    }
    void replace(std::vector<Row> all) {
        rows = std::move(all);
        notifyReset();
    }
};

// Declaration order matters: the list takes the clock in its constructor, and members are
// destroyed in reverse, so the list goes first while its model and clock still exist.
struct Fixture {
    core::VirtualClock clock;
    Rows model;
    VirtualRowList list{clock};

    explicit Fixture(std::vector<Row> rows, QSize size = {400, 600}, int hint = 0) {
        // The rows and the hint are set directly, without a notification, because the list is not
        // attached to the model yet.
        model.rows = std::move(rows);
        model.hint = hint;
        list.resize(size);
        list.setModel(&model);
        list.show();
        settle();
    }
    // Delivers posted events such as layout requests. Changes that reach the list through the
    // event queue take effect only here.
    void settle() { QCoreApplication::processEvents(); }
    int viewportHeight() const { return list.viewport()->height(); }

    // The first built row whose top is inside the viewport, where its widget really is.
    std::pair<QString, int> readingPosition() const {
        for (const int row : list.builtRows()) {
            const QWidget* widget = list.builtWidget(row);
            // A row cut off by the top edge is skipped, so the returned y is zero or more.
            if (widget->y() >= 0 && widget->y() < viewportHeight()) {
                return {model.key(row), widget->y()};
            }
        }
        return {};
    }
    // INT_MIN stands for a row without a widget. It can't match a real position, so a lost row
    // fails the comparison.
    int yOfKey(const QString& key) const {
        const int row = list.builtIndexOf(key);
        return row < 0 ? INT_MIN : list.builtWidget(row)->y();
    }
    void wheel(int notches) {
        const QPointF at(20, 20);
        // Qt reports one usual wheel notch as an angle of 120. The pixel delta is left empty, so
        // the angle is all the list has to go by. Positive notches go up, towards older rows.
        QWheelEvent event(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &event);
    }
    void finishAnimation() {
        // Virtual time, so nothing waits. The clock goes first, because its frames may leave
        // events for settle to deliver.
        clock.advance(400ms);
        settle();
    }
    // The newest row's bottom edge on screen.
    int bottomEdge() const {
        const QWidget* last = list.builtWidget(model.count() - 1);
        // QRect::bottom() is the last pixel inside: a 40 px row at 560 has bottom 599 and its edge
        // at 600.
        return last ? last->geometry().bottom() + 1 : INT_MIN;
    }
    int contentHeight() const {
        int total = 0;
        for (const Row& row : model.rows) {
            // Repeats the formula of heightForWidth row by row. Dividing once for the whole sum
            // would round differently.
            total += row.base + row.perWidth * 100 / std::max(1, list.viewport()->width());
        }
        return total;
    }
};

// Every row meeting the viewport or the margin is built, and no other.
void verifyBuiltRange(const VirtualRowList& list, int rows) {
    // Coordinates are those of the viewport, so the upper margin is negative.
    const int top = -list.cacheExtent();
    const int bottom = list.viewport()->height() + list.cacheExtent();
    for (int row = 0; row < rows; ++row) {
        const QRect rect = list.rowRect(row);
        // The two tests differ because QRect::bottom() is inclusive while the lower limit is
        // exclusive.
        const bool needed = rect.bottom() >= top && rect.top() < bottom;
        if (needed != list.isBuilt(row)) {
            // QFAIL returns from this helper only. The test is marked as failed, but the calling
            // slot carries on.
            QFAIL(qPrintable(QStringLiteral("row %1 at %2..%3: built %4")
                                 .arg(row)
                                 .arg(rect.top())
                                 .arg(rect.bottom())
                                 .arg(list.isBuilt(row))));
        }
        // Keeps the check affordable with 100,000 rows when the view is near the oldest ones.
        if (rect.top() > bottom + 1000) {
            // Far below: the rows after can only be further.
            return;
        }
    }
}

}  // namespace

// Slots that drive the list build a Fixture of their own. Positions count from the newest row, so
// 0 is the bottom, and most steps follow one pattern: act, advance the clock, settle, then look at
// real widget geometry.
class TstVirtualRowList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The prefix sums against a plain sum after each kind of change.
    void heightIndexMatchesPlainSums_data() {
        QTest::addColumn<int>("seed");
        QTest::newRow("small rows") << 1;
        QTest::newRow("with empty rows") << 2;
        QTest::newRow("many changes") << 3;
    }
    void heightIndexMatchesPlainSums() {
        QFETCH(int, seed);
        // The standard fixes the sequence of mt19937 for a given seed, so a failing step can be
        // repeated.
        std::mt19937 random(static_cast<unsigned>(seed));
        auto height = [&] {
            // Seed 2 draws 0, 20 or 40 and so produces empty rows. The other seeds draw 1 to 90.
            return seed == 2 ? static_cast<int>(random() % 3) * 20
                             : 1 + static_cast<int>(random() % 90);
        };
        std::vector<int> plain(37);
        std::generate(plain.begin(), plain.end(), height);
        RowHeightIndex index;
        index.reset(plain);
        for (int step = 0; step < 300; ++step) {
            // 3 matches no branch, so such a step only repeats the checks on an unchanged index.
            const int op = static_cast<int>(random() % 4);
            const int at = plain.empty() ? 0 : static_cast<int>(random() % plain.size());
            if (op == 0 && !plain.empty()) {
                plain[static_cast<std::size_t>(at)] = height();
                index.setHeight(at, plain[static_cast<std::size_t>(at)], true);
            } else if (op == 1) {
                std::vector<int> page(1 + random() % 5);
                std::generate(page.begin(), page.end(), height);
                // Every third step inserts at the front, the place where an older page arrives.
                const int where = step % 3 == 0 ? 0 : at;
                plain.insert(plain.begin() + where, page.begin(), page.end());
                index.insert(where, page);
            } else if (op == 2 && plain.size() > 3) {
                // At the last row only one row is left to remove.
                const int n = std::min<int>(2, static_cast<int>(plain.size()) - at);
                plain.erase(plain.begin() + at, plain.begin() + at + n);
                index.remove(at, n);
            }
            QCOMPARE(index.count(), static_cast<int>(plain.size()));
            std::int64_t sum = 0;
            for (int row = 0; row < index.count(); ++row) {
                QCOMPARE(index.offsetOf(row), sum);
                // An empty row covers no pixel, so no offset can lead to it. With heights 20, 0,
                // 40 the offset 20 belongs to row 2.
                if (plain[static_cast<std::size_t>(row)] > 0) {
                    QCOMPARE(index.rowAt(sum), row);
                    QCOMPARE(index.rowAt(sum + plain[static_cast<std::size_t>(row)] - 1), row);
                }
                sum += plain[static_cast<std::size_t>(row)];
            }
            QCOMPARE(index.total(), sum);
            // An offset before the start is clamped to the first row, and −1 is kept for an empty
            // index.
            QCOMPARE(index.rowAt(-5), plain.empty() ? -1 : 0);
        }
    }

    void onlyTheViewportAndItsMarginAreBuilt() {
        // The shortest row is 24 px, so 1,100 px hold 45 whole rows. Two more allow for rows cut
        // off at either end.
        constexpr int kMostInView = (600 + 2 * VirtualRowList::kDefaultCacheExtent) / 24 + 2;
        Fixture f(makeRows(0, 100'000));
        QCOMPARE(f.list.pixels(), 0.0);
        // Position 0 is the bottom, so the last of the rows must have a widget from the start.
        QVERIFY(f.list.isBuilt(99'999));
        verifyBuiltRange(f.list, f.model.count());
        for (const double at :
             {f.list.maxScrollExtent() / 2, f.list.maxScrollExtent(), 12'345.0, 0.0}) {
            f.list.jumpTo(at);
            f.settle();
            verifyBuiltRange(f.list, f.model.count());
            QVERIFY(f.list.builtCount() <= kMostInView);
        }
        // Never more widgets in all than rows of 24 px and more can meet 1,100 px at once.
        QVERIFY2(f.model.created <= kMostInView, qPrintable(QString::number(f.model.created)));
        const auto children = f.list.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(children.size(), f.model.created);
        // Every widget ever made is either showing a row or waiting in the pool, so none was
        // dropped along the way.
        QCOMPARE(f.list.builtCount() + f.list.pooledCount(), f.model.created);
        QCOMPARE(f.model.kindMismatches, 0);
    }

    // Scrolling back and forth over the same stretch binds pooled widgets, never new ones,
    // and a widget only ever shows rows of its own kind.
    void scrollingBackAndForthRecyclesByKind() {
        Fixture f(makeRows(0, 5'000));
        for (int i = 0; i < 30; ++i) {
            f.wheel(1);
            f.finishAnimation();
        }
        for (int i = 0; i < 30; ++i) {
            f.wheel(-1);
            f.finishAnimation();
        }
        // Counted after a first trip up and down, which gives the list the chance to fill its
        // pool.
        const int created = f.model.created;
        const int binds = f.model.binds;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 15; ++i) {
                QTest::keyClick(&f.list, Qt::Key_PageUp);
                f.finishAnimation();
            }
            for (int i = 0; i < 15; ++i) {
                QTest::keyClick(&f.list, Qt::Key_PageDown);
                f.finishAnimation();
            }
        }
        QCOMPARE(f.list.pixels(), 0.0);
        // Proves that rows really passed through the view. Without it, an unchanged number of
        // created widgets could just mean that nothing scrolled.
        QVERIFY(f.model.binds > binds + 100);
        QCOMPARE(f.model.created, created);
        QCOMPARE(f.model.kindMismatches, 0);
        for (const int row : f.list.builtRows()) {
            QCOMPARE(static_cast<RowWidget*>(f.list.builtWidget(row))->boundIndex, row);
        }
    }

    // Rows measured at one width keep that height: after a round trip through another
    // width every row, built or not, is exactly where it was.
    void heightsAreCachedByWidth() {
        Fixture f(makeRows(0, 300, 60));
        // Paging through the whole list gives every row a turn near the viewport and so a measured
        // height. One jump to the top would leave the rows between unmeasured.
        while (f.list.pixels() < f.list.maxScrollExtent()) {
            QTest::keyClick(&f.list, Qt::Key_PageUp);
            f.finishAnimation();
        }
        f.list.jumpTo(0);
        const int width = f.list.viewport()->width();
        const double extent = f.list.maxScrollExtent();
        // With every row measured the extent must equal the real content minus one viewport, with
        // no estimate left in it.
        QCOMPARE(extent, static_cast<double>(f.contentHeight() - f.viewportHeight()));
        QVERIFY(f.list.heightCache().find(QStringLiteral("0"), width).has_value());
        const int binds = f.model.binds;

        f.list.resize(700, 600);
        f.settle();
        // Without a change of width the rest of the test would prove nothing.
        QVERIFY(f.list.viewport()->width() != width);
        QCOMPARE(f.bottomEdge(), f.viewportHeight());
        // The built rows were measured at the new width; the row at the top was not.
        const int built = f.list.builtRows().front();
        QCOMPARE(f.list.rowRect(built).height(),
                 f.model.rows[built].base + 6000 / f.list.viewport()->width());
        // Row 0 is far above the view, so it has no height for the new width yet.
        QVERIFY(!f.list.heightCache().find(QStringLiteral("0"), f.list.viewport()->width()));

        f.list.resize(400, 600);
        f.settle();
        QCOMPARE(f.list.viewport()->width(), width);
        QCOMPARE(f.list.maxScrollExtent(), extent);
        // At position 0 the content ends at the viewport's bottom, so the oldest row starts one
        // full extent above the viewport's top.
        QCOMPARE(f.list.rowRect(0).top(), -static_cast<int>(extent));
        // Only the built rows were bound again.
        QVERIFY(f.model.binds - binds <= 2 * f.list.builtCount());
    }

    void newRowsAtTheBottomKeepTheViewThere() {
        Fixture f(makeRows(0, 200));
        f.model.append(makeRows(200, 3));
        f.settle();
        QCOMPARE(f.list.pixels(), 0.0);
        QCOMPARE(f.bottomEdge(), f.viewportHeight());
        // A row above the viewport growing at the bottom leaves the bottom in place too.
        f.model.setBase(150, 300);
        f.settle();
        QCOMPARE(f.list.pixels(), 0.0);
        QCOMPARE(f.bottomEdge(), f.viewportHeight());
    }

    // Away from the bottom every change leaves the row being read where it is, to the pixel.
    void changesKeepTheReadingPosition_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("nearTop");
        QTest::newRow("prepend a page") << QStringLiteral("prepend") << false;
        QTest::newRow("prepend a page at the top") << QStringLiteral("prepend") << true;
        QTest::newRow("append below") << QStringLiteral("append") << false;
        QTest::newRow("built row above grows") << QStringLiteral("grow above") << false;
        QTest::newRow("built row above shrinks") << QStringLiteral("shrink above") << false;
        QTest::newRow("far row above grows") << QStringLiteral("grow far above") << false;
        QTest::newRow("row reaching over the top grows")
            << QStringLiteral("grow across top") << false;
        QTest::newRow("row below grows") << QStringLiteral("grow below") << false;
        QTest::newRow("widget above grows by itself")
            << QStringLiteral("widget grows above") << false;
        QTest::newRow("rows above removed") << QStringLiteral("remove above") << false;
        QTest::newRow("rows below removed") << QStringLiteral("remove below") << false;
    }
    void changesKeepTheReadingPosition() {
        QFETCH(QString, change);
        QFETCH(bool, nearTop);
        Fixture f(makeRows(0, 2'000), {400, 600}, 10);  // estimates far off the real heights
        if (nearTop) {
            QTest::keyClick(&f.list, Qt::Key_Home);
            f.finishAnimation();
            // Steps back from the very end, so the page arrives while the view is close to the
            // oldest row but not clamped there.
            QTest::keyClick(&f.list, Qt::Key_Down);
        } else {
            f.list.jumpTo(8'000);
            // Moves on by wheel, so the starting position comes from ordinary scrolling and not
            // only from a jump.
            f.wheel(1);
        }
        f.finishAnimation();
        const auto [key, y] = f.readingPosition();
        QVERIFY(!key.isEmpty());
        const int row = f.list.builtIndexOf(key);
        const int firstBuilt = f.list.builtRows().front();
        const int lastBuilt = f.list.builtRows().back();
        // Makes sure the cases below hit the rows they are meant for: the first built row and its
        // neighbour lie above the row being read, and the last built ones lie well below it.
        QVERIFY((nearTop || firstBuilt < row - 1) && lastBuilt > row + 5);
        if (change == QLatin1String("prepend")) {
            f.model.prepend(makeRows(-50, 50));
        } else if (change == QLatin1String("append")) {
            f.model.append(makeRows(2'000, 5));
        } else if (change == QLatin1String("grow above")) {
            f.model.setBase(firstBuilt, 400);
        } else if (change == QLatin1String("shrink above")) {
            f.model.setBase(firstBuilt, 1);
        } else if (change == QLatin1String("grow far above")) {
            // Twenty rows beyond the built ones, so the change concerns a row without a widget.
            f.model.setBase(firstBuilt - 20, 400);
        } else if (change == QLatin1String("grow across top")) {
            // The row just before the one being read starts above the viewport, so its growth
            // would push everything below it down.
            QVERIFY(f.list.builtWidget(row - 1)->y() < 0);
            f.model.setBase(row - 1, 500);
        } else if (change == QLatin1String("grow below")) {
            f.model.setBase(lastBuilt, 400);
        } else if (change == QLatin1String("widget grows above")) {
            static_cast<RowWidget*>(f.list.builtWidget(firstBuilt))->setBase(333);
        } else if (change == QLatin1String("remove above")) {
            // Takes ten rows without widgets and the first two built ones. Both are still above
            // the row being read, because firstBuilt is less than row − 1.
            f.model.remove(firstBuilt - 10, 12);
        } else if (change == QLatin1String("remove below")) {
            // Two built rows and the one after them, so the removal crosses the edge of the built
            // range.
            f.model.remove(lastBuilt - 1, 3);
        }
        f.settle();
        // Looked up by key, because a page in front or a removal above has changed the row's
        // index.
        QCOMPARE(f.yOfKey(key), y);
        verifyBuiltRange(f.list, f.model.count());
        // Scrolling on from there is smooth: one wheel notch moves the row by its pixels.
        const double before = f.list.pixels();
        f.wheel(1);
        f.finishAnimation();
        if (f.list.pixels() < f.list.maxScrollExtent()) {
            // Scrolling towards older rows raises the position and moves the rows down by the same
            // amount. At the far end the wheel is cut short, which is why that case is left out.
            QCOMPARE(f.yOfKey(key) - y, static_cast<int>(std::lround(f.list.pixels() - before)));
        }
    }

    // Rows enter with estimates 10 px off or more; measuring them on the way up never
    // moves what is on screen by more than the scroll itself.
    void estimatesAreCorrectedWithoutJumps() {
        Fixture f(makeRows(0, 2'000), {400, 600}, 10);
        for (int frame = 0; frame < 200; ++frame) {
            const auto [key, y] = f.readingPosition();
            const double before = f.list.pixels();
            // Two notches every 20 frames, that is every 320 ms, so the frames between cover both
            // moving and resting.
            if (frame % 20 == 0) {
                f.wheel(2);
            }
            f.clock.advance(16ms);
            f.settle();
            // Each position is rounded before subtracting, since widgets sit on whole pixels. From
            // 0.4 to 10.6 the rows move 11 px, while rounding the difference of 10.2 would give
            // 10.
            QCOMPARE(f.yOfKey(key) - y, static_cast<int>(std::lround(f.list.pixels())) -
                                            static_cast<int>(std::lround(before)));
        }
        // Guards against passing with a list that hardly moved.
        QVERIFY(f.list.pixels() > 1'000);
    }

    void aRowTallerThanTheViewport() {
        std::vector<Row> rows = makeRows(0, 60);
        rows[40].base = 1'500;
        Fixture f(std::move(rows));
        f.list.ensureVisible(40, 0ms, 0.5);
        f.settle();
        const QRect rect = f.list.builtWidget(40)->geometry();
        QCOMPARE(rect.height(), 1'500);
        // The same alignment rule as for short rows. With a viewport of 600 px the top lands at
        // 0.5 × (600 − 1,500) = −450, so the row reaches over both edges.
        QCOMPARE(rect.top(), static_cast<int>(std::lround(0.5 * (f.viewportHeight() - 1'500))));
        // Nothing else is on screen, yet rows around it are built for the margin; the
        // tall row growing below the top does not move its top.
        const int top = rect.top();
        // Row 39 sits directly above the tall one, so its growth has to go upwards, out of view.
        f.model.setBase(39, 200);
        f.settle();
        QCOMPARE(f.list.builtWidget(40)->y(), top);
        // Scrolled through with the keyboard, the tall row stays built the whole way.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(&f.list, Qt::Key_Down);
            f.finishAnimation();
            // Once the bottom edge has left through the top, the row may be recycled, so the check
            // ends.
            if (f.list.builtWidget(40) && f.list.builtWidget(40)->geometry().bottom() < 0) {
                break;
            }
            QVERIFY(f.list.isBuilt(40));
        }
    }

    void ensureVisibleAndJump_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("durationMs");
        // 0 puts the row's top at the viewport's top, 1 its bottom at the bottom, and 0.5 centres
        // it.
        QTest::addColumn<double>("alignment");
        QTest::newRow("far up, animated, centred") << 50'000 << 200 << 0.5;
        QTest::newRow("far up, at once, top") << 20'000 << 0 << 0.0;
        QTest::newRow("near, animated, bottom") << 99'990 << 200 << 1.0;
        QTest::newRow("first row, centred: clamped at the top") << 0 << 200 << 0.5;
        QTest::newRow("newest row, centred: clamped at the bottom") << 99'999 << 0 << 0.5;
    }
    void ensureVisibleAndJump() {
        QFETCH(int, index);
        QFETCH(int, durationMs);
        QFETCH(double, alignment);
        Fixture f(makeRows(0, 100'000), {400, 600}, 10);
        f.list.ensureVisible(index, std::chrono::milliseconds(durationMs), alignment);
        if (durationMs > 0) {
            // An animated move must not build a distant target at once. The rows close to the
            // newest are exempt, as they may already be within the margin.
            QVERIFY(index > 99'000 || !f.list.isBuilt(index));
            // The extra 20 ms is more than one 16 ms frame, so the last frame falls inside the
            // advance.
            f.clock.advance(std::chrono::milliseconds(durationMs) + 20ms);
        }
        f.settle();
        QVERIFY(f.list.isBuilt(index));
        const QRect rect = f.list.builtWidget(index)->geometry();
        const int vh = f.viewportHeight();
        // At either end the alignment can't be met. There the outermost row has to touch its edge
        // of the viewport instead.
        if (f.list.pixels() == f.list.maxScrollExtent()) {
            QCOMPARE(f.list.builtWidget(0)->y(), 0);
        } else if (f.list.pixels() == 0) {
            QCOMPARE(f.bottomEdge(), vh);
        } else {
            // A 40 px row aligned to the bottom of 600 px is expected at 560.
            const int expected = static_cast<int>(std::lround(alignment * (vh - rect.height())));
            QVERIFY2(std::abs(rect.top() - expected) <= 1,
                     qPrintable(QStringLiteral("%1 vs %2").arg(rect.top()).arg(expected)));
        }
        // A jump goes there at once, clamped to the two ends.
        f.list.jumpTo(f.list.pixels() + vh);
        // A whole viewport from the bottom, the newest row lies beyond the margin. It may be built
        // only if clamping kept the view nearer than that.
        QVERIFY(f.list.isBuilt(f.model.count() - 1) == (f.list.pixels() < vh));
        f.list.jumpTo(1e12);
        QCOMPARE(f.list.pixels(), f.list.maxScrollExtent());
        QCOMPARE(f.list.builtWidget(0)->y(), 0);
        f.list.jumpTo(-50);
        QCOMPARE(f.list.pixels(), 0.0);
        QCOMPARE(f.bottomEdge(), vh);
    }

    // The reversed terms: 0 at the newest row, maxScrollExtent at the oldest; the wheel
    // and the keys move them, the scroll bar shows them upside down.
    void positionInReversedTerms() {
        Fixture f(makeRows(0, 500));
        QSignalSpy scrolled(&f.list, &VirtualRowList::scrolled);
        QVERIFY(f.list.hasPosition());
        QCOMPARE(f.list.viewportDimension(), static_cast<double>(f.viewportHeight()));
        f.wheel(1);
        f.clock.advance(16ms);
        // With three lines per notch this comes to 90 px.
        const double notch = QApplication::wheelScrollLines() * 30.0;
        // After a single frame the view is under way but has not arrived, so the wheel is animated
        // and does not jump.
        QVERIFY(f.list.pixels() > 0 && f.list.pixels() < notch);
        f.finishAnimation();
        QCOMPARE(f.list.pixels(), notch);
        QVERIFY(scrolled.size() >= 2);
        QScrollBar* bar = f.list.verticalScrollBar();
        QCOMPARE(bar->maximum(), static_cast<int>(f.list.maxScrollExtent()));
        // The bar counts from the oldest row, the list from the newest, so the value is the
        // maximum minus the position.
        QCOMPARE(bar->value(), bar->maximum() - static_cast<int>(notch));
        // Two notches down after one up would end below zero, so this also checks the clamp at the
        // bottom.
        f.wheel(-2);
        f.finishAnimation();
        QCOMPARE(f.list.pixels(), 0.0);
        QTest::keyClick(&f.list, Qt::Key_Up);
        f.finishAnimation();
        QCOMPARE(f.list.pixels(), static_cast<double>(VirtualRowList::kLineStep));
        QTest::keyClick(&f.list, Qt::Key_Home);
        f.finishAnimation();
        QCOMPARE(f.list.pixels(), f.list.maxScrollExtent());
        QCOMPARE(f.list.builtWidget(0)->y(), 0);
        // Dragging the bar to its end is the bottom.
        bar->setValue(bar->maximum());
        QCOMPARE(f.list.pixels(), 0.0);
        QTest::keyClick(&f.list, Qt::Key_PageUp);
        f.finishAnimation();
        // A page is nine tenths of the viewport, 540 px out of 600, which leaves some rows in
        // sight for orientation.
        QCOMPARE(f.list.pixels(), f.viewportHeight() * 0.9);
        QTest::keyClick(&f.list, Qt::Key_End);
        f.finishAnimation();
        QCOMPARE(f.list.pixels(), 0.0);

        // Next paint: one frameEnded for any number of requests in a turn.
        QSignalSpy frames(&f.list, &VirtualRowList::frameEnded);
        f.list.requestFrame();
        f.list.requestFrame();
        // Waits in real time, because the paint comes from the event loop and not from the virtual
        // clock. The 30 s is only an upper limit.
        QVERIFY(frames.wait(30000));
        // Gives a second signal the chance to arrive before the count is taken.
        f.settle();
        QCOMPARE(frames.size(), 1);
    }

    // Fewer rows than fill the viewport sit at its bottom and do not scroll.
    void shortContentSitsAtTheBottom() {
        Fixture f(makeRows(0, 3));
        // The three rows are 24, 56 and 88 px high, 168 in all, so there is nothing to scroll.
        QCOMPARE(f.list.maxScrollExtent(), 0.0);
        QCOMPARE(f.bottomEdge(), f.viewportHeight());
        f.wheel(3);
        f.finishAnimation();
        QCOMPARE(f.list.pixels(), 0.0);
        // Adds 72 and 104 px. The total of 344 still fits, so all five rows must be built.
        f.model.prepend(makeRows(-2, 2));
        f.settle();
        QCOMPARE(f.bottomEdge(), f.viewportHeight());
        QCOMPARE(f.list.builtCount(), 5);
        f.model.replace({});
        f.settle();
        QCOMPARE(f.list.builtCount(), 0);
        // Clearing the model returns the widgets to the pool. They remain children of the
        // viewport, ready for the next rows.
        QCOMPARE(f.list.pooledCount(), 5);
        QVERIFY(!f.list.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
    }
};

// The list and its rows are widgets, so a full QApplication has to exist before any fixture is
// built.
QTEST_MAIN(TstVirtualRowList)
#include "tst_virtual_row_list.moc"
