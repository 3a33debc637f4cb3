#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <exception>

// One category per area. Debug lines only: release builds define QT_NO_DEBUG_OUTPUT and
// print nothing. Never log tokens, passwords or message texts.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcChats)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcMedia)

namespace orbelin::core {

using LogCategory = const QLoggingCategory& (*)();

// The one form of a failure's debug line: "<what> (<ErrorType>)", e.g.
// logFailure(lcAuth, "install id not saved", error) gives "install id not saved
// (SecureStorageError)". The type only: an error's message may hold a secret.
void logFailure(LogCategory category, const QString& what, const std::exception& error);
void logFailure(LogCategory category, const QString& what, const std::exception_ptr& error);
// For a type name already taken (a failure kept past its catch block).
void logFailure(LogCategory category, const QString& what, const QString& typeName);

}  // namespace orbelin::core
