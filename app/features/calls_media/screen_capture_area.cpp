/*
 * Turns a screen source id into the launch text that points ximagesrc at an area or a window, and
 * lists the screens' areas. A "screen:" id is an index into the rectangles passed in, so their
 * order must stay that of nativeScreenAreas.
 */
#include "features/calls_media/screen_capture_area.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace orbelin::calls {

std::optional<QString> ximagesrcProperties(const QString& sourceId,
                                           const std::vector<QRect>& screens) {
    const int colon = sourceId.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return std::nullopt;
    }
    const QString kind = sourceId.left(colon);
    const QString rest = sourceId.mid(colon + 1);
    bool ok = false;
    if (kind == QLatin1String("screen")) {
        const int index = rest.toInt(&ok, 10);
        if (!ok || index < 0 || index >= static_cast<int>(screens.size()) ||
            screens[static_cast<std::size_t>(index)].isEmpty()) {
            return std::nullopt;
        }
        // The corners are inclusive.
        const QRect area = screens[static_cast<std::size_t>(index)];
        // A 1920x1080 area at (1920, 0) gives startx=1920 starty=0 endx=3839 endy=1079.
        return QStringLiteral(" startx=%1 starty=%2 endx=%3 endy=%4")
            .arg(area.left())
            .arg(area.top())
            .arg(area.right())
            .arg(area.bottom());
    }
    if (kind == QLatin1String("window")) {
        // Base 0 reads the prefix, so "26" and "0x1a" name the same window. X11 ids have 32 bits
        // and 0 is no window.
        const qulonglong xid = rest.toULongLong(&ok, 0);
        if (!ok || xid == 0 || xid > 0xFFFFFFFFULL) {
            return std::nullopt;
        }
        return QStringLiteral(" xid=%1").arg(xid);
    }
    return std::nullopt;
}

std::vector<QRect> nativeScreenAreas() {
    std::vector<QRect> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return out;
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Qt gives geometry in device-independent pixels: 1280x720 at ratio 1.5 becomes 1920x1080.
        const qreal ratio = screen->devicePixelRatio();
        const QRect g = screen->geometry();
        out.push_back(QRect(qRound(g.x() * ratio), qRound(g.y() * ratio), qRound(g.width() * ratio),
                            qRound(g.height() * ratio)));
    }
    return out;
}

}  // namespace orbelin::calls
