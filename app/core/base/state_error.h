#pragma once

#include <QtCore/QString>

#include <stdexcept>

namespace orbelin::core {

// A programming or configuration error: the program is in a state it must never reach
// (a provider that was not overridden, a non-https API base URL).
class StateError : public std::logic_error {
public:
    explicit StateError(const QString& message) : std::logic_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The same, for operations this build does not support ("The web app is not built yet").
class UnsupportedError : public std::logic_error {
public:
    explicit UnsupportedError(const QString& message) : std::logic_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A service that has no implementation in this container ("... must be overridden").
class NotImplementedError : public std::logic_error {
public:
    explicit NotImplementedError(const QString& message)
        : std::logic_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace orbelin::core
