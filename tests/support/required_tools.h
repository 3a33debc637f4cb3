#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

#include <initializer_list>

namespace orbelin::test {

// CI (.ci/run) sets ORBELIN_CI: there every program scripts/setup installs must be present.
inline bool setupToolsRequired() {
    return !qEnvironmentVariableIsEmpty("ORBELIN_CI");
}

// The programs among `names` that are not on PATH.
inline QStringList missingTools(std::initializer_list<const char*> names) {
    QStringList missing;
    for (const char* name : names) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty()) {
            missing << QString::fromLatin1(name);
        }
    }
    return missing;
}

}  // namespace orbelin::test

// Ends the running test when one of the programs (which scripts/setup installs) is missing:
// a skip on a machine set up by hand, a failure under CI, where a skip would pass for a
// machine set up short.
#define ORBELIN_REQUIRE_TOOLS(...)                                                      \
    do {                                                                                \
        const QStringList missingTools_ = ::orbelin::test::missingTools({__VA_ARGS__}); \
        if (!missingTools_.isEmpty()) {                                                 \
            const QByteArray why_ = "not installed (scripts/setup installs it): " +     \
                                    missingTools_.join(QStringLiteral(", ")).toUtf8();  \
            if (::orbelin::test::setupToolsRequired()) {                                \
                QFAIL(why_.constData());                                                \
            }                                                                           \
            QSKIP(why_.constData());                                                    \
        }                                                                               \
    } while (false)
