#include "support/dev_server_fixture.h"

namespace orbelin::test {

namespace {

QString devCertFile(const char* name) {
    return QStringLiteral(ORBELIN_DEVCERT_DIR "/") + QLatin1String(name);
}

}  // namespace

DevServerFixture::DevServerFixture(devserver::DevServerOptions options) {
    options.certificatePath = devCertFile("server.pem");
    options.privateKeyPath = devCertFile("server.key");
    server_ = std::make_unique<devserver::DevServer>(options);
    server_->listen(0);
}

DevServerFixture::~DevServerFixture() = default;

QString DevServerFixture::caCertificatePath() {
    return devCertFile("ca.pem");
}

}  // namespace orbelin::test
