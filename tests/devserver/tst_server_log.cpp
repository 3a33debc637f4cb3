// Qt's own HttpServer categories print whole request heads (bearer tokens, the identity API
// key in URLs): the dev server keeps them off even when the strongest rules, the
// environment's, ask for them, and after the rules change while it runs.
#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtCore/QLoggingCategory>
#include <QtTest/QtTest>

using namespace orbelin;
using devserver::DevServerOptions;

namespace {

QList<std::pair<QByteArray, QString>>* captured = nullptr;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (captured) {
        captured->append({QByteArray(context.category ? context.category : ""), message});
    }
}

}  // namespace

class TestServerLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtHttpServerStaysOff_data() {
        QTest::addColumn<QString>("laterRules");
        QTest::newRow("environment rules") << QString();
        QTest::newRow("rules set while running")
            << QStringLiteral("qt.httpserver*=true\nqt.httpserver.response=true");
    }

    void qtHttpServerStaysOff() {
        QFETCH(QString, laterRules);
        test::DevServerFixture dev;
        test::WebClient web;
        if (!laterRules.isEmpty()) {
            QLoggingCategory::setFilterRules(laterRules);
        }

        QList<std::pair<QByteArray, QString>> lines;
        captured = &lines;
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        const QByteArray secret = "oat_secret_token_value";
        const QString key = DevServerOptions{}.identityApiKey;
        const auto answer = web.send(
            "POST", dev.baseUrl().resolved(QUrl(QStringLiteral("/v1/accounts:lookup?key=") + key)),
            "{\"idToken\":\"x\"}", secret);
        qInstallMessageHandler(previous);
        captured = nullptr;
        QLoggingCategory::setFilterRules(QString());

        QCOMPARE(answer.status, 400);
        bool ownLine = false;
        for (const auto& [category, message] : std::as_const(lines)) {
            QVERIFY2(!category.startsWith("qt.httpserver"), category.constData());
            QVERIFY(!message.contains(QLatin1String(secret)));
            QVERIFY(!message.contains(key));
            ownLine = ownLine || category == "orbelin.devserver";
        }
        QVERIFY(ownLine);  // the capture saw the server's own lines, so it was listening
    }
};

int main(int argc, char** argv) {
    // Read once, when the application starts; it outranks every other rule.
    qputenv("QT_LOGGING_RULES", "qt.httpserver*=true;orbelin.devserver.debug=true");
    QCoreApplication app(argc, argv);
    TestServerLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_server_log.moc"
