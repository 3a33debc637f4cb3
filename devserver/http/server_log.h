#pragma once

#include <QtCore/QLoggingCategory>

// Debug lines of the dev server: method, path and status only, never tokens or bodies.
Q_DECLARE_LOGGING_CATEGORY(lcDevServer)

#include <QtCore/QString>

#include <exception>

namespace orbelin::devserver {

// The unqualified, demangled type name of an error, for log lines; never its message.
QString errorTypeName(const std::exception& error);

}  // namespace orbelin::devserver
