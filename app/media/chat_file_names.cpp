/*
 * Derives the on-disk name of a media item. The name is reduced to its last path component,
 * cleaned, prefixed if Windows reserves it, shortened and trimmed once more, in that order. Items
 * of another kind than file, and files whose name ends up empty, get the media id plus an
 * extension chosen by kind. No state is kept, so the same item gives the same name again, which
 * lets the downloader find an earlier copy.
 */
#include "media/chat_file_names.h"

#include "media/chat_files.h"

#include <QtCore/QStringList>

#include <array>

namespace orbelin::media {

namespace {

// Limits count UTF-8 bytes, not characters: 200 bytes hold 100 Cyrillic letters.
constexpr qsizetype kMaxNameBytes = 200;
constexpr qsizetype kMaxExtensionBytes = 20;

bool isRemoved(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

bool isReplaced(char32_t c) {
    return c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'|' || c == U'?' || c == U'*';
}

QString withoutTrailingDotsAndSpaces(QString out) {
    // Windows drops trailing dots and spaces, which would make "a.exe." run as "a.exe".
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.back().isSpace())) {
        out.chop(1);
    }
    return out;
}

// Goes by code points, so a surrogate pair is classified and copied whole. Trimming comes last
// because removing a control character can leave a space at the edge. " a:b?. " becomes "a_b_".
QString cleaned(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (const char32_t c : raw.toUcs4()) {
        if (isRemoved(c)) {
            continue;
        }
        if (isReplaced(c)) {
            out += QLatin1Char('_');
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return withoutTrailingDotsAndSpaces(out.trimmed());
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with superscript digits) name devices on
// Windows whatever extension follows.
bool isReservedDeviceName(const QString& name) {
    // The first dot ends the stem, so "nul.tar.gz" gives "nul". Without a dot indexOf returns -1,
    // and left(-1) is the whole name.
    QString stem = name.left(name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' '))) {
        stem.chop(1);
    }
    stem = stem.toUpper();
    static const std::array<QLatin1StringView, 4> plain = {
        QLatin1StringView("CON"), QLatin1StringView("PRN"), QLatin1StringView("AUX"),
        QLatin1StringView("NUL")};
    for (const QLatin1StringView word : plain) {
        if (stem == word) {
            return true;
        }
    }
    if (stem.size() == 4 &&
        (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const char16_t digit = stem.at(3).unicode();
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
               digit == u'\u00B3';
    }
    return false;
}

const char* extensionFor(MediaFileKind kind) {
    switch (kind) {
        case MediaFileKind::image:
            return ".jpg";
        case MediaFileKind::video:
            return ".mp4";
        case MediaFileKind::audio:
            return ".m4a";
        case MediaFileKind::file:
            break;
    }
    return ".bin";
}

}  // namespace

QString shortenFileName(const QString& name) {
    if (name.toUtf8().size() <= kMaxNameBytes) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot, as in ".profile", belongs to the stem and starts no extension.
    QString extension = dot >= 1 ? name.mid(dot) : QString();
    if (extension.toUtf8().size() > kMaxExtensionBytes) {
        extension.clear();
    }
    // Held as UCS-4 so that takeLast cannot split a surrogate pair.
    auto stem = (extension.isEmpty() ? name : name.left(dot)).toUcs4();
    const qsizetype extensionBytes = extension.toUtf8().size();
    const auto text = [&stem] {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(stem.constData()), stem.size());
    };
    qsizetype bytes = text().toUtf8().size();
    // 150 Cyrillic letters plus ".pdf" are 304 bytes; dropping 52 letters leaves 196 + 4 = 200.
    while (!stem.isEmpty() && bytes + extensionBytes > kMaxNameBytes) {
        const char32_t last = stem.takeLast();
        bytes -= QString::fromUcs4(&last, 1).toUtf8().size();
    }
    return text() + extension;
}

QString localFileNameFor(const MediaFile& item) {
    QString raw = item.name.value_or(QString());
    // Without a separator lastIndexOf gives -1, so mid(0) keeps the whole name. Both separators
    // count on every platform.
    raw = raw.mid(raw.lastIndexOf(QLatin1Char('/')) + 1);
    raw = raw.mid(raw.lastIndexOf(QLatin1Char('\\')) + 1);
    QString name = cleaned(raw);
    if (item.kind == MediaFileKind::file && !name.isEmpty()) {
        // Prefixed before shortening, so the added underscore counts towards the byte limit.
        if (isReservedDeviceName(name)) {
            name.prepend(QLatin1Char('_'));
        }
        // A cut stem may end in a dot or a space again.
        name = withoutTrailingDotsAndSpaces(shortenFileName(name));
        if (!name.isEmpty()) {
            return name;
        }
    }
    return safePathSegment(item.id) + QLatin1String(extensionFor(item.kind));
}

}  // namespace orbelin::media
