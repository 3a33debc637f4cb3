/*
 * Decides whether a media create body is refused, working from its declared type and its file
 * name. refusedMediaCode is the entry point: it normalises the type, compares it with one list,
 * then normalises the name and compares the extension with the other. Both lists are matched by
 * exact equality after normalising, so their entries must stay in lower case, and extensions carry
 * no dot.
 */
#include "devserver/chat/media_rules.h"

#include <algorithm>
#include <iterator>

namespace orbelin::devserver {

namespace {

// Programs, scripts, installers and pages a browser or a system would run or render.
const char* const kRefusedExtensions[] = {
    "apk",     "exe", "bat",          "cmd",  "msi",  "sh",    "jar",  "ipa", "dmg",  "app",
    "scr",     "js",  "vbs",          "ps1",  "com",  "pif",   "lnk",  "hta", "wsf",  "vbe",
    "jse",     "msc", "cpl",          "reg",  "xapk", "apks",  "apkm", "aab", "appx", "msix",
    "command", "pkg", "mobileconfig", "html", "htm",  "xhtml", "xht",  "svg", "svgz"};

const char* const kRefusedTypes[] = {"text/html",
                                     "application/xhtml+xml",
                                     "image/svg+xml",
                                     "application/javascript",
                                     "application/x-javascript",
                                     "application/ecmascript",
                                     "text/javascript",
                                     "text/ecmascript",
                                     "application/x-msdownload",
                                     "application/x-msdos-program",
                                     "application/vnd.microsoft.portable-executable",
                                     "application/x-sh",
                                     "application/x-shellscript",
                                     "application/hta"};

// Upper case is not accepted, so text has to be lowered before it is tested here.
bool isTokenChar(QChar c) {
    static const QString kSymbols = QStringLiteral("!#$&^_.+-");
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || kSymbols.contains(c);
}

bool isToken(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

}  // namespace

QString normalisedMediaType(const std::string& mime) {
    QString type = QString::fromStdString(mime);
    if (const qsizetype semicolon = type.indexOf(u';'); semicolon >= 0) {
        type.truncate(semicolon);
    }
    type = type.trimmed().toLower();
    // The split is at the first slash, and a slash is no token character, so "a/b/c" fails on its
    // right part "b/c". Inner spaces and an empty half, as in "image/", fail the same way.
    const qsizetype slash = type.indexOf(u'/');
    if (slash < 0 || !isToken(QStringView(type).left(slash)) ||
        !isToken(QStringView(type).mid(slash + 1))) {
        return {};
    }
    return type;
}

QString normalisedFileName(const QString& name) {
    QString out = name;
    // The cut must come before the removal below: NUL is itself a control character, so removing
    // it first would turn "a.exe\0.jpg" into "a.exe.jpg" and hide the real extension.
    if (const qsizetype nul = out.indexOf(QChar(u'\0')); nul >= 0) {
        out.truncate(nul);
    }
    out.removeIf([](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
    // Runs after the removal, because an invisible character at the end would otherwise shield the
    // dots and spaces before it. "Run.EXE. ." ends up as "run.exe".
    while (!out.isEmpty() && (out.back() == u'.' || out.back().isSpace())) {
        out.chop(1);
    }
    return out.toLower();
}

const char* refusedMediaCode(const Json& meta) {
    // A missing mime reads as the empty string and so ends as INVALID_MEDIA, like a malformed one.
    const QString type = normalisedMediaType(meta.value("mime", std::string()));
    if (type.isEmpty()) {
        return "INVALID_MEDIA";
    }
    if (std::any_of(std::begin(kRefusedTypes), std::end(kRefusedTypes),
                    [&](const char* refused) { return type == QLatin1String(refused); })) {
        return "FILE_NOT_ALLOWED";
    }
    if (meta.contains("name") && meta["name"].is_string()) {
        const QString name = normalisedFileName(toQString(meta["name"]));
        // Only the part after the last dot counts: "notes.js.txt" is judged as "txt". Without a
        // dot the extension is empty and matches no entry. The view points into name, which must
        // outlive it.
        const qsizetype dot = name.lastIndexOf(u'.');
        const QStringView extension =
            dot < 0 ? QStringView() : QStringView(name).mid(dot + 1).trimmed();
        if (std::any_of(std::begin(kRefusedExtensions), std::end(kRefusedExtensions),
                        [&](const char* refused) { return extension == QLatin1String(refused); })) {
            return "FILE_NOT_ALLOWED";
        }
    }
    return nullptr;
}

}  // namespace orbelin::devserver
