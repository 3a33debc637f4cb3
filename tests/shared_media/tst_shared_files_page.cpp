// Decoding a page of a room's shared files: strict, one bad item fails the whole page.
#include "core/base/json.h"
#include "features/chats/net/shared_files.h"

#include <QtTest/QtTest>

using namespace orbelin;
using chats::SharedFilesPage;

namespace {

const char* kItem =
    R"({"messageId":"m1","seq":7.9,"senderId":2,"createdAt":"2026-12-01T10:00:00Z",)"
    R"("media":{"id":"f1","kind":"FILE","url":"https://x/f1","size":10,"mime":"text/plain",)"
    R"("name":"a.txt","expiresAt":"2026-12-01T11:00:00Z"}})";

// The cursor is pasted in as raw JSON, so a text needs its own quotes: "\"7\"" makes a string, "5"
// a number and the default a null.
QByteArray withItem(const QByteArray& item, const QByteArray& next = "null") {
    return "{\"items\":[" + item + "],\"nextBefore\":" + next + "}";
}

}  // namespace

class TestSharedFilesPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wellFormed() {
        const SharedFilesPage page =
            SharedFilesPage::fromJson(core::json::parse(withItem(kItem, "\"7\"")));
        QCOMPARE(page.items.size(), std::size_t(1));
        const chats::SharedFile& f = page.items.front();
        QCOMPARE(f.seq, 7);  // truncated
        QCOMPARE(f.senderId, 2);
        QCOMPARE(f.media.name, std::optional<QString>(QStringLiteral("a.txt")));
        QCOMPARE(page.nextBefore, std::optional<QString>(QStringLiteral("7")));
        // A null cursor is valid and becomes an empty optional, unlike a cursor of the wrong type.
        QVERIFY(!SharedFilesPage::fromJson(core::json::parse(withItem(kItem))).nextBefore);

        // The item carries no room id, so the caller supplies it. The message's text is present
        // but empty, not missing.
        const chats::ChatMessage m = f.toMessage(42);
        QCOMPARE(m.id, std::optional<QString>(QStringLiteral("m1")));
        QCOMPARE(m.roomId, 42);
        QCOMPARE(m.seq, std::optional<qint64>(7));
        QCOMPARE(m.text, std::optional<QString>(QString()));
        QCOMPARE(m.media.size(), std::size_t(1));
        QCOMPARE(m.status, chats::MessageStatus::sent);
        QVERIFY(m.mentions.empty() && m.reactions.empty() && !m.deleted && !m.forwarded);
    }

    void malformed_data() {
        QTest::addColumn<QByteArray>("body");
        const QByteArray item(kItem);
        // Both helpers parse the valid item afresh, so each case differs from it in one key only.
        auto without = [&](const char* key) {
            core::Json j = core::json::parse(item);
            j.erase(key);
            return core::json::dumpBytes(j);
        };
        auto with = [&](const char* key, core::Json value) {
            core::Json j = core::json::parse(item);
            j[key] = std::move(value);
            return core::json::dumpBytes(j);
        };
        QTest::newRow("items missing") << QByteArray(R"({"nextBefore":null})");
        QTest::newRow("items not a list") << QByteArray(R"({"items":{},"nextBefore":null})");
        QTest::newRow("item not an object") << withItem("3");
        QTest::newRow("nextBefore a number") << withItem(item, "5");
        for (const char* key : {"messageId", "seq", "senderId", "createdAt", "media"}) {
            QTest::newRow((std::string("no ") + key).c_str()) << withItem(without(key));
        }
        // The value becomes a JSON string, so this checks that a number in quotes is refused and
        // not converted.
        QTest::newRow("seq a text") << withItem(with("seq", "7"));
        QTest::newRow("createdAt not a time") << withItem(with("createdAt", "yesterday"));
        QTest::newRow("media not an object") << withItem(with("media", "f1"));
        // The good item comes first, so a decoder that kept what it had read so far would be
        // caught.
        QTest::newRow("one bad of two")
            << ("{\"items\":[" + item + "," + without("seq") + "],\"nextBefore\":null}");
    }
    void malformed() {
        QFETCH(QByteArray, body);
        // Every body is well-formed JSON, so what is refused is its shape, not its syntax.
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError,
                                 SharedFilesPage::fromJson(core::json::parse(body)));
    }
};

QTEST_GUILESS_MAIN(TestSharedFilesPage)
#include "tst_shared_files_page.moc"
