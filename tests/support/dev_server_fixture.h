#pragma once

#include "devserver/dev_server.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

class QThread;

namespace orbelin::test {

// A 127.0.0.1 port nobody listens on (connections to it are refused).
inline quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Where the dev server's sockets and state live. A benchmark that times the client end to end
// gives the server its own thread, as a real server is another machine; tests keep it on
// theirs, so they can read its state directly.
enum class ServerThread { caller, own };

// An in-process dev server on a free 127.0.0.1 port with the build's development
// certificate and in-memory state; it stops when the fixture goes away. Clients trust it
// through caCertificatePath(). The certificate paths of the options are filled in.
class DevServerFixture {
public:
    explicit DevServerFixture(devserver::DevServerOptions options = {},
                              ServerThread where = ServerThread::caller);
    ~DevServerFixture();
    DevServerFixture(const DevServerFixture&) = delete;
    DevServerFixture& operator=(const DevServerFixture&) = delete;

    // Only from the server's thread when it has its own: use onServer() then.
    devserver::DevServer& server() { return *server_; }
    QUrl baseUrl() const { return server_->baseUrl(); }

    // Runs `fn(server())` on the server's thread and waits for it; what it throws is thrown
    // here.
    template <typename Fn>
    auto onServer(Fn&& fn) -> std::invoke_result_t<Fn&, devserver::DevServer&> {
        using Result = std::invoke_result_t<Fn&, devserver::DevServer&>;
        if constexpr (std::is_void_v<Result>) {
            runThere([&] { fn(*server_); });
        } else {
            std::optional<Result> result;
            runThere([&] { result.emplace(fn(*server_)); });
            return std::move(*result);
        }
    }

    static QString caCertificatePath();

private:
    // Runs `job` on the server's thread, or here when it has none, and waits for it; what it
    // throws is thrown here.
    template <typename Job>
    void runThere(Job job) {
        if (!thread_) {
            job();
            return;
        }
        std::exception_ptr error;
        QMetaObject::invokeMethod(
            anchor_.get(),
            [&] {
                try {
                    job();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error) {
            std::rethrow_exception(error);
        }
    }

    void stopThread();

    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> anchor_;  // lives on thread_, the target of onServer()
    std::unique_ptr<devserver::DevServer> server_;
};

}  // namespace orbelin::test
