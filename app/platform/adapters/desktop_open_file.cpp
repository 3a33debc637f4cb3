#include "platform/adapters/desktop_open_file.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <array>

namespace orbelin::platform {

namespace {

// The types the app sends with their own MIME type; only these reach an application.
constexpr std::array<QLatin1String, 32> kOpenableExtensions = {
    QLatin1String("pdf"),  QLatin1String("doc"),  QLatin1String("docx"), QLatin1String("xls"),
    QLatin1String("xlsx"), QLatin1String("ppt"),  QLatin1String("pptx"), QLatin1String("txt"),
    QLatin1String("csv"),  QLatin1String("rtf"),  QLatin1String("odt"),  QLatin1String("ods"),
    QLatin1String("odp"),  QLatin1String("zip"),  QLatin1String("rar"),  QLatin1String("7z"),
    QLatin1String("epub"), QLatin1String("jpg"),  QLatin1String("jpeg"), QLatin1String("png"),
    QLatin1String("gif"),  QLatin1String("webp"), QLatin1String("heic"), QLatin1String("mp3"),
    QLatin1String("m4a"),  QLatin1String("aac"),  QLatin1String("wav"),  QLatin1String("ogg"),
    QLatin1String("mp4"),  QLatin1String("mov"),  QLatin1String("m4v"),  QLatin1String("webm"),
};

bool isOpenableExtension(const QString& extension) {
    for (const QChar c : extension) {
        if (c.unicode() > 127) {
            return false;
        }
    }
    for (const QLatin1String known : kOpenableExtensions) {
        if (extension == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString fileExtensionOf(const QString& name) {
    QString text = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    text = text.mid(text.lastIndexOf(QLatin1Char('\\')) + 1);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    while (end > 0 &&
           (text.at(end - 1) == QLatin1Char('.') || text.at(end - 1) == QLatin1Char(' '))) {
        --end;
    }
    text.truncate(end);
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : text.mid(dot + 1).toLower();
}

DesktopOpenAction desktopOpenAction(const QString& path) {
    return isOpenableExtension(fileExtensionOf(path)) ? DesktopOpenAction::openFile
                                                      : DesktopOpenAction::revealFolder;
}

bool desktopOpenFile(const QString& path) {
    const QString target = desktopOpenAction(path) == DesktopOpenAction::openFile
                               ? path
                               : QFileInfo(path).absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

}  // namespace orbelin::platform
