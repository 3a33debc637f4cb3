#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace orbelin::test {

// Plays the system browser for the desktop sign-ins: GETs the URL it is sent to (trusting
// the dev server's CA), follows 301/302/303/307/308 with a GET (also to the http://127.0.0.1
// loopback) and, for a 200 HTML page holding a <form method="post">, posts its hidden inputs to the
// form's action and follows on, at most 10 steps per visit.
class FakeBrowser : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        visit,        // open and browse
        neverReturn,  // open (the launcher says true) but never load anything
        failToOpen,   // the launcher says false
    };

    struct Page {
        QByteArray method;
        QUrl url;
        int status = 0;  // 0: no HTTP answer (see error)
        QByteArray contentType;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        std::optional<QUrl> location;
    };

    FakeBrowser();
    ~FakeBrowser() override;

    // The launcher to hand to the sign-ins in place of the system browser.
    std::function<bool(const QUrl&)> launcher();
    bool open(const QUrl& url);

    void setMode(Mode mode) { mode_ = mode; }

    // Every URL the launcher was given, also when it refused to open it.
    QList<QUrl> openedUrls() const { return opened_; }
    // Every answer of every visit, redirect steps included, in order.
    QList<Page> pages() const { return pages_; }
    // The last page of each finished visit, in the order the visits finished.
    QList<Page> finalPages() const { return finals_; }
    bool isIdle() const { return inFlight_ == 0; }

    // Runs the event loop until every visit has finished; false when the deadline passed.
    bool waitUntilIdle(int timeoutMs = 20000);
    // Visits the URL like open() does and waits for the visit's final page.
    Page visitAndWait(const QUrl& url, int timeoutMs = 20000);

private:
    void request(QByteArray method, const QUrl& url, const QByteArray& formBody, int step,
                 std::shared_ptr<std::optional<Page>> final);
    void onFinished(QNetworkReply* reply, int step, std::shared_ptr<std::optional<Page>> final);
    void finish(const Page& page, const std::shared_ptr<std::optional<Page>>& final);

    std::unique_ptr<QNetworkAccessManager> manager_;
    Mode mode_ = Mode::visit;
    QList<QUrl> opened_;
    QList<Page> pages_;
    QList<Page> finals_;
    int inFlight_ = 0;
};

}  // namespace orbelin::test
