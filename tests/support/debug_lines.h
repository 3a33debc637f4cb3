#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>

namespace orbelin::test {

// Lets one category's debug lines through while it lives, so QTest::ignoreMessage can expect
// them: CTest runs the tests with QT_LOGGING_RULES=*.debug=false, which outranks
// setFilterRules. One at a time.
class EnableDebugLines {
public:
    explicit EnableDebugLines(QByteArray category) {
        name() = std::move(category);
        previous() = QLoggingCategory::installFilter(&filter);
    }
    ~EnableDebugLines() {
        QLoggingCategory::installFilter(previous());
        name().clear();
    }
    EnableDebugLines(const EnableDebugLines&) = delete;
    EnableDebugLines& operator=(const EnableDebugLines&) = delete;

private:
    static QByteArray& name() {
        static QByteArray value;
        return value;
    }
    static QLoggingCategory::CategoryFilter& previous() {
        static QLoggingCategory::CategoryFilter value = nullptr;
        return value;
    }
    static void filter(QLoggingCategory* category) {
        if (previous()) {
            previous()(category);
        }
        if (name() == category->categoryName()) {
            category->setEnabled(QtDebugMsg, true);
        }
    }
};

}  // namespace orbelin::test
