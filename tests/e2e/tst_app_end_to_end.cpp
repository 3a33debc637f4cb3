// The real program, under Xvfb against the dev server: a new user signs up with e-mail,
// verifies, names herself and reaches the chats; started again, the program goes straight
// to the home shell from the stored session.
#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QtTest>

#include <memory>

using namespace orbelin;

namespace {

// Ceilings, not waits: each wait ends once its condition holds or the program has ended.
// A sanitized program on a machine under load can take a minute to start.
constexpr int kStartMs = 180000;
// Bounds the answer to one command, and the program's exit after quit.
constexpr int kStepMs = 120000;

// A virtual X server of its own, on the display number it picks.
class VirtualDisplay {
public:
    VirtualDisplay() {
        // With -displayfd 1, Xvfb picks a free display number itself and prints it on standard
        // output once it is ready, so parallel runs do not compete for a fixed number.
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.start();
        // The process state is part of the condition so that a missing or failing Xvfb ends the
        // wait at once. The line is checked again because the wait may have ended for that reason;
        // a printed "7" becomes ":7".
        if (test::pumpUntil(
                [this] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; },
                kStartMs) &&
            server_.canReadLine()) {
            name_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine().trimmed());
        }
    }
    ~VirtualDisplay() {
        // Asks Xvfb to end by itself and gives it five seconds. The display must outlive each
        // program drawn on it, so it is declared before the runs.
        server_.terminate();
        server_.waitForFinished(5000);
    }
    QString name() const { return name_; }  // empty: Xvfb did not start

private:
    QProcess server_;
    QString name_;
};

// One run of the program with the given home, reached through its UI driver.
class AppRun {
public:
    AppRun(const QString& display, const QString& home, test::DevServerFixture& dev) {
        // Listening starts before the program does, so its first attempt to connect finds the
        // socket. The random name keeps simultaneous runs apart.
        driverServer_.listen(QStringLiteral("orbelin-e2e-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString origin = dev.baseUrl().toString(QUrl::StripTrailingSlash);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The home and the XDG folders all lie under the given folder, which keeps the user's own
        // settings out of the test. A second run with the same folder finds what the first one
        // stored.
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        QDir(home).mkpath(QStringLiteral("run"));
        // The XDG rules ask for a runtime folder that its owner alone can access. It has to exist
        // before the program starts; on a second run both calls simply repeat.
        QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                 QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
        env.insert(QStringLiteral("ORBELIN_SECURE_STORAGE"), QStringLiteral("development-file"));
        // The API and both identity hosts share one origin, so the single dev server sees all
        // these requests and can count them.
        env.insert(QStringLiteral("ORBELIN_API_BASE_URL"), origin);
        env.insert(QStringLiteral("ORBELIN_IDENTITY_ACCOUNTS_HOST"), origin);
        env.insert(QStringLiteral("ORBELIN_IDENTITY_TOKEN_HOST"), origin);
        env.insert(QStringLiteral("ORBELIN_IDENTITY_API_KEY"),
                   devserver::DevServerOptions().identityApiKey);
        env.insert(QStringLiteral("ORBELIN_UI_DRIVER"), driverServer_.fullServerName());
        // A leak report at exit would change the exit code of a sanitized build, and quit()
        // accepts nothing but 0. Other builds ignore the variable.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        app_.setProcessEnvironment(env);
        app_.setProcessChannelMode(QProcess::MergedChannels);
        app_.start(QStringLiteral(ORBELIN_LAUNCHER), {});
        // If the program ends before it connects, the wait stops early and driver_ stays null,
        // which connected() reports. The socket is a child of driverServer_, so it is not deleted
        // here.
        if (test::pumpUntil([this] { return driverServer_.hasPendingConnections() || !running(); },
                            kStartMs) &&
            driverServer_.hasPendingConnections()) {
            driver_ = driverServer_.nextPendingConnection();
        }
    }
    ~AppRun() {
        // After a successful quit() there is nothing left to do. When a check fails, the test
        // function returns early and this stops the program before its display and server go away.
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(5000);
        }
    }

    bool connected() const { return driver_ != nullptr; }
    bool running() const { return app_.state() != QProcess::NotRunning; }

    // Sends one command and waits for its answer; the event loop runs meanwhile, so the
    // dev server in this process keeps serving the program.
    QString send(const QString& command) {
        // Failures come back as text too, so a caller that compares with "ok" handles them all in
        // one place and can show the reason.
        if (!driver_) {
            return QStringLiteral("error not connected");
        }
        driver_->write(command.toUtf8() + '\n');
        test::pumpUntil([this] { return driver_->canReadLine() || !running(); }, kStepMs);
        // The answer is looked for before the process state: a program that replied and then
        // ended, as after "quit", has still answered.
        if (!driver_->canReadLine()) {
            return (running() ? QStringLiteral("timed out: ") : QStringLiteral("ended at: ")) +
                   command;
        }
        return QString::fromUtf8(driver_->readLine()).trimmed();
    }

    bool quit() {
        if (send(QStringLiteral("quit")) != QLatin1String("ok")) {
            return false;
        }
        test::pumpUntil([this] { return !running(); }, kStepMs);
        // The wait's own result is not needed, since the state is asked again here. A crash while
        // shutting down fails on the exit status, even though "quit" was answered with "ok".
        return app_.state() == QProcess::NotRunning && app_.exitStatus() == QProcess::NormalExit &&
               app_.exitCode() == 0;
    }

    // What the program printed and where it stands, for a failure's message.
    QByteArray output() {
        // Reading empties the buffer, so a second call returns only what was printed since the
        // first.
        QByteArray out = app_.readAll();
        out += app_.state() == QProcess::NotRunning
                   ? "\n(the program has ended: exit code " + QByteArray::number(app_.exitCode()) +
                         ", " + app_.errorString().toUtf8() + ")"
                   : QByteArray("\n(the program is running)");
        return out;
    }

private:
    QLocalServer driverServer_;
    QLocalSocket* driver_ = nullptr;
    QProcess app_;
};

// A macro, because QCOMPARE leaves the function it stands in: inside a helper it would end the
// helper and let the test go on. On a failure it first asks the program where it is and prints its
// output, while the run still exists. QStringLiteral needs the command as a literal.
#define STEP(run, command)                                                      \
    do {                                                                        \
        const QString answer = (run).send(QStringLiteral(command));             \
        if (answer != QLatin1String("ok")) {                                    \
            qWarning().noquote() << "at" << (run).send(QStringLiteral("where")) \
                                 << QString::fromUtf8((run).output());          \
        }                                                                       \
        QCOMPARE(answer, QStringLiteral("ok"));                                 \
    } while (false)

}  // namespace

class AppEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signUpThenRestoreTheSession() {
        VirtualDisplay display;
        if (display.name().isEmpty()) {
            QFAIL("Xvfb did not start");
        }
        // Shared by both runs; it carries the stored session from the first to the second.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        test::DevServerFixture dev;
        auto& server = dev.server();
        const QString email = QStringLiteral("ann@example.test");

        {
            // The block ends the first run completely before the second starts on the same home
            // folder.
            AppRun run(display.name(), home.path(), dev);
            QVERIFY2(run.connected(), run.output().constData());
            STEP(run, "route /sign-in");
            STEP(run, "click createAccount");
            STEP(run, "route /sign-up");
            STEP(run, "type email ann@example.test");
            STEP(run, "type password abcdefgh1");
            STEP(run, "type confirmPassword abcdefgh1");
            STEP(run, "click submit");
            STEP(run, "route /verify-email");
            STEP(run, "wait verified");
            // Takes the place of opening the link in the mail. It must come before the click, as
            // the next route expected is the one for a verified user.
            server.identity().setEmailVerified(email, true);
            STEP(run, "click verified");
            STEP(run, "route /profile/name");
            STEP(run, "type name Ann Example");
            STEP(run, "click submit");
            STEP(run, "route /home/chats");
            STEP(run, "wait homeShell");
            QVERIFY2(run.quit(), run.output().constData());
        }
        // Exactly one: a form submitted twice or a silent retry would show up here as two.
        QCOMPARE(
            server.requests().count(QStringLiteral("POST"), QStringLiteral("/v1/accounts:signUp")),
            1);

        // Started again: the stored session opens the home shell; nothing signs in anew.
        server.requests().clear();
        {
            // Same home and same server, but no sign-in steps: the first thing asked for is
            // already the chats route.
            AppRun run(display.name(), home.path(), dev);
            QVERIFY2(run.connected(), run.output().constData());
            STEP(run, "route /home/chats");
            STEP(run, "wait homeShell");
            // The settings page, a placeholder still, lists this computer's session.
            STEP(run, "click sidebarSettings");
            STEP(run, "wait devicesList");
            QVERIFY2(run.quit(), run.output().constData());
        }
        // The log was cleared between the runs, so a zero shows that the second run reached the
        // home shell without either password request.
        for (const char* path : {"/v1/accounts:signUp", "/v1/accounts:signInWithPassword"}) {
            QCOMPARE(server.requests().count(QStringLiteral("POST"), QString::fromLatin1(path)), 0);
        }
    }
};

// The test itself needs an event loop but no display; the program it starts is what draws on Xvfb.
QTEST_GUILESS_MAIN(AppEndToEndTest)
#include "tst_app_end_to_end.moc"
