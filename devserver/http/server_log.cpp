#include "devserver/http/server_log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcDevServer, "orbelin.devserver")

namespace orbelin::devserver {

namespace {

// Qt keeps one category filter per process and hands out the one it replaces, so the
// previous filter can only live here; it is written once, before this filter is installed.
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void httpServerOff(QLoggingCategory* category) {
    if (previousFilter) {
        previousFilter(category);
    }
    if (qstrncmp(category->categoryName(), "qt.httpserver", 13) == 0) {
        for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) {
            category->setEnabled(type, false);
        }
    }
}

}  // namespace

void silenceQtHttpServerLog() {
    static const bool installed = [] {
        previousFilter = QLoggingCategory::installFilter(&httpServerOff);
        return true;
    }();
    Q_UNUSED(installed);
}

QString errorTypeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

}  // namespace orbelin::devserver
