/*
 * Splits a location text into a normalised path and decoded query pairs, then answers lookups on
 * them. Parsing never fails: odd input still gives a usable path, and strictness about values is
 * left to intParam.
 */
#include "ui/navigation/location.h"

#include <QtCore/QUrlQuery>

namespace orbelin::ui {

// With a repeated name the first one wins. A parameter present but empty looks the same as a
// missing one here; hasParam tells them apart.
QString Location::param(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

bool Location::hasParam(const QString& name) const {
    for (const auto& entry : query) {
        if (entry.first == name) {
            return true;
        }
    }
    return false;
}

Location parseLocation(const QString& text) {
    Location location;
    const qsizetype mark = text.indexOf(QLatin1Char('?'));
    QString path = mark < 0 ? text : text.left(mark);
    const int hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        path.truncate(hash);
    }
    // The slash is added before the trimming, so an empty path becomes "/" and the size check then
    // keeps that root. "chats//" ends up as "/chats".
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    location.path = path;
    if (mark >= 0) {
        QString queryText = text.mid(mark + 1);
        const int queryHash = queryText.indexOf(QLatin1Char('#'));
        if (queryHash >= 0) {
            queryText.truncate(queryHash);
        }
        const QUrlQuery query(queryText);
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            location.query.append({key, value});
        }
    }
    return location;
}

std::optional<qint64> intParam(const Location& location, const QString& name) {
    const QString text = location.param(name);
    // Digits with an optional sign only: "12 ", "0x1f" and "1e3" are not ids.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // isDigit also accepts digits of other scripts, hence the ASCII limit. A sign counts only
        // in first place.
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+'))) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // The conversion still fails for a lone sign or a number beyond 64 bits, and both give none.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace orbelin::ui
