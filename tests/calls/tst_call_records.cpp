// Call records, relay settings, signal payloads and the problem of a failed request.
#include "core/api/api_error.h"
#include "core/base/json.h"
#include "features/calls/link/call_peer_link.h"
#include "features/calls/net/calls_api.h"
#include "features/calls/records/call_record.h"
#include "features/calls/room_peer_lookup.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::calls;
using core::ApiError;
using core::ApiErrorKind;
using core::Json;

Q_DECLARE_METATYPE(std::optional<CallProblem>)

namespace {

// A valid record that the tests bend one or two fields at a time, so a changed result can be
// traced to the field named in the row.
Json baseCall() {
    return core::json::parse(std::string_view(
        R"({"id":"c1","roomId":7,"callerId":1,"calleeId":2,"kind":"VIDEO","state":"ACTIVE",)"
        R"("endReason":null,"createdAt":"2026-01-02T03:04:05Z","answeredAt":null,"durationS":3})"));
}

// Works on a copy, so the shared base record is the same for each row. Calls can be nested to
// change two fields, as the rows with an end reason do.
Json with(Json object, const char* key, Json value) {
    object[key] = std::move(value);
    return object;
}

// Removes the key altogether, which is a different input from with(c, key, nullptr); the parsers
// are checked against both forms.
Json without(Json object, const char* key) {
    object.erase(key);
    return object;
}

}  // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, and reports a
// failure under the name of that row.
class TestCallRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callRecordRules_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expect");  // "kind state endReason answered duration"
        // The record travels as dumped text and is parsed again in the test, so a row passes
        // through the same reader as real input.
        const auto row = [](const char* name, const Json& j, const char* expect) {
            QTest::newRow(name) << QByteArray::fromStdString(j.dump())
                                << QString::fromLatin1(expect);
        };
        // In the expected text a dash stands for an optional field that came out empty. The base
        // record gives "video active - - 3": no end reason, not answered, three seconds.
        const Json c = baseCall();
        row("as sent", c, "video active - - 3");
        // The kind is matched by exact case. Whatever is not "VIDEO" falls back to voice, so an
        // odd value never turns a call into a video call.
        row("lower-case kind is voice", with(c, "kind", "video"), "voice active - - 3");
        row("absent kind is voice", without(c, "kind"), "voice active - - 3");
        // The state is exact too, and its fallback is ended: a call whose state can't be read is
        // not shown as ringing or active.
        row("lower-case ringing is ended", with(c, "state", "ringing"), "video ended - - 3");
        row("absent state is ended", without(c, "state"), "video ended - - 3");
        row("ringing", with(c, "state", "RINGING"), "video ringing - - 3");
        row("known reason", with(with(c, "state", "ENDED"), "endReason", "BUSY"),
            "video ended busy - 3");
        // An unknown reason is dropped without touching the state, so a reason added on the server
        // later does not make the record unreadable.
        row("unknown reason is none but still ended",
            with(with(c, "state", "ENDED"), "endReason", "EXPLODED"), "video ended - - 3");
        row("reason of another type", with(c, "endReason", 3), "video active - - 3");
        row("null duration is 0", with(c, "durationS", nullptr), "video active - - 0");
        row("absent duration is 0", without(c, "durationS"), "video active - - 0");
        // Cut toward zero, not rounded: 7.9 gives 7.
        row("fractional duration is cut", with(c, "durationS", 7.9), "video active - - 7");
        // An unreadable time counts as no answer and does not refuse the record, unlike a bad id
        // in callRecordRefusals.
        row("bad answeredAt is none", with(c, "answeredAt", "yesterday"), "video active - - 3");
        row("answeredAt of another type", with(c, "answeredAt", 5), "video active - - 3");
        row("answeredAt parsed", with(c, "answeredAt", "2026-01-02T03:04:09.5Z"),
            "video active - answered 3");
        row("endedAt read and dropped", with(c, "endedAt", "nonsense"), "video active - - 3");
    }
    void callRecordRules() {
        QFETCH(QByteArray, json);
        QFETCH(QString, expect);
        const CallRecord call = CallRecord::fromJson(core::json::parse(json));
        // toText() puts the type name before a dot, as in "CallPhase.reconnecting". section() with
        // index 1 keeps what follows the dot, which leaves the short words used in the rows.
        const QString got =
            QStringList{toText(call.kind).section(QLatin1Char('.'), 1),
                        toText(call.state).section(QLatin1Char('.'), 1),
                        call.endReason ? toText(*call.endReason).section(QLatin1Char('.'), 1)
                                       : QStringLiteral("-"),
                        call.answeredAt ? QStringLiteral("answered") : QStringLiteral("-"),
                        QString::number(call.durationS)}
                .join(QLatin1Char(' '));
        QCOMPARE(got, expect);
        // No row changes these three fields, so they must come through whatever happens to the
        // others.
        QCOMPARE(call.id, QStringLiteral("c1"));
        QCOMPARE(call.roomId, 7);
        QVERIFY(call.createdAt.has_value());
    }

    // The ids have no fallback: a missing, null or wrongly typed one throws. A text "1" is not
    // converted here, although call pushes do accept ids as text.
    void callRecordRefusals_data() {
        QTest::addColumn<QByteArray>("json");
        const Json c = baseCall();
        QTest::newRow("no id") << QByteArray::fromStdString(without(c, "id").dump());
        QTest::newRow("numeric id") << QByteArray::fromStdString(with(c, "id", 5).dump());
        QTest::newRow("no roomId") << QByteArray::fromStdString(without(c, "roomId").dump());
        QTest::newRow("text callerId")
            << QByteArray::fromStdString(with(c, "callerId", "1").dump());
        QTest::newRow("null calleeId")
            << QByteArray::fromStdString(with(c, "calleeId", nullptr).dump());
        // This is valid JSON, so parsing succeeds and the refusal comes from fromJson().
        QTest::newRow("not an object") << QByteArray("[1]");
    }
    void callRecordRefusals() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError,
                                 CallRecord::fromJson(core::json::parse(json)));
    }

    void responsesAndEnvelopes() {
        const Json call = baseCall();
        // The relay settings are optional, and null means the same as an absent key. The call is
        // required and must be an object, so a bare id in its place throws.
        const CallResponse noIce = CallResponse::fromJson(Json{{"call", call}, {"ice", nullptr}});
        QVERIFY(!noIce.ice);
        QVERIFY(!CallResponse::fromJson(Json{{"call", call}}).ice);
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError,
                                 CallResponse::fromJson(Json{{"ice", nullptr}}));
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError,
                                 CallResponse::fromJson(Json{{"call", "c1"}, {"ice", nullptr}}));
        QCOMPARE(CallRecord::fromEnvelope(Json{{"call", call}}).id, QStringLiteral("c1"));
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError, CallRecord::fromEnvelope(Json{{"call", 1}}));
    }

    void iceConfigAndPeerConfiguration() {
        const Json relay{{"urls", {"turn:127.0.0.1:3478?transport=udp"}},
                         {"username", "1700:1"},
                         {"credential", "c2VjcmV0"},
                         {"ttl", 600},
                         {"policy", "relay"}};
        // fromJson() returns an optional that is empty for null, so the dereference relies on
        // relay being an object.
        const IceConfig ice = *IceConfig::fromJson(relay);
        QVERIFY(ice.relayOnly);
        QCOMPARE(ice.urls, QStringList{QStringLiteral("turn:127.0.0.1:3478?transport=udp")});
        // Relay-only is the default, and just the exact text "all" lifts it. A missing policy or
        // "ALL" keeps it on, so a misread value can't open direct connections.
        QVERIFY(!IceConfig::fromJson(with(relay, "policy", "all"))->relayOnly);
        QVERIFY(IceConfig::fromJson(without(relay, "policy"))->relayOnly);
        QVERIFY(IceConfig::fromJson(with(relay, "policy", "ALL"))->relayOnly);
        QVERIFY(!IceConfig::fromJson(Json(nullptr)));

        const Json config = peerConnectionConfig(ice);
        // Compared as text, so the order of the keys counts as well as their values: changing the
        // order in which the configuration is filled breaks this check. The ttl is not passed on.
        QCOMPARE(QByteArray::fromStdString(config.dump()),
                 QByteArray(R"({"iceServers":[{"urls":["turn:127.0.0.1:3478?transport=udp"],)"
                            R"("username":"1700:1","credential":"c2VjcmV0"}],)"
                            R"("iceTransportPolicy":"relay","sdpSemantics":"unified-plan",)"
                            R"("bundlePolicy":"max-bundle"})"));
        // The flag is turned back into policy text: relayOnly false becomes "all".
        QCOMPARE(peerConnectionConfig(
                     *IceConfig::fromJson(with(relay, "policy", "all")))["iceTransportPolicy"],
                 "all");
    }

    void sharedParsers() {
        QCOMPARE(callKindFromJson(Json("VIDEO")), CallKind::video);
        QCOMPARE(callKindFromJson(Json("VOICE")), CallKind::voice);
        // A kind of another type is voice as well; it does not throw.
        QCOMPARE(callKindFromJson(Json(1)), CallKind::voice);
        const std::vector<std::pair<const char*, CallEndReason>> reasons = {
            {"HANGUP", CallEndReason::hangup}, {"DECLINED", CallEndReason::declined},
            {"MISSED", CallEndReason::missed}, {"BUSY", CallEndReason::busy},
            {"FAILED", CallEndReason::failed}, {"CANCELLED", CallEndReason::cancelled}};
        for (const auto& [text, reason] : reasons) {
            QCOMPARE(callEndReasonFromJson(Json(text)), reason);
        }
        // Reasons are matched by exact case, and null gives none.
        QVERIFY(!callEndReasonFromJson(Json("hangup")));
        QVERIFY(!callEndReasonFromJson(Json(nullptr)));
        // An offset other than Z is accepted. Month 13 is refused, and a bare number is not read
        // as a time.
        QVERIFY(parseServerTime(Json("2026-01-02T03:04:05+08:00")).has_value());
        QVERIFY(!parseServerTime(Json("2026-13-45")));
        QVERIFY(!parseServerTime(Json(12345)));
        // The type name is part of the text, and callRecordRules depends on that when it cuts at
        // the dot.
        QCOMPARE(toText(CallPhase::reconnecting), QStringLiteral("CallPhase.reconnecting"));
        QCOMPARE(toText(CallProblem::answeredElsewhere),
                 QStringLiteral("CallProblem.answeredElsewhere"));
        QCOMPARE(toText(ScreenShareStart::notNow), QStringLiteral("ScreenShareStart.notNow"));
    }

    void problemOfAFailedRequest_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("problem");
        const auto row = [](const char* name, ApiErrorKind kind, int status, const char* code,
                            CallProblem problem) {
            // The enums travel as int, so they need no registration with the Qt type system to
            // serve as test columns.
            QTest::newRow(name) << static_cast<int>(kind) << status << QString::fromLatin1(code)
                                << static_cast<int>(problem);
        };
        // The code is looked at before the status: 429 alone means too many requests, but with
        // this code it means calls are unavailable.
        row("unavailable before the rate limit", ApiErrorKind::http, 429, "CALLS_UNAVAILABLE",
            CallProblem::unavailable);
        row("rate limited", ApiErrorKind::http, 429, "", CallProblem::tooMany);
        row("blocked", ApiErrorKind::http, 403, "BLOCKED", CallProblem::refused);
        row("user gone", ApiErrorKind::http, 410, "USER_GONE", CallProblem::refused);
        row("not a member", ApiErrorKind::http, 403, "NOT_A_MEMBER", CallProblem::refused);
        row("invalid call", ApiErrorKind::http, 400, "INVALID_CALL", CallProblem::refused);
        // The code also wins over the kind of error, so a network error that carries BLOCKED is a
        // refusal.
        row("code before the network kind", ApiErrorKind::network, 0, "BLOCKED",
            CallProblem::refused);
        row("network", ApiErrorKind::network, 0, "", CallProblem::network);
        row("other status", ApiErrorKind::http, 500, "", CallProblem::failed);
        // BUSY gets no problem of its own here and falls through to failed, like status 500
        // without a code.
        row("busy is the controller's", ApiErrorKind::http, 409, "BUSY", CallProblem::failed);
    }
    void problemOfAFailedRequest() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(int, problem);
        // In the rows a status of 0 and an empty code stand for absent values and become nullopt
        // here.
        const ApiError error(static_cast<ApiErrorKind>(kind),
                             status ? std::optional(status) : std::nullopt,
                             code.isEmpty() ? std::nullopt : std::optional(code));
        // The function takes an exception_ptr, as a catch block would get from
        // std::current_exception(), so the test needs no throw.
        QCOMPARE(static_cast<int>(callProblemFromError(std::make_exception_ptr(error))), problem);
    }
    void problemOfAnotherError() {
        // An exception that is not an ApiError still maps to a problem instead of escaping.
        QCOMPARE(callProblemFromError(std::make_exception_ptr(std::runtime_error("x"))),
                 CallProblem::failed);
        QCOMPARE(apiFailureText(std::make_exception_ptr(ApiError::network())),
                 QStringLiteral("network"));
        // For an HTTP error with a code, the text is that code and not the status.
        QCOMPARE(
            apiFailureText(std::make_exception_ptr(ApiError::http(409, QStringLiteral("BUSY")))),
            QStringLiteral("BUSY"));
    }

    void signalPayloads() {
        const SessionDescription d =
            SessionDescription::fromJson(Json{{"sdp", "v=0"}, {"type", "offer"}});
        QCOMPARE(d.type, QStringLiteral("offer"));
        // A null sdp is read as absent, while a number in its place throws.
        QVERIFY(!SessionDescription::fromJson(Json{{"sdp", nullptr}}).sdp);
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError,
                                 SessionDescription::fromJson(Json{{"sdp", 1}}));
        const IceCandidate c = IceCandidate::fromJson(
            Json{{"candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"},
                 {"sdpMid", nullptr},
                 {"sdpMLineIndex", 1.0}});
        // The index came as 1.0: a whole number written as a fraction is accepted, but the text
        // "0" below is not.
        QCOMPARE(c.sdpMLineIndex, 1);
        QVERIFY(!c.sdpMid);
        QVERIFY_THROWS_EXCEPTION(core::JsonTypeError,
                                 IceCandidate::fromJson(Json{{"sdpMLineIndex", "0"}}));
        QCOMPARE(callLinkOfIceState(QStringLiteral("checking")), CallLink::connecting);
        QCOMPARE(callLinkOfIceState(QStringLiteral("completed")), CallLink::connected);
        QCOMPARE(callLinkOfIceState(QStringLiteral("failed")), CallLink::failed);
        // "closed" maps to no link state, so callers have to handle an empty result.
        QVERIFY(!callLinkOfIceState(QStringLiteral("closed")));
    }

    void peerOfADirectRoom() {
        // Builds a direct room when a peer id is given and a group room, with no peer, when it is
        // not.
        const auto room = [](qint64 id, std::optional<qint64> peerId) {
            chats::ChatRoom r;
            r.id = id;
            if (peerId) {
                chats::PeerUser peer;
                peer.id = *peerId;
                peer.displayName = QStringLiteral("Bat");
                peer.deleted = true;
                r.peer = peer;
            }
            return r;
        };
        // The lookup is given a function that returns the rooms, not the list itself.
        const RoomPeerLookup lookup([&] {
            return std::vector<chats::ChatRoom>{room(1, 5), room(2, std::nullopt), room(3, 6)};
        });
        // Both ids must fit: room 1 has peer 5, so (1, 5) is found while (1, 6) is not. The
        // deleted flag is carried over, so a removed user is still found.
        const std::optional<CallPeer> found = lookup.peerOf(1, 5);
        QVERIFY(found);
        QCOMPARE(found->displayName, QStringLiteral("Bat"));
        QVERIFY(found->deleted);
        QVERIFY(!found->avatarUrl);
        QVERIFY(!lookup.peerOf(1, 6));  // the room's peer is somebody else
        QVERIFY(!lookup.peerOf(2, 5));  // a group room has no peer
        // No room has the id 9, which gives an empty result and no error.
        QVERIFY(!lookup.peerOf(9, 5));
        // A lookup built without a source of rooms can still be asked and finds nobody.
        QVERIFY(!RoomPeerLookup().peerOf(1, 5));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file has to be
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCallRecords)
#include "tst_call_records.moc"
