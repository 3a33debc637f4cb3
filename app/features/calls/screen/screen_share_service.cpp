#include "features/calls/screen/screen_share_service.h"

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

namespace orbelin::calls {

namespace {

QString screenSourceId(const QScreen* screen) {
    return QStringLiteral("screen:") + QString::number(QGuiApplication::screens().indexOf(screen));
}

std::optional<QByteArray> thumbnailOf(QScreen* screen) {
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull()) {
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    shot.scaled(320, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
    return bytes;
}

}  // namespace

DesktopScreenShareService::DesktopScreenShareService(QObject* parent) : ScreenShareService(parent) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenRemoved, this,
                [this](QScreen* screen) { Q_EMIT sourceClosed(screenSourceId(screen)); });
    }
}

QCoro::Task<std::vector<ScreenSource>> DesktopScreenShareService::sources() {
    std::vector<ScreenSource> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        co_return out;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        out.push_back(
            ScreenSource{screenSourceId(screen), screen->name(), false, thumbnailOf(screen)});
    }
    co_return out;
}

}  // namespace orbelin::calls
