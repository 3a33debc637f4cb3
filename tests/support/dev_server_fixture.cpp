#include "support/dev_server_fixture.h"

#include "support/test_paths.h"

namespace orbelin::test {

DevServerFixture::DevServerFixture(devserver::DevServerOptions options) {
    options.certificatePath = devCertFile(QStringLiteral("server.pem"));
    options.privateKeyPath = devCertFile(QStringLiteral("server.key"));
    server_ = std::make_unique<devserver::DevServer>(options);
    server_->listen(0);
}

DevServerFixture::~DevServerFixture() = default;

QString DevServerFixture::caCertificatePath() {
    return devCertFile(QStringLiteral("ca.pem"));
}

}  // namespace orbelin::test
