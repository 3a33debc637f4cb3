#include "support/dev_server_fixture.h"

#include "support/test_paths.h"

#include <QtCore/QThread>

namespace orbelin::test {

DevServerFixture::DevServerFixture(devserver::DevServerOptions options, ServerThread where) {
    options.certificatePath = devCertFile(QStringLiteral("server.pem"));
    options.privateKeyPath = devCertFile(QStringLiteral("server.key"));
    if (where == ServerThread::own) {
        thread_ = std::make_unique<QThread>();
        thread_->setObjectName(QStringLiteral("dev-server"));
        anchor_ = std::make_unique<QObject>();
        anchor_->moveToThread(thread_.get());
        thread_->start();
    }
    // Made where it runs, so its sockets and timers belong to that thread.
    try {
        runThere([&] {
            server_ = std::make_unique<devserver::DevServer>(options);
            server_->listen(0);
        });
    } catch (...) {
        stopThread();
        throw;
    }
}

DevServerFixture::~DevServerFixture() {
    runThere([this] { server_.reset(); });
    stopThread();
}

void DevServerFixture::stopThread() {
    if (thread_) {
        thread_->quit();
        thread_->wait();
        anchor_.reset();  // its thread has ended, so nothing can deliver to it any more
        thread_.reset();
    }
}

QString DevServerFixture::caCertificatePath() {
    return devCertFile(QStringLiteral("ca.pem"));
}

}  // namespace orbelin::test
