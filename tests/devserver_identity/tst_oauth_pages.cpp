// The fake Google and Apple pages and the Apple callback, step by step as a browser and the
// desktop app's code exchange meet them.
#include "support/dev_server_fixture.h"
#include "support/web_client.h"

#include <QtTest/QtTest>

using namespace orbelin;
using devserver::DevServerOptions;
using devserver::OAuthProvider;

namespace {

// The port is part of the text that later checks compare, and nothing has to listen on it: the
// tests read the redirect from the answer's location. The trailing slash matters too, as the
// redirect check appends "?state=" directly to this string.
const QString kRedirect = QStringLiteral("http://127.0.0.1:53123/");
// PKCE allows verifiers of 43 to 128 characters, so 86 is well inside the range. A fixed value
// lets the authorisation carry its hash and the later exchange send the matching plain text.
const QString kVerifier = QString(86, QLatin1Char('v'));

// The defaults make up a request the server accepts. A refusal row changes a single field, so a
// 400 can be put down to that field.
struct GoogleRequest {
    QString clientId = DevServerOptions{}.googleClientId;
    QString redirectUri = kRedirect;
    QString responseType = QStringLiteral("code");
    QString method = QStringLiteral("S256");
    QString challenge = test::s256(kVerifier);
};

// The pairs are encoded like a posted form and the resulting bytes serve as the query. The state
// is fixed at "st-1", which the redirect tests look for in the answer.
QUrl googleAuthorizeUrl(const QUrl& base, const GoogleRequest& r) {
    QUrl url = base.resolved(QUrl(QStringLiteral("/o/oauth2/v2/auth")));
    url.setQuery(QString::fromLatin1(test::formBody({
        {QStringLiteral("client_id"), r.clientId},
        {QStringLiteral("redirect_uri"), r.redirectUri},
        {QStringLiteral("response_type"), r.responseType},
        {QStringLiteral("scope"), QStringLiteral("openid email profile")},
        {QStringLiteral("code_challenge"), r.challenge},
        {QStringLiteral("code_challenge_method"), r.method},
        {QStringLiteral("state"), QStringLiteral("st-1")},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
    })));
    return url;
}

// The redirect_uri is the dev server's own callback, not the loopback as with Google: form_post
// has the browser post the result there, and the callback passes it on. That is why the loopback
// port has to travel inside the state.
QUrl appleAuthorizeUrl(const QUrl& base, const QString& state, const QString& nonceHash) {
    QUrl url = base.resolved(QUrl(QStringLiteral("/auth/authorize")));
    url.setQuery(QString::fromLatin1(test::formBody({
        {QStringLiteral("client_id"), DevServerOptions{}.appleServiceId},
        {QStringLiteral("redirect_uri"),
         base.resolved(QUrl(QStringLiteral("/auth/apple/callback"))).toString()},
        {QStringLiteral("response_type"), QStringLiteral("code id_token")},
        {QStringLiteral("response_mode"), QStringLiteral("form_post")},
        {QStringLiteral("scope"), QStringLiteral("name email")},
        {QStringLiteral("state"), state},
        {QStringLiteral("nonce"), nonceHash},
    })));
    return url;
}

}  // namespace

// QtTest keeps column values in QVariant, so addColumn and QFETCH need the struct as a metatype.
// The macro specialises a Qt template and has to stand at global scope, after the namespace
// closes.
Q_DECLARE_METATYPE(GoogleRequest)

class TestOAuthPages : public QObject {
    Q_OBJECT

private:
    // QtTest runs every slot on one object, so this server and what it remembers carry over from
    // test to test. A test that scripts an error must therefore also use it up, or the next
    // authorisation would receive it.
    test::DevServerFixture dev_;
    test::WebClient web_;

    QUrl at(const char* path) const { return dev_.baseUrl().resolved(QUrl(QLatin1String(path))); }

    // Runs a full authorisation with the default request and takes the code out of the redirect.
    // It is fully decoded because exchange() encodes it again; leftover percent signs would be
    // encoded twice. Without a code in the answer the result is an empty string.
    QString googleCode() {
        const auto answer = web_.get(googleAuthorizeUrl(dev_.baseUrl(), GoogleRequest{}));
        return answer.locationQuery().queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }

    // The client id and grant type stay fixed; what a row can get wrong is passed in. A code
    // belongs to the challenge and redirect_uri of its authorisation, so a successful call needs
    // kVerifier and kRedirect with a code from googleCode().
    test::WebResponse exchange(const QString& code, const QString& verifier,
                               const QString& redirect, const QString& secret) {
        return web_.post(
            at("/token"),
            test::formBody({{QStringLiteral("code"), code},
                            {QStringLiteral("client_id"), DevServerOptions{}.googleClientId},
                            {QStringLiteral("client_secret"), secret},
                            {QStringLiteral("redirect_uri"), redirect},
                            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                            {QStringLiteral("code_verifier"), verifier}}),
            "application/x-www-form-urlencoded");
    }

private Q_SLOTS:
    void googleRedirectsToTheLoopbackWithStateAndCode() {
        const auto answer = web_.get(googleAuthorizeUrl(dev_.baseUrl(), GoogleRequest{}));
        QCOMPARE(answer.status, 302);
        // The order of the query items is pinned here, but the prefix would also match an empty
        // code. The next line therefore runs a second authorisation and checks the code itself.
        QVERIFY(answer.location.startsWith(kRedirect.toUtf8() + "?state=st-1&code="));
        QVERIFY(!googleCode().isEmpty());
    }

    void googleRefusesMalformedAuthorisation_data() {
        QTest::addColumn<GoogleRequest>("request");
        GoogleRequest r;
        r.clientId = QStringLiteral("other-client");
        QTest::newRow("unknown client") << r;
        // Back to the defaults before each new row; otherwise the unknown client would stay in the
        // request and hide whether the redirect is checked at all.
        r = {};
        r.redirectUri = QStringLiteral("https://elsewhere.example/");
        QTest::newRow("not loopback") << r;
        r = {};
        // Same host and port as kRedirect, so the path alone is the reason for the refusal.
        r.redirectUri = QStringLiteral("http://127.0.0.1:53123/cb");
        QTest::newRow("loopback with a path") << r;
        r = {};
        r.method = QStringLiteral("plain");
        QTest::newRow("plain challenge") << r;
        r = {};
        r.responseType = QStringLiteral("token");
        QTest::newRow("implicit flow") << r;
    }

    void googleRefusesMalformedAuthorisation() {
        QFETCH(GoogleRequest, request);
        const auto answer = web_.get(googleAuthorizeUrl(dev_.baseUrl(), request));
        QCOMPARE(answer.status, 400);
        // The refusal stays on the server's own page. Redirecting with an error would send the
        // browser to the very address that two of the rows expect to be refused.
        QVERIFY(answer.location.isEmpty());
    }

    void googleScriptedErrorComesOnce() {
        dev_.server().identity().setNextOAuthError(OAuthProvider::google,
                                                   QStringLiteral("access_denied"));
        // This request uses up the scripted error. Unlike a malformed request it is well formed,
        // so the error travels by redirect, with the state that lets the app match it to its
        // attempt.
        const auto refused = web_.get(googleAuthorizeUrl(dev_.baseUrl(), GoogleRequest{}));
        QCOMPARE(refused.status, 302);
        const QUrlQuery query = refused.locationQuery();
        QCOMPARE(query.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
        QCOMPARE(query.queryItemValue(QStringLiteral("state")), QStringLiteral("st-1"));
        QVERIFY(!query.hasQueryItem(QStringLiteral("code")));
        // The same request now yields a code, which shows that the error was dropped after one
        // use.
        QVERIFY(!googleCode().isEmpty());
    }

    void googleCodeExchange_data() {
        QTest::addColumn<QString>("verifier");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("secret");
        // True spends the code in a correct exchange before the one under test.
        QTest::addColumn<bool>("reuse");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString secret = DevServerOptions{}.googleClientSecret;
        QTest::newRow("right verifier")
            << kVerifier << kRedirect << secret << false << 200 << QString();
        // As long as the right verifier, so the mismatch lies in the content and not in the
        // length.
        QTest::newRow("wrong verifier") << QString(86, QLatin1Char('w')) << kRedirect << secret
                                        << false << 400 << QStringLiteral("invalid_grant");
        QTest::newRow("reused code")
            << kVerifier << kRedirect << secret << true << 400 << QStringLiteral("invalid_grant");
        // Also a loopback address with a bare slash; it fails because it differs from the
        // redirect_uri the code was issued for.
        QTest::newRow("other redirect_uri")
            << kVerifier << QStringLiteral("http://127.0.0.1:1/") << secret << false << 400
            << QStringLiteral("invalid_grant");
        // A client that fails to authenticate gets 401 invalid_client, while a bad grant gets 400
        // invalid_grant.
        QTest::newRow("wrong secret") << kVerifier << kRedirect << QStringLiteral("guess") << false
                                      << 401 << QStringLiteral("invalid_client");
    }

    void googleCodeExchange() {
        QFETCH(QString, verifier);
        QFETCH(QString, redirect);
        QFETCH(QString, secret);
        QFETCH(bool, reuse);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Each row fetches its own code, so one spent by an earlier row cannot affect this one.
        const QString code = googleCode();
        if (reuse) {
            // This first exchange must succeed; only then does the failure of the second prove
            // that a code works once.
            QCOMPARE(exchange(code, kVerifier, kRedirect, secret).status, 200);
        }
        const auto answer = exchange(code, verifier, redirect, secret);
        QCOMPARE(answer.status, status);
        const auto json = answer.json();
        if (status == 200) {
            QVERIFY(!json.at("id_token").get<std::string>().empty());
            QCOMPARE(json.at("token_type").get<std::string>(), std::string("Bearer"));
            QCOMPARE(json.at("expires_in").get<int>(), 3599);
        } else {
            QCOMPARE(QString::fromStdString(json.at("error").get<std::string>()), error);
            QVERIFY(!json.contains("id_token"));
        }
    }

    // The page posts to the callback, which sends the browser on to the loopback port named
    // in the state; the user object comes with the first sign-in of an account only.
    void appleAuthorizeCallbackAndLoopback() {
        dev_.server().identity().setAppleAccount(QStringLiteral("ann@example.test"), true,
                                                 QStringLiteral("Ann"), QStringLiteral("Lee"));
        const QString state = QStringLiteral("53124.abc");
        const auto page = web_.get(appleAuthorizeUrl(dev_.baseUrl(), state, QStringLiteral("h")));
        QCOMPARE(page.status, 200);
        const test::HtmlForm form = test::parseForm(page.body);
        QCOMPARE(form.action, at("/auth/apple/callback").toString());
        QCOMPARE(form.field(QStringLiteral("state")), state);
        QVERIFY(!form.field(QStringLiteral("code")).isEmpty());
        QVERIFY(!form.field(QStringLiteral("id_token")).isEmpty());
        const auto user = nlohmann::json::parse(form.field(QStringLiteral("user")).toStdString());
        QCOMPARE(user.at("name").at("firstName").get<std::string>(), std::string("Ann"));
        QCOMPARE(user.at("email").get<std::string>(), std::string("ann@example.test"));

        // Posting every parsed field to the form's action does what the browser would do when the
        // page submits itself.
        const auto back = web_.post(QUrl(form.action), test::formBody(form.fields),
                                    "application/x-www-form-urlencoded");
        // 303 makes the browser follow with a GET, so the posted fields are not sent again to the
        // loopback.
        QCOMPARE(back.status, 303);
        QVERIFY(back.location.startsWith("http://127.0.0.1:53124/?state=53124.abc&id_token="));
        const QUrlQuery query = back.locationQuery();
        QCOMPARE(query.queryItemValue(QStringLiteral("id_token")),
                 form.field(QStringLiteral("id_token")));
        // The user object is JSON, whose quotes and braces are percent-encoded in a URL, so it
        // needs full decoding before the comparison.
        QCOMPARE(query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded),
                 form.field(QStringLiteral("user")));
        // The page's form had a code, but the callback keeps it back: the loopback gets the token
        // and the user.
        QVERIFY(!query.hasQueryItem(QStringLiteral("code")));

        const auto again = web_.get(appleAuthorizeUrl(dev_.baseUrl(), state, QStringLiteral("h")));
        QVERIFY(!test::parseForm(again.body).has(QStringLiteral("user")));
    }

    void appleScriptedErrorReachesTheLoopback() {
        dev_.server().identity().setNextOAuthError(OAuthProvider::apple,
                                                   QStringLiteral("user_cancelled"));
        const auto page =
            web_.get(appleAuthorizeUrl(dev_.baseUrl(), QStringLiteral("4000.s"), QString()));
        const test::HtmlForm form = test::parseForm(page.body);
        QCOMPARE(form.field(QStringLiteral("error")), QStringLiteral("user_cancelled"));
        QVERIFY(!form.has(QStringLiteral("id_token")));
        const auto back = web_.post(QUrl(form.action), test::formBody(form.fields),
                                    "application/x-www-form-urlencoded");
        QCOMPARE(back.status, 303);
        // Comparing the whole location also rules out extra items such as a token. The port 4000
        // again comes from the state, so an error must carry the state as well.
        QCOMPARE(back.location,
                 QByteArray("http://127.0.0.1:4000/?state=4000.s&error=user_cancelled"));
    }

    void appleCallbackNeedsAPortInTheState_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("no port") << QStringLiteral("abc.def");
        QTest::newRow("empty") << QString();
        // Ports end at 65535, so being all digits is not enough.
        QTest::newRow("out of range") << QStringLiteral("70000.x");
        QTest::newRow("host smuggled") << QStringLiteral("80@evil.example.x");
    }

    void appleCallbackNeedsAPortInTheState() {
        QFETCH(QString, state);
        // The callback is posted to directly, without an authorize page, so the test can choose
        // any state.
        const auto answer =
            web_.post(at("/auth/apple/callback"),
                      test::formBody({{QStringLiteral("state"), state},
                                      {QStringLiteral("id_token"), QStringLiteral("t")}}),
                      "application/x-www-form-urlencoded");
        QCOMPARE(answer.status, 400);
        QVERIFY(answer.location.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOAuthPages)
#include "tst_oauth_pages.moc"
