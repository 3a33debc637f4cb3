// orbelin-devserver: the development backend as a program, for scripts and manual runs.
#include "devserver/dev_server.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <cstdio>
#include <exception>

// Exits with 2 for a bad port, 1 when setting up or starting the server throws, and otherwise with
// the event loop's own result.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbelin-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Orbelin development backend (HTTPS on 127.0.0.1)"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0 = any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    // The macro has to expand to a string literal, because QStringLiteral builds the text at
    // compile time.
    const QString certDir = QStringLiteral(ORBELIN_DEVCERT_DIR);
    const QCommandLineOption certOption(
        QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."), QStringLiteral("file"),
        certDir + QStringLiteral("/server.pem"));
    const QCommandLineOption keyOption(
        QStringLiteral("key"), QStringLiteral("Server private key (PEM)."), QStringLiteral("file"),
        certDir + QStringLiteral("/server.key"));
    const QCommandLineOption dbOption(
        QStringLiteral("db"), QStringLiteral("SQLite file for the state (default: memory)."),
        QStringLiteral("file"));
    const QCommandLineOption testApiOption(QStringLiteral("test-api"),
                                           QStringLiteral("Serve the test controls under /test/."));
    // An untouched options object supplies the defaults below, so they are defined in one place
    // for this program and for code that builds DevServerOptions itself.
    const orbelin::devserver::DevServerOptions defaults;
    const QCommandLineOption identityKeyOption(
        QStringLiteral("identity-api-key"),
        QStringLiteral("Web API key the identity provider calls must carry."),
        QStringLiteral("key"), defaults.identityApiKey);
    const QCommandLineOption googleClientIdOption(
        QStringLiteral("google-client-id"), QStringLiteral("OAuth client id of the Google page."),
        QStringLiteral("id"), defaults.googleClientId);
    const QCommandLineOption googleSecretOption(
        QStringLiteral("google-client-secret"),
        QStringLiteral("OAuth client secret the Google token exchange checks."),
        QStringLiteral("secret"), defaults.googleClientSecret);
    const QCommandLineOption appleServiceOption(QStringLiteral("apple-service-id"),
                                                QStringLiteral("Service id of the Apple page."),
                                                QStringLiteral("id"), defaults.appleServiceId);
    parser.addOptions({portOption, certOption, keyOption, dbOption, testApiOption,
                       identityKeyOption, googleClientIdOption, googleSecretOption,
                       appleServiceOption});
    // Prints the message and ends the process by itself on --help or an unknown option, so the
    // code below runs only with arguments that parsed.
    parser.process(app);

    bool portValid = false;
    const uint port = parser.value(portOption).toUInt(&portValid);
    // Text and negative numbers fail toUInt, while 70000 parses and is caught by the range check.
    // Without that check the cast to quint16 would wrap: 65536 would become 0 and quietly ask for
    // any free port.
    if (!portValid || port > 65535) {
        std::fprintf(stderr, "orbelin-devserver: invalid --port\n");
        return 2;
    }

    orbelin::devserver::DevServerOptions options;
    options.certificatePath = parser.value(certOption);
    options.privateKeyPath = parser.value(keyOption);
    // This option has no default value, so leaving out --db passes an empty path, the case its
    // help text describes as memory.
    options.databasePath = parser.value(dbOption);
    options.testApi = parser.isSet(testApiOption);
    options.identityApiKey = parser.value(identityKeyOption);
    options.googleClientId = parser.value(googleClientIdOption);
    options.googleClientSecret = parser.value(googleSecretOption);
    options.appleServiceId = parser.value(appleServiceOption);

    try {
        // The server lives in the same scope as exec(), so it exists for as long as the event loop
        // runs. Moving exec() out of the block would destroy it first.
        orbelin::devserver::DevServer server(options);
        const quint16 bound = server.listen(static_cast<quint16>(port));
        // Prints the port returned by listen() and not the requested one, because with --port 0
        // this line is how a script learns where to connect.
        std::printf("listening https://127.0.0.1:%u\n", static_cast<unsigned>(bound));
        // Output to a pipe is normally buffered, and the process now stays in the event loop, so a
        // script waiting for the line might not see it without the flush.
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orbelin-devserver: %s\n", error.what());
        return 1;
    }
}
