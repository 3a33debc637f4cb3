#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <optional>

namespace orbelin::ui {

// A location text split into its path and query ("/home/chats/room?id=12").
struct Location {
    QString path;  // always starts with "/"; no trailing "/" except for the root
    QList<QPair<QString, QString>> query;  // decoded, in order

    // The value of the first parameter of that name, or the empty text when missing.
    QString param(const QString& name) const;
    bool hasParam(const QString& name) const;
};

// Parses a location; a text without the leading "/" gets one.
Location parseLocation(const QString& text);

// The parameter as an integer; none when it is missing, empty or not an integer.
std::optional<qint64> intParam(const Location& location, const QString& name);

}  // namespace orbelin::ui
