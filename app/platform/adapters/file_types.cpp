/*
 * Sorts file names by extension into blocked, known and everything else, and gives the known ones
 * a MIME type. fileExtension() does the parsing, and the name checks build on its lower-cased
 * result, while isKnownFileType() takes an extension that is already parsed. Two constant tables
 * hold the answers and have no entry in common. A name in neither table is not blocked, yet it is
 * not known either and gets the fallback type.
 */
#include "platform/adapters/file_types.h"

#include <array>
#include <utility>

namespace orbelin::platform {

namespace {

// Entries are lower case and have no dot, because they are compared exactly with what
// fileExtension() returns; an entry written "EXE" or ".exe" would never match.
constexpr std::array<QLatin1StringView, 36> kBlockedExtensions = {
    QLatin1StringView("apk"),     QLatin1StringView("exe"),  QLatin1StringView("bat"),
    QLatin1StringView("cmd"),     QLatin1StringView("msi"),  QLatin1StringView("sh"),
    QLatin1StringView("jar"),     QLatin1StringView("ipa"),  QLatin1StringView("dmg"),
    QLatin1StringView("app"),     QLatin1StringView("scr"),  QLatin1StringView("js"),
    QLatin1StringView("vbs"),     QLatin1StringView("ps1"),  QLatin1StringView("com"),
    QLatin1StringView("pif"),     QLatin1StringView("lnk"),  QLatin1StringView("hta"),
    QLatin1StringView("wsf"),     QLatin1StringView("vbe"),  QLatin1StringView("jse"),
    QLatin1StringView("msc"),     QLatin1StringView("cpl"),  QLatin1StringView("reg"),
    QLatin1StringView("xapk"),    QLatin1StringView("apks"), QLatin1StringView("apkm"),
    QLatin1StringView("aab"),     QLatin1StringView("appx"), QLatin1StringView("msix"),
    QLatin1StringView("command"), QLatin1StringView("pkg"),  QLatin1StringView("mobileconfig"),
    QLatin1StringView("html"),    QLatin1StringView("htm"),  QLatin1StringView("svg"),
};

using Known = std::pair<QLatin1StringView, QLatin1StringView>;
// The declared size has to equal the number of rows. A spare slot would hold an empty extension,
// and a name without an extension would then count as known. Lookup stops at the first match, so a
// second row for the same extension would have no effect.
constexpr std::array<Known, 32> kKnownTypes = {{
    {QLatin1StringView("pdf"), QLatin1StringView("application/pdf")},
    {QLatin1StringView("doc"), QLatin1StringView("application/msword")},
    {QLatin1StringView("docx"),
     QLatin1StringView("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
    {QLatin1StringView("xls"), QLatin1StringView("application/vnd.ms-excel")},
    {QLatin1StringView("xlsx"),
     QLatin1StringView("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
    {QLatin1StringView("ppt"), QLatin1StringView("application/vnd.ms-powerpoint")},
    {QLatin1StringView("pptx"),
     QLatin1StringView(
         "application/vnd.openxmlformats-officedocument.presentationml.presentation")},
    {QLatin1StringView("txt"), QLatin1StringView("text/plain")},
    {QLatin1StringView("csv"), QLatin1StringView("text/csv")},
    {QLatin1StringView("rtf"), QLatin1StringView("application/rtf")},
    {QLatin1StringView("odt"), QLatin1StringView("application/vnd.oasis.opendocument.text")},
    {QLatin1StringView("ods"), QLatin1StringView("application/vnd.oasis.opendocument.spreadsheet")},
    {QLatin1StringView("odp"),
     QLatin1StringView("application/vnd.oasis.opendocument.presentation")},
    {QLatin1StringView("zip"), QLatin1StringView("application/zip")},
    {QLatin1StringView("rar"), QLatin1StringView("application/vnd.rar")},
    {QLatin1StringView("7z"), QLatin1StringView("application/x-7z-compressed")},
    {QLatin1StringView("epub"), QLatin1StringView("application/epub+zip")},
    {QLatin1StringView("jpg"), QLatin1StringView("image/jpeg")},
    {QLatin1StringView("jpeg"), QLatin1StringView("image/jpeg")},
    {QLatin1StringView("png"), QLatin1StringView("image/png")},
    {QLatin1StringView("gif"), QLatin1StringView("image/gif")},
    {QLatin1StringView("webp"), QLatin1StringView("image/webp")},
    {QLatin1StringView("heic"), QLatin1StringView("image/heic")},
    {QLatin1StringView("mp3"), QLatin1StringView("audio/mpeg")},
    {QLatin1StringView("m4a"), QLatin1StringView("audio/mp4")},
    {QLatin1StringView("aac"), QLatin1StringView("audio/aac")},
    {QLatin1StringView("wav"), QLatin1StringView("audio/wav")},
    {QLatin1StringView("ogg"), QLatin1StringView("audio/ogg")},
    {QLatin1StringView("mp4"), QLatin1StringView("video/mp4")},
    {QLatin1StringView("mov"), QLatin1StringView("video/quicktime")},
    {QLatin1StringView("m4v"), QLatin1StringView("video/x-m4v")},
    {QLatin1StringView("webm"), QLatin1StringView("video/webm")},
}};

const QLatin1StringView kOctetStream("application/octet-stream");

// Empty text passes, so callers still depend on the table having no empty entry.
bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString fileExtension(const QString& name) {
    // The folders go first, so a dot in one of them is not taken for the extension:
    // "/tmp/v1.2/readme" has none. Both separators are cut on every platform.
    QString text = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    text = text.mid(text.lastIndexOf(QLatin1Char('\\')) + 1);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    // Runs after the white space loop so that "setup.exe. " first loses its space, then its dot,
    // and still yields "exe". Only dots and plain spaces go here; a tab in front of a final dot
    // stays in the extension.
    while (end > 0 &&
           (text.at(end - 1) == QLatin1Char('.') || text.at(end - 1) == QLatin1Char(' '))) {
        --end;
    }
    text.truncate(end);
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : text.mid(dot + 1).toLower();
}

bool isBlockedFileName(const QString& name) {
    // fileExtension() can leave white space at either end: "a. exe" gives " exe", and a tab before
    // a final dot stays too. Trimming makes both match "exe". The known-type lookups do not trim,
    // so such names are unknown to them.
    const QString extension = fileExtension(name).trimmed();
    if (extension.isEmpty()) {
        return false;
    }
    for (const QLatin1StringView blocked : kBlockedExtensions) {
        if (extension == blocked) {
            return true;
        }
    }
    return false;
}

// Expects the form fileExtension() returns: "pdf" is found, "PDF" and ".pdf" are not.
// desktopOpenAction() relies on this answer to choose between opening a file and showing its
// folder.
bool isKnownFileType(const QString& extension) {
    if (!isAscii(extension)) {
        return false;
    }
    for (const Known& known : kKnownTypes) {
        if (extension == known.first) {
            return true;
        }
    }
    return false;
}

// Decides by the name alone and never reads the file. "Photo.JPG" gives "image/jpeg", while
// "clip.mkv" and a name without an extension fall through to the fallback type.
QString mimeTypeForFileName(const QString& name) {
    const QString extension = fileExtension(name);
    if (isAscii(extension)) {
        for (const Known& known : kKnownTypes) {
            if (extension == known.first) {
                return known.second;
            }
        }
    }
    return kOctetStream;
}

}  // namespace orbelin::platform
