/*
 * Plays the part of a web browser in tests: it fetches a page, follows redirects and submits forms
 * made of hidden fields until it reaches a page that leads nowhere further. A visit is a chain in
 * which request() sends one step and onFinished() records the page, then either calls request()
 * again or ends the chain in finish(). The step number and a shared holder for the last page
 * travel along the chain, and the holder lets a waiting caller see the end. A counter of open
 * replies tells when the browser is idle. Everything runs on the event loop, so the loop must be
 * pumped for a visit to progress.
 */
#include "support/fake_browser.h"

#include "support/dev_server_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

namespace orbelin::test {

namespace {

// Steps count from 0 and another is sent while step + 1 is below this, so one visit makes at most
// ten requests.
constexpr int kMaxSteps = 10;

// Numeric references are decoded in one pass, copying the text between them, and the five named
// ones are replaced afterwards.
QString htmlUnescape(QString text) {
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    QString out;
    qsizetype last = 0;
    auto it = numeric.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        bool ok = false;
        // The optional x selects the base: &#x27; is read as hexadecimal and &#39; as decimal, and
        // both give code 39, an apostrophe.
        const uint code = match.captured(2).toUInt(&ok, match.captured(1).isEmpty() ? 10 : 16);
        const char32_t ch = static_cast<char32_t>(code);
        // A number that does not parse, such as &#1f; without the x, is kept as it was written.
        out += ok ? QString::fromUcs4(&ch, 1) : match.captured(0);
        last = match.capturedEnd();
    }
    out += text.mid(last);
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // Comes last so that its result is not decoded again: &amp;lt; must become &lt; and not <.
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

// Names are lowercased and values unescaped, so lookups must use lowercase names. An attribute
// without an equals sign is not listed.
QList<std::pair<QString, QString>> attributes(const QString& tagBody) {
    // Group 1 is the name; groups 2, 3 and 4 are the double-quoted, single-quoted and bare forms
    // of the value, of which one takes part in a match.
    static const QRegularExpression attr(QStringLiteral(
        R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"));
    QList<std::pair<QString, QString>> out;
    auto it = attr.globalMatch(tagBody);
    while (it.hasNext()) {
        const auto match = it.next();
        QString value = match.captured(2);
        // The start is -1 for a group that took no part, which tells an empty '' from a value
        // written in another form.
        if (match.capturedStart(3) >= 0) {
            value = match.captured(3);
        } else if (match.capturedStart(4) >= 0) {
            value = match.captured(4);
        }
        out.append({match.captured(1).toLower(), htmlUnescape(value)});
    }
    return out;
}

// The first of several equal names wins; a missing one gives an empty string, which callers treat
// like an empty value.
QString attribute(const QList<std::pair<QString, QString>>& attrs, const QString& name) {
    for (const auto& [key, value] : attrs) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

struct PostForm {
    QUrl action;
    QByteArray body;
};

// Returns the first form whose method is post, ready to send, or nothing when the page has none.
std::optional<PostForm> postFormOf(const QByteArray& html, const QUrl& base) {
    const QString text = QString::fromUtf8(html);
    static const QRegularExpression formTag(QStringLiteral(R"(<form\b([^>]*)>)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression inputTag(QStringLiteral(R"(<input\b([^>]*)>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    auto forms = formTag.globalMatch(text);
    while (forms.hasNext()) {
        const auto form = forms.next();
        const auto attrs = attributes(form.captured(1));
        // A form without a method fails this test too, as HTML makes it a GET form.
        if (attribute(attrs, QStringLiteral("method")).toLower() != QStringLiteral("post")) {
            continue;
        }
        qsizetype end =
            text.indexOf(QStringLiteral("</form"), form.capturedEnd(), Qt::CaseInsensitive);
        // An unclosed form reaches to the end of the page.
        if (end < 0) {
            end = text.size();
        }
        const QString inner = text.mid(form.capturedEnd(), end - form.capturedEnd());
        PostForm result;
        result.action = base.resolved(QUrl(attribute(attrs, QStringLiteral("action"))));
        auto inputs = inputTag.globalMatch(inner);
        while (inputs.hasNext()) {
            const auto input = attributes(inputs.next().captured(1));
            // Fields that a user would fill in or click are left out of the body.
            if (attribute(input, QStringLiteral("type")).toLower() != QStringLiteral("hidden")) {
                continue;
            }
            if (!result.body.isEmpty()) {
                result.body += '&';
            }
            // Encoding keeps separators inside a value from splitting it: a b&c is sent as
            // a%20b%26c.
            result.body += QUrl::toPercentEncoding(attribute(input, QStringLiteral("name"))) + '=' +
                           QUrl::toPercentEncoding(attribute(input, QStringLiteral("value")));
        }
        return result;
    }
    return std::nullopt;
}

// Parameters are cut off first, so "Text/HTML; charset=utf-8" counts as HTML; a missing header
// does not.
bool isHtml(const QByteArray& contentType) {
    return contentType.split(';').first().trimmed().toLower() == "text/html";
}

}  // namespace

FakeBrowser::FakeBrowser() : manager_(std::make_unique<QNetworkAccessManager>()) {
    manager_->setProxy(QNetworkProxy::NoProxy);
    // Qt must not follow redirects itself, or the pages in between would never reach onFinished()
    // and pages_.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FakeBrowser::~FakeBrowser() = default;

std::function<bool(const QUrl&)> FakeBrowser::launcher() {
    // The returned function may outlive the browser; the guarded pointer then turns null and the
    // function reports failure.
    QPointer<FakeBrowser> self(this);
    return [self](const QUrl& url) {
        return self ? self->open(url) : false;
    };
}

bool FakeBrowser::open(const QUrl& url) {
    // Recorded before the mode is looked at, so refused addresses are listed as well.
    opened_.append(url);
    if (mode_ == Mode::failToOpen) {
        return false;
    }
    if (mode_ == Mode::visit) {
        // Sends the first request and returns without waiting. No one reads this holder; the
        // result is found in finals_.
        request("GET", url, {}, 0, std::make_shared<std::optional<Page>>());
    }
    return true;
}

bool FakeBrowser::waitUntilIdle(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // A follow-up request is counted in the same call that uncounts the finished one, so the loop
    // cannot see zero in the middle of a chain.
    while (inFlight_ > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return inFlight_ == 0;
}

FakeBrowser::Page FakeBrowser::visitAndWait(const QUrl& url, int timeoutMs) {
    auto final = std::make_shared<std::optional<Page>>();
    request("GET", url, {}, 0, final);
    QDeadlineTimer deadline(timeoutMs);
    while (!final->has_value() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    // A time-out yields a default Page. The chain may still be running and then writes into the
    // shared holder, not into this stack frame.
    return final->value_or(Page{});
}

void FakeBrowser::request(QByteArray method, const QUrl& url, const QByteArray& formBody, int step,
                          std::shared_ptr<std::optional<Page>> final) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (url.scheme() == QStringLiteral("https")) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The development CA is added to the system's, so certificate checks stay on and the dev
        // server still passes them.
        ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                              QSslCertificate::fromPath(DevServerFixture::caCertificatePath()));
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = nullptr;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = manager_->post(request, formBody);
    } else {
        reply = manager_->get(request);
    }
    // Kept on the reply so that onFinished() can record the method in the page.
    reply->setProperty("fakeBrowserMethod", method);
    ++inFlight_;
    // Using this as the context drops the connection when the browser is destroyed.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, step, final] { onFinished(reply, step, final); });
}

void FakeBrowser::onFinished(QNetworkReply* reply, int step,
                             std::shared_ptr<std::optional<Page>> final) {
    // The reply is still emitting its signal, so it is deleted later, from the event loop.
    reply->deleteLater();
    Page page;
    page.method = reply->property("fakeBrowserMethod").toByteArray();
    page.url = reply->url();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Stays 0 when no HTTP answer came, for instance on a refused connection.
    page.status = status.isValid() ? status.toInt() : 0;
    page.contentType = reply->rawHeader("Content-Type");
    page.body = reply->readAll();
    page.error = reply->error();
    if (reply->hasRawHeader("Location")) {
        // Location may be relative, so it is resolved against the address that sent it.
        page.location = page.url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    }
    pages_.append(page);
    --inFlight_;

    const bool redirect =
        page.location && (page.status == 301 || page.status == 302 || page.status == 303 ||
                          page.status == 307 || page.status == 308);
    if (step + 1 < kMaxSteps && redirect) {
        request("GET", *page.location, {}, step + 1, final);
        return;
    }
    if (step + 1 < kMaxSteps && page.status == 200 && isHtml(page.contentType)) {
        // An HTML page without a post form falls through and ends the chain.
        if (const auto form = postFormOf(page.body, page.url)) {
            request("POST", form->action, form->body, step + 1, final);
            return;
        }
    }
    // Also reached when the step limit is used up, so the last page may itself be a redirect or a
    // form.
    finish(page, final);
}

void FakeBrowser::finish(const Page& page, const std::shared_ptr<std::optional<Page>>& final) {
    finals_.append(page);
    *final = page;
}

}  // namespace orbelin::test
