// The start-up benchmark's yardstick: a Qt program that shows one empty window the way the
// app shows its own (1280 × 800, in the platform the benchmark chooses) and, at its first
// painted frame, prints the time since entry as the app does and quits.
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace {

class EmptyWindow final : public QWidget {
public:
    explicit EmptyWindow(const QElapsedTimer& sinceEntry) : sinceEntry_(sinceEntry) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0xF5, 0xF5, 0xF8));
        if (painted_) {
            return;
        }
        painted_ = true;
        // After this frame is on screen, not inside its paint.
        QTimer::singleShot(0, this, [this] {
            std::printf("first-frame-ms %lld\n", sinceEntry_.elapsed());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

private:
    const QElapsedTimer& sinceEntry_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceEntry;
    sinceEntry.start();
    QApplication application(argc, argv);
    EmptyWindow window(sinceEntry);
    window.resize(1280, 800);
    window.show();
    return application.exec();
}
