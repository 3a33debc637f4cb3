/*
 * Lists the screens and X11 windows that can be shared, with thumbnails, and reports when a listed
 * one goes away. Each call of sources() replaces the two records of what was listed; the
 * screenRemoved handler and the window poll work from those records, so nothing is reported before
 * a first listing.
 */
#include "features/calls/screen/screen_share_service.h"

#include "features/calls/screen/x11_windows.h"

#include <QtCore/QBuffer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

namespace orbelin::calls {

namespace {

constexpr int kWindowPollMs = 2000;

// The number is the screen's place in Qt's current list, so the second screen is "screen:1".
// Removing a screen can shift the places of those after it.
QString screenSourceId(const QScreen* screen) {
    return QStringLiteral("screen:") + QString::number(QGuiApplication::screens().indexOf(screen));
}

QString windowSourceId(quint32 window) {
    return QStringLiteral("window:") + QString::number(window);
}

// A PNG of the screen, or of one window of it, at most 320 x 180.
std::optional<QByteArray> thumbnailOf(QScreen* screen, WId window = 0) {
    // Window 0 stands for the whole screen.
    const QPixmap shot = screen->grabWindow(window);
    if (shot.isNull()) {
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Keeps the proportions inside the box: a 1920 x 1200 screen becomes 288 x 180.
    shot.scaled(320, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
    return bytes;
}

}  // namespace

DesktopScreenShareService::DesktopScreenShareService(QObject* parent)
    : ScreenShareService(parent), windowPoll_(new QTimer(this)) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The id it was listed under: by now the screen has left the list.
        connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
            // Taking the entry out means a screen is reported at most once, and one that was not
            // listed gives an empty id and no signal.
            const QString id = listed_.take(screen);
            if (!id.isEmpty()) {
                Q_EMIT sourceClosed(id);
            }
        });
    }
    windowPoll_->setInterval(kWindowPollMs);
    connect(windowPoll_, &QTimer::timeout, this, &DesktopScreenShareService::pollWindows);
}

QCoro::Task<std::vector<ScreenSource>> DesktopScreenShareService::sources() {
    std::vector<ScreenSource> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        co_return out;
    }
    listed_.clear();
    for (QScreen* screen : QGuiApplication::screens()) {
        out.push_back(
            ScreenSource{screenSourceId(screen), screen->name(), false, thumbnailOf(screen)});
        listed_.insert(screen, out.back().id);
    }
    listedWindows_.clear();
    QScreen* primary = QGuiApplication::primaryScreen();
    for (const X11Window& window : x11TopLevelWindows()) {
        out.push_back(ScreenSource{windowSourceId(window.id), window.title, true,
                                   primary ? thumbnailOf(primary, window.id) : std::nullopt});
        listedWindows_.insert(window.id);
    }
    // The timer runs only while there are listed windows to watch.
    if (listedWindows_.isEmpty()) {
        windowPoll_->stop();
    } else {
        windowPoll_->start();
    }
    co_return out;
}

// Windows listed last time that have gone since; polling stops once none is left.
void DesktopScreenShareService::pollWindows() {
    QSet<quint32> present;
    for (const X11Window& window : x11TopLevelWindows()) {
        present.insert(window.id);
    }
    // Loops over a copy, since the loop removes ids from the member and a slot of sourceClosed may
    // change it too.
    const QSet<quint32> listed = listedWindows_;
    for (const quint32 id : listed) {
        if (!present.contains(id)) {
            // Removed before the signal, so the next poll does not report the same window again.
            listedWindows_.remove(id);
            Q_EMIT sourceClosed(windowSourceId(id));
        }
    }
    if (listedWindows_.isEmpty()) {
        windowPoll_->stop();
    }
}

}  // namespace orbelin::calls
