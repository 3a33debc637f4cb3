#pragma once

#include <QtCore/QLoggingCategory>

// Debug lines of the dev server: method, path and status only, never tokens or bodies.
Q_DECLARE_LOGGING_CATEGORY(lcDevServer)

#include <QtCore/QString>

#include <exception>

namespace orbelin::devserver {

// The unqualified, demangled type name of an error, for log lines; never its message.
QString errorTypeName(const std::exception& error);

// Turns Qt HttpServer's own categories (qt.httpserver*) off whatever the logging rules say,
// now and after any later change of the rules: their debug lines print whole request heads,
// bearer tokens and the identity API key in URLs included. Safe to call more than once.
void silenceQtHttpServerLog();

}  // namespace orbelin::devserver
