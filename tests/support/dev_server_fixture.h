#pragma once

#include "devserver/dev_server.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>

namespace orbelin::test {

// An in-process dev server on a free 127.0.0.1 port with the build's development
// certificate and in-memory state; it stops when the fixture goes away. Clients trust it
// through caCertificatePath(). The certificate paths of the options are filled in.
class DevServerFixture {
public:
    explicit DevServerFixture(devserver::DevServerOptions options = {});
    ~DevServerFixture();
    DevServerFixture(const DevServerFixture&) = delete;
    DevServerFixture& operator=(const DevServerFixture&) = delete;

    devserver::DevServer& server() { return *server_; }
    QUrl baseUrl() const { return server_->baseUrl(); }

    static QString caCertificatePath();

private:
    std::unique_ptr<devserver::DevServer> server_;
};

}  // namespace orbelin::test
