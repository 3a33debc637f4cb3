/*
 * Defines the logging categories and prints a failure as one debug line; the overloads that take
 * an error reduce it to its type name and hand over to the one that prints.
 */
#include "core/base/log.h"

#include "core/base/error_type.h"

Q_LOGGING_CATEGORY(lcStartup, "orbelin.startup")
Q_LOGGING_CATEGORY(lcApi, "orbelin.api")
Q_LOGGING_CATEGORY(lcAuth, "orbelin.auth")
Q_LOGGING_CATEGORY(lcChats, "orbelin.chats")
Q_LOGGING_CATEGORY(lcStore, "orbelin.store")
Q_LOGGING_CATEGORY(lcPlatform, "orbelin.platform")
Q_LOGGING_CATEGORY(lcMedia, "orbelin.media")

namespace orbelin::core {

void logFailure(LogCategory category, const QString& what, const QString& typeName) {
    // Without these two settings Qt would quote the strings and put blanks between the parts.
    qCDebug(category).noquote().nospace() << what << " (" << typeName << ")";
}

void logFailure(LogCategory category, const QString& what, const std::exception& error) {
    logFailure(category, what, typeNameOf(error));
}

void logFailure(LogCategory category, const QString& what, const std::exception_ptr& error) {
    logFailure(category, what, typeNameOf(error));
}

}  // namespace orbelin::core
