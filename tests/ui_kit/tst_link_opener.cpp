/*
 * Checks which links the app agrees to hand to an external opener and how the web addresses of its
 * own pages are built. Each _data function fills rows for the test of the same name, which QtTest
 * runs once per row and which reads the columns through QFETCH. A recording LinkOpener stands in
 * for the platform, so no browser starts and the tests can see what reached it. Addresses from
 * legalPageUri go back through isOpenableLink, so the builder and the allow list have to agree.
 */
#include "ui/links/link_opener.h"

#include <QtTest/QtTest>

#include <stdexcept>

using namespace orbelin::ui;

namespace {

struct RecordingOpener final : LinkOpener {
    QList<QUrl> asked;
    bool answer = true;
    bool fail = false;
    bool openExternal(const QUrl& url) override {
        // Recorded before the throw, so asked counts failed calls as well.
        asked.append(url);
        if (fail) {
            throw std::runtime_error("no handler");
        }
        return answer;
    }
};

}  // namespace

class TstLinkOpener : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allowList_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://orbelin.example/legal/terms?lang=en" << true;
        QTest::newRow("http") << "http://example.com/" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/" << true;
        QTest::newRow("mailto") << "mailto:support@orbelin.example" << true;
        // An accepted scheme is not enough: mailto needs an address, just as https needs a host
        // further down.
        QTest::newRow("empty mailto") << "mailto:" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("custom scheme") << "ms-settings:privacy" << false;
        QTest::newRow("smb share") << "smb://host/share" << false;
        QTest::newRow("relative") << "/legal/terms" << false;
        QTest::newRow("https without host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
    }
    void allowList() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isOpenableLink(QUrl(url)), allowed);
        RecordingOpener opener;
        QCOMPARE(tryOpenLink(opener, QUrl(url)), allowed);
        // A refused link never reaches the opener, whatever opener is installed.
        QCOMPARE(opener.asked.size(), allowed ? 1 : 0);
    }

    void openerFailuresBecomeFalse() {
        RecordingOpener opener;
        opener.answer = false;
        QVERIFY(!tryOpenLink(opener, QUrl(QStringLiteral("https://example.com"))));
        // answer is still false, but the throw comes first, so this call covers the exception
        // path: tryOpenLink must turn it into false and not let it escape.
        opener.fail = true;
        QVERIFY(!tryOpenLink(opener, QUrl(QStringLiteral("https://example.com"))));
    }

    void legalPages_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("tail");
        QTest::newRow("privacy en") << int(LegalPage::privacy) << "en"
                                    << "/legal/privacy?lang=en";
        QTest::newRow("privacy mn") << int(LegalPage::privacy) << "mn"
                                    << "/legal/privacy?lang=mn";
        // A language without its own page falls back to English: de gives lang=en.
        QTest::newRow("terms de") << int(LegalPage::terms) << "de"
                                  << "/legal/terms?lang=en";
    }
    void legalPages() {
        QFETCH(int, page);
        QFETCH(QString, code);
        QFETCH(QString, tail);
        const QUrl url = legalPageUri(static_cast<LegalPage>(page), code);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        // Comparing only the tail keeps the test independent of the host name.
        QVERIFY2(url.toString().endsWith(tail), qPrintable(url.toString()));
        QVERIFY(isOpenableLink(url));
    }

    void productHostWithPort() {
        // The port comes inside the host argument and must stay a port in the result. The empty
        // query must leave no question mark at the end.
        const QUrl url =
            productWebUri(QStringLiteral("127.0.0.1:8443"), QStringLiteral("/legal/terms"), {});
        QCOMPARE(url.toString(), QStringLiteral("https://127.0.0.1:8443/legal/terms"));
    }
};

QTEST_GUILESS_MAIN(TstLinkOpener)
#include "tst_link_opener.moc"
