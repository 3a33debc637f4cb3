/*
 * Checks that SessionStore and InstallIdStore keep their values in secure storage under fixed
 * keys, and what Session and DeviceDescriptor look like as JSON. The store tests work through the
 * store and then look straight into the in-memory storage, so the key names and stored texts are
 * pinned, not just the round trip. A store works on the storage it was given, so the storage is
 * declared first and outlives it. Errors and destruction in the middle of a call are brought about
 * through the storage's failNext, failKey and hold.
 */
#include "core/api/device_descriptor.h"
#include "core/api/session.h"
#include "features/auth/install_id_store.h"
#include "features/auth/session_store.h"
#include "platform/memory_secure_storage.h"
#include "support/async_test.h"

#include <QtTest/QtTest>

#include <memory>

using namespace orbelin;
using namespace orbelin::auth;
using orbelin::core::DeviceDescriptor;
using orbelin::core::Session;
using orbelin::core::SessionKind;
using platform::MemorySecureStorage;
using Op = MemorySecureStorage::Op;

class TestSessionStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refreshTokenKey() {
        MemorySecureStorage storage;
        SessionStore store(storage);
        // A missing key is an ordinary answer, not an error.
        QCOMPARE(test::await(store.readRefreshToken()), std::nullopt);
        test::await(store.writeRefreshToken(QStringLiteral("r1")));
        // The key name is part of what is tested: if it changed, tokens stored earlier would no
        // longer be found.
        QCOMPARE(storage.value(QStringLiteral("refresh_token")),
                 std::optional(QStringLiteral("r1")));
        QCOMPARE(test::await(store.readRefreshToken()), std::optional(QStringLiteral("r1")));
    }

    void linkFlag() {
        MemorySecureStorage storage;
        SessionStore store(storage);
        test::await(store.writeLinkUnconfirmed(true));
        QCOMPARE(storage.value(QStringLiteral("link_unconfirmed")),
                 std::optional(QStringLiteral("1")));
        QVERIFY(test::await(store.readLinkUnconfirmed()));
        // False is stored by removing the key, so an absent flag and a false one are the same
        // state.
        test::await(store.writeLinkUnconfirmed(false));
        QCOMPARE(storage.value(QStringLiteral("link_unconfirmed")), std::nullopt);
        QVERIFY(!test::await(store.readLinkUnconfirmed()));
        // Only "1" counts.
        storage.setValue(QStringLiteral("link_unconfirmed"), QStringLiteral("true"));
        QVERIFY(!test::await(store.readLinkUnconfirmed()));
    }

    void deleteSessionKeysKeepsInstallId() {
        MemorySecureStorage storage;
        storage.setValue(QStringLiteral("refresh_token"), QStringLiteral("r"));
        storage.setValue(QStringLiteral("link_unconfirmed"), QStringLiteral("1"));
        storage.setValue(QStringLiteral("install_id"), QStringLiteral("id"));
        SessionStore store(storage);
        test::await(store.deleteSessionKeys());
        // The order matters: the flag goes first, then the token. The log also shows that
        // install_id was not touched at all.
        const QList<MemorySecureStorage::Call> expected{
            {Op::remove, QStringLiteral("link_unconfirmed"), false},
            {Op::remove, QStringLiteral("refresh_token"), false}};
        QCOMPARE(storage.calls(), expected);
        QCOMPARE(storage.values().keys(), QStringList{QStringLiteral("install_id")});
    }

    void failuresPropagate() {
        MemorySecureStorage storage;
        SessionStore store(storage);
        // Each failure is set up right before the call that has to meet it, since failNext applies
        // to the next operation of that kind.
        storage.failNext(Op::read);
        QVERIFY_THROWS_EXCEPTION(platform::SecureStorageError,
                                 test::await(store.readRefreshToken()));
        storage.failNext(Op::write);
        QVERIFY_THROWS_EXCEPTION(platform::SecureStorageError,
                                 test::await(store.writeRefreshToken(QStringLiteral("r"))));
        // Tied to one key: the first of the two deletes fails, and deleteSessionKeys must report
        // that instead of swallowing it.
        storage.failKey(QStringLiteral("link_unconfirmed"), Op::remove);
        QVERIFY_THROWS_EXCEPTION(platform::SecureStorageError,
                                 test::await(store.deleteSessionKeys()));
    }

    // The store goes while its first delete waits: the call ends with OwnerGone and the
    // second delete never reaches the storage through the dead store (ASan would see it).
    void storeDestroyedWhileDeletingKeys() {
        MemorySecureStorage storage;
        storage.setValue(QStringLiteral("refresh_token"), QStringLiteral("r"));
        storage.setValue(QStringLiteral("link_unconfirmed"), QStringLiteral("1"));
        auto store = std::make_unique<SessionStore>(storage);
        // From here on storage calls wait, which stops deleteSessionKeys between its start and its
        // first result.
        storage.hold();
        // Started without waiting for it; the outcome is collected in running, which outlives the
        // store.
        const auto running = test::startTask(store->deleteSessionKeys());
        // One pending call shows that the deletes go one after the other: the second has not been
        // issued yet.
        QCOMPARE(storage.pendingCount(), 1);
        store.reset();
        // Lets the first delete finish after its store is gone, so the coroutine resumes with a
        // dead owner.
        storage.release();
        QVERIFY(test::pumpUntil([&] { return running->done; }));
        QVERIFY_THROWS_EXCEPTION(core::OwnerGone, std::rethrow_exception(running->error));
        const QList<MemorySecureStorage::Call> expected{
            {Op::remove, QStringLiteral("link_unconfirmed"), false}};
        // The first delete had already been handed to the storage, so it is still carried out and
        // logged.
        QCOMPARE(storage.calls(), expected);
        QCOMPARE(storage.value(QStringLiteral("refresh_token")),
                 std::optional(QStringLiteral("r")));
    }

    void installIdKey() {
        MemorySecureStorage storage;
        InstallIdStore store(storage);
        // Before the first write there is no id. The store only reports that and makes none
        // itself.
        QCOMPARE(test::await(store.readInstallId()), std::nullopt);
        test::await(store.writeInstallId(QStringLiteral("abc")));
        QCOMPARE(storage.value(QStringLiteral("install_id")), std::optional(QStringLiteral("abc")));
    }

    void sessionJson() {
        // The user id is sent as 7.0 and must be accepted as the integer 7.
        const Session session = Session::fromJson(
            core::Json::parse(R"({"accessToken":"a","refreshToken":"r","userId":7.0})"));
        QCOMPARE(session, (Session{QStringLiteral("a"), QStringLiteral("r"), 7}));
        // The text form names the user id only, so printing a session does not reveal its tokens.
        QCOMPARE(session.toString(), QStringLiteral("Session(userId: 7)"));
        // In turn: no refresh token, no user id, a user id given as text, and a list instead of an
        // object. All four are valid JSON, so it is the types that are refused, not the syntax.
        for (const char* bad :
             {R"({"accessToken":"a","userId":7})", R"({"accessToken":"a","refreshToken":"r"})",
              R"({"accessToken":"a","refreshToken":"r","userId":"7"})", R"([1])"}) {
            QVERIFY_THROWS_EXCEPTION(core::JsonTypeError,
                                     Session::fromJson(core::Json::parse(bad)));
        }
    }

    void descriptorJson() {
        const DeviceDescriptor device{SessionKind::desktop, QStringLiteral("id-1"),
                                      QStringLiteral("Windows computer"),
                                      QStringLiteral("windows")};
        // Compares the whole text, so the order of the keys is fixed as well as their names. The
        // kind is written as the bare word "desktop".
        QCOMPARE(
            QString::fromStdString(device.toJson().dump()),
            QStringLiteral(
                R"({"kind":"desktop","installId":"id-1","name":"Windows computer","platform":"windows"})"));
        // toString has a form of its own, with the type name in front, so it cannot stand in for
        // the JSON value.
        QCOMPARE(toString(SessionKind::web), QStringLiteral("SessionKind.web"));
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
