// Which certificate names which host, with certificates made here by openssl: alternative
// names decide when a certificate has any, wildcards only as a whole left-most label, IP
// hosts only by IP names. Then the HTTP client and the chat socket against a real TLS server
// on 127.0.0.1 whose certificate chains to a trusted CA but names another host: nothing of
// the request (the bearer) goes out.
#include "api_harness.h"
#include "core/api/socket/chat_socket_connector.h"
#include "core/api/tls_host_rule.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::test;
using core::TransportFailureKind;

namespace {

// Runs openssl with `arguments` in `dir`; the test fails on any error.
bool openssl(const QString& dir, const QStringList& arguments) {
    // A program that cannot start, runs past 60 seconds, crashes or exits non-zero gives false.
    // Nothing is asserted here: the false travels through ok() or make() to a QVERIFY in a test
    // slot.
    QProcess process;
    process.setWorkingDirectory(dir);
    // The arguments go to the process as a list, with no shell between, so a subject such as
    // "/CN=Test CA" needs no quoting. File names in them are relative to the working directory set
    // above.
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Shared by the CA and every server certificate, so each gets a fresh P-256 key. -nodes leaves the
// key file unencrypted; otherwise openssl would ask for a passphrase and the run would stall.
QStringList ecKey() {
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

// Certificates of one run, in a folder of their own.
class Certificates {
public:
    // Makes the self-signed CA in one step. The && keeps openssl from running when the temporary
    // folder could not be created. make() relies on the file names ca.key and ca.pem chosen here.
    Certificates() {
        ok_ = dir_.isValid() &&
              openssl(dir_.path(),
                      QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey() +
                          QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=Test CA"),
                                      QStringLiteral("-days"), QStringLiteral("2"),
                                      QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                      QStringLiteral("-out"), QStringLiteral("ca.pem")});
    }
    // Check this before calling make(), which cannot sign anything without the CA files.
    bool ok() const { return ok_; }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // `name`.pem and `name`.key: a server certificate with that common name (none when
    // empty) and alternative names ("DNS:a,IP:1.2.3.4"; none when empty), signed by the CA.
    bool make(const QString& name, const QString& commonName, const QString& altNames) {
        // The alternative names are added at signing, through this extension file, and are not
        // part of the signing request. Using `name` twice overwrites the earlier files.
        const QString ext = name + QStringLiteral(".ext");
        QFile extFile(dir_.filePath(ext));
        if (!extFile.open(QIODevice::WriteOnly)) {
            return false;
        }
        extFile.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        if (!altNames.isEmpty()) {
            extFile.write("subjectAltName=" + altNames.toUtf8() + "\n");
        }
        // Closing flushes the text to disk; openssl is another process and would otherwise read an
        // empty or partial file.
        extFile.close();
        // Without a common name the subject still needs some content, so an organisation stands
        // in. That keeps the "no common name" rows free of any host name in the subject.
        const QString subject =
            commonName.isEmpty() ? QStringLiteral("/O=Test") : QStringLiteral("/CN=") + commonName;
        // The first command writes the key and the request, the second signs that request with the
        // CA, so the second runs only if the first succeeded. -CAcreateserial creates the CA's
        // serial file when there is none yet.
        return openssl(dir_.path(),
                       QStringList{QStringLiteral("req")} + ecKey() +
                           QStringList{QStringLiteral("-subj"), subject, QStringLiteral("-keyout"),
                                       name + QStringLiteral(".key"), QStringLiteral("-out"),
                                       name + QStringLiteral(".csr")}) &&
               openssl(dir_.path(),
                       {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        name + QStringLiteral(".csr"), QStringLiteral("-CA"),
                        QStringLiteral("ca.pem"), QStringLiteral("-CAkey"),
                        QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                        ext, QStringLiteral("-out"), name + QStringLiteral(".pem")});
    }

    // A missing or unreadable file gives a null certificate, not an error. Callers should test
    // isNull() first, because a null certificate matches no host and would let a row that expects
    // false pass for the wrong reason.
    QSslCertificate certificate(const QString& name) const {
        const auto list = QSslCertificate::fromPath(path(name + QStringLiteral(".pem")));
        return list.isEmpty() ? QSslCertificate() : list.front();
    }

private:
    // Deletes the folder with all keys and certificates when this object goes, so it has to
    // outlive whatever still reads them by path.
    QTemporaryDir dir_;
    bool ok_ = false;
};

// A dev server presenting `name`'s certificate, trusted through the test CA.
std::unique_ptr<devserver::DevServer> serverWith(const Certificates& certs, const QString& name) {
    devserver::DevServerOptions options;
    options.certificatePath = certs.path(name + QStringLiteral(".pem"));
    options.privateKeyPath = certs.path(name + QStringLiteral(".key"));
    auto server = std::make_unique<devserver::DevServer>(options);
    // Port 0 lets the system pick a free port, so callers take the address from baseUrl().
    server->listen(0);
    return server;
}

}  // namespace

class TestTlsHostRule : public QObject {
    Q_OBJECT

    std::unique_ptr<Certificates> certs_;

private Q_SLOTS:
    // Qt Test runs this once before the other slots and skips them if it fails. One CA therefore
    // serves the whole run, and no row runs without it.
    void initTestCase() {
        certs_ = std::make_unique<Certificates>();
        QVERIFY(certs_->ok());
    }

    void namesTheHost_data() {
        QTest::addColumn<QString>("commonName");
        QTest::addColumn<QString>("altNames");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("matches");
        // An empty `cn` or `san` means that make() leaves that name out. The host is read as UTF-8
        // because one row holds a non-ASCII letter.
        const auto row = [](const char* name, const char* cn, const char* san, const char* host,
                            bool matches) {
            QTest::newRow(name) << QString::fromLatin1(cn) << QString::fromLatin1(san)
                                << QString::fromUtf8(host) << matches;
        };
        // IP hosts: IP names only.
        row("IP name", "other.example", "IP:127.0.0.1", "127.0.0.1", true);
        // The common name equals the host, yet the certificate has an alternative name, and an IP
        // host would not look at the common name anyway.
        row("common name of the IP, names elsewhere", "127.0.0.1", "DNS:other.example", "127.0.0.1",
            false);
        // The type of the entry counts, not its text: the same digits in a DNS entry do not name
        // an IP host.
        row("IP written as a DNS name", "", "DNS:127.0.0.1", "127.0.0.1", false);
        row("other IP", "", "IP:127.0.0.2", "127.0.0.1", false);
        // The third colon belongs to the "IP:" prefix; the address is ::1.
        row("IPv6", "", "IP:::1", "::1", true);
        // Differs from the DNS row "common name, no names" below: an IP host gets no fallback to
        // the common name.
        row("common name of the IP, no names", "127.0.0.1", "", "127.0.0.1", false);
        // DNS hosts: alternative names decide when there are any.
        row("DNS name", "", "DNS:api.orbelin.example", "api.orbelin.example", true);
        row("DNS name in another case", "", "DNS:API.Orbelin.Example", "api.orbelin.example", true);
        row("one of several", "", "DNS:a.example,DNS:api.orbelin.example,IP:10.0.0.1",
            "api.orbelin.example", true);
        row("common name matches, names elsewhere", "api.orbelin.example", "DNS:other.example",
            "api.orbelin.example", false);
        // An IP entry alone already counts as having alternative names, so the matching common
        // name is not consulted for a DNS host.
        row("common name matches, only an IP name", "api.orbelin.example", "IP:10.0.0.1",
            "api.orbelin.example", false);
        row("common name, no names", "api.orbelin.example", "", "api.orbelin.example", true);
        row("other common name, no names", "other.example", "", "api.orbelin.example", false);
        row("neither", "", "", "api.orbelin.example", false);
        // The dot marks a fully qualified name; it is dropped before comparing, so both spellings
        // are the same host.
        row("final dot of the host", "", "DNS:api.orbelin.example", "api.orbelin.example.", true);
        row("suffix only", "", "DNS:orbelin.example", "api.orbelin.example", false);
        row("longer name", "", "DNS:xapi.orbelin.example", "api.orbelin.example", false);
        // Wildcards: the whole left-most label, one label, two labels after it.
        row("wildcard", "", "DNS:*.orbelin.example", "api.orbelin.example", true);
        row("wildcard spans one label", "", "DNS:*.orbelin.example", "a.api.orbelin.example",
            false);
        row("wildcard needs a label", "", "DNS:*.orbelin.example", "orbelin.example", false);
        // After the star only "example" is left, one label where two are required.
        row("wildcard on a public suffix", "", "DNS:*.example", "orbelin.example", false);
        row("partial wildcard", "", "DNS:a*.orbelin.example", "api.orbelin.example", false);
        row("wildcard inside", "", "DNS:api.*.example", "api.orbelin.example", false);
        row("wildcard not for an IP", "", "DNS:*.0.0.1", "127.0.0.1", false);
        // The common name fallback follows the same wildcard rule as the alternative names.
        row("wildcard common name, no names", "*.orbelin.example", "", "api.orbelin.example", true);
        // International names compare in their ASCII form.
        row("international name", "", "DNS:xn--bcher-kva.example", "bücher.example", true);
    }
    void namesTheHost() {
        QFETCH(QString, commonName);
        QFETCH(QString, altNames);
        QFETCH(QString, host);
        QFETCH(bool, matches);
        // The slot runs once per row, and the static counter keeps growing across those runs, so
        // the rows use c1, c2 and so on and never share files.
        static int made = 0;
        const QString name = QStringLiteral("c%1").arg(++made);
        QVERIFY(certs_->make(name, commonName, altNames));
        const QSslCertificate certificate = certs_->certificate(name);
        QVERIFY(!certificate.isNull());
        QCOMPARE(core::certificateMatchesHost(certificate, host), matches);
    }

    void nothingNamedIsNoMatch() {
        QVERIFY(!core::certificateMatchesHost(QSslCertificate(), QStringLiteral("127.0.0.1")));
        // This certificate does carry a DNS name, so the empty host is what makes the match fail.
        QVERIFY(certs_->make(QStringLiteral("empty-host"), QString(), QStringLiteral("DNS:a.b.c")));
        QVERIFY(!core::certificateMatchesHost(certs_->certificate(QStringLiteral("empty-host")),
                                              QString()));
    }

    // Every TLS client of the app asks the same rule: the HTTP client (API, storage, sign-in
    // providers) and the chat socket.
    void clientsRefuseACertificateOfAnotherHost_data() {
        QTest::addColumn<QString>("commonName");
        QTest::addColumn<QString>("altNames");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("common name only matches")
            << QStringLiteral("127.0.0.1") << QStringLiteral("DNS:other.example") << false;
        QTest::newRow("IP name matches")
            << QStringLiteral("other.example") << QStringLiteral("IP:127.0.0.1") << true;
    }
    void clientsRefuseACertificateOfAnotherHost() {
        QFETCH(QString, commonName);
        QFETCH(QString, altNames);
        QFETCH(bool, accepted);
        const QString name = accepted ? QStringLiteral("good") : QStringLiteral("other");
        QVERIFY(certs_->make(name, commonName, altNames));
        auto server = serverWith(*certs_, name);
        core::VirtualClock clock;
        core::HttpClientOptions options = devServerOptions(server->baseUrl());
        // Trusting the CA in both rows leaves the name as the only reason for a refusal.
        options.caCertificates = core::readCaCertificates(certs_->path(QStringLiteral("ca.pem")));
        core::HttpClient http(options, clock);
        // Twice: a second request must not slip through on a kept connection.
        for (int attempt = 0; attempt < 2; ++attempt) {
            core::HttpRequest request;
            request.url = http.urlFor(QStringLiteral("/v1/me"));
            request.headers = {{"Authorization", "Bearer secret-token"}};
            auto running = startTask(http.send(std::move(request)));
            QVERIFY(pumpUntil([&] { return running->done; }));
            // Both rows end in an error; what tells them apart is the kind of failure below.
            QVERIFY(running->error);
            try {
                std::rethrow_exception(running->error);
            } catch (const core::TransportError& error) {
                const core::TransportFailure& failure = error.failure();
                if (accepted) {
                    // An HTTP status can only come back after the handshake, so this failure shows
                    // that the certificate was accepted.
                    QCOMPARE(failure.kind, TransportFailureKind::badResponse);  // 401
                } else {
                    QCOMPARE(failure.kind, TransportFailureKind::badCertificate);
                    QVERIFY(!failure.mayHaveReachedServer);
                }
            }
        }
        // Counted before the chat socket opens, so only the two HTTP attempts can appear: both
        // when accepted, none when refused.
        QCOMPARE(server->requests().all().size(), accepted ? 2 : 0);

        // The socket gets the same CA list as the HTTP client, so its outcome also depends on the
        // name alone.
        auto opening = startTask(core::connectChatSocket(core::chatSocketUrl(server->baseUrl()),
                                                         clock, options.caCertificates));
        QVERIFY(pumpUntil([&] { return opening->done; }));
        QCOMPARE(bool(opening->value), accepted);
        if (!accepted) {
            QVERIFY_THROWS_EXCEPTION(core::ChatSocketOpenError,
                                     std::rethrow_exception(opening->error));
        }
    }
};

QTEST_GUILESS_MAIN(TestTlsHostRule)
#include "tst_tls_host_rule.moc"
