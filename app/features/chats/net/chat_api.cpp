/*
 * Sends the chat requests of the app over HTTP and turns the replies into typed values. A request
 * method builds a path with a query or a JSON body, awaits the API client, and decodes what comes
 * back. Replies that hold one object are decoded as a whole through decodeOrThrow, so one bad
 * field fails the call, while list replies are mostly fetched as text and read element by element,
 * so a bad element costs only itself and a log line. Room replies also need the clock, read once
 * the reply is in. The provider at the end builds the object over a client and a clock that must
 * outlive it.
 */
#include "features/chats/net/chat_api.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/api/api_providers.h"
#include "core/api/http_client.h"
#include "core/base/clock.h"
#include "core/base/error_type.h"
#include "core/base/json_list.h"
#include "core/base/log.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/keep_alive.h"
#include "features/chats/data/codec/message_page_json.h"

#include <algorithm>

namespace orbelin::chats {

using core::ApiError;
using core::Json;
namespace json = core::json;

// Does not return: it logs the cause under `what` and throws a plain ApiError, so callers handle
// one error type and the decoding detail stays in the log. It stands outside the unnamed
// namespace, so code in other sources can call it too.
void throwUnexpectedResponse(const QString& what, const std::exception& error) {
    core::logFailure(lcChats, what + QStringLiteral(": unexpected response"), error);
    throw ApiError::unknown();
}

namespace {

// Size limits of the replies, from what their items can hold: a message of 4,000 characters
// with its media, preview and poll stays well below 64 KiB, a room with 200 members and its
// last message below 512 KiB; the room list is not paged, and 16 MiB holds thousands of
// rooms.
constexpr qint64 kMessageBytes = 64 * 1024;
// Bounds the whole reply of listRooms, while kRoomBytes bounds one room inside it.
constexpr qint64 kRoomListBytes = 16 * 1024 * 1024;
// A room above this is skipped by readElements and the rest of the list is still returned. It is a
// size_t because it is compared with the length of an element's text.
constexpr std::size_t kRoomBytes = 512 * 1024;
// Skipped elements logged one by one per reply; the rest are counted.
constexpr int kLoggedSkips = 10;

// Copies nothing: the view points into the byte array, which must stay alive and unchanged while
// the view is in use.
std::string_view viewOf(const QByteArray& text) {
    return std::string_view(text.constData(), static_cast<size_t>(text.size()));
}

// The unreadable elements of one reply, logged by id, never by content.
class SkipLog {
public:
    explicit SkipLog(const QString& what) : what_(what) {}

    // Counts first and then decides whether to log, so the count goes on past the limit. With 13
    // bad elements, ten are logged here and finish() reports the other 3.
    void add(const std::optional<QString>& id, const QString& typeName) {
        if (++skipped_ > kLoggedSkips) {
            return;
        }
        // The id is optional because an element may be too broken to give one; the line is then
        // logged without it.
        const QString element = id ? QStringLiteral(": unreadable element ") + *id
                                   : QStringLiteral(": unreadable element");
        core::logFailure(lcChats, what_ + element + QStringLiteral(" skipped"), typeName);
    }
    // To be called once, after the last add(). With ten skips or fewer it logs nothing, since each
    // of them already has its own line.
    void finish() const {
        if (skipped_ > kLoggedSkips) {
            qCDebug(lcChats).noquote() << QStringLiteral("%1: %2 more unreadable elements skipped")
                                              .arg(what_)
                                              .arg(skipped_ - kLoggedSkips);
        }
    }

private:
    // A reference, not a copy: the string given to the constructor must outlive the log.
    const QString& what_;
    int skipped_ = 0;
};

// The elements of the list under `key` of the reply's text that `read` accepts. A missing
// list, one of another type or a text that is not an object with well-formed punctuation
// leaves nothing to read: the reply is unreadable. A bad element (one the parser refuses, one
// above `maxElementBytes`, or one `read` refuses) is skipped and logged by its id.
template <typename T, typename Read>
std::vector<T> readElements(const QString& what, const QByteArray& text, std::string_view key,
                            Read read, std::size_t maxElementBytes = static_cast<std::size_t>(-1)) {
    std::vector<T> out;
    SkipLog skips(what);
    // Wraps the whole walk, so a list that cannot be read at all fails the call. Exceptions from
    // `read` are caught further in and do not get this far.
    ChatApi::decodeOrThrow(what, [&] {
        json::forEachListElement(
            viewOf(text), key,
            [&](const Json& element) {
                // The catch sits inside the callback so that a refused element does not end the
                // walk. As push_back runs only after `read` has returned, a refused element leaves
                // nothing in `out`.
                try {
                    out.push_back(read(element));
                } catch (const std::exception& error) {
                    skips.add(json::elementId(element), core::typeNameOf(error));
                }
            },
            [&](std::string_view element) {
                // This callback gets raw text, as there is no parsed element to hand over, and the
                // size tells the two reasons apart. With a limit of 524,288 bytes, an element of
                // 600,000 is logged as too large and one of 300 as a syntax error. The default
                // limit is the largest size_t, which no element can exceed.
                skips.add(json::elementId(element), element.size() > maxElementBytes
                                                        ? QStringLiteral("ElementTooLarge")
                                                        : QStringLiteral("JsonSyntaxError"));
            },
            maxElementBytes);
    });
    // Reached only when the walk went through; a reply that fails as a whole gets no closing
    // count.
    skips.finish();
    return out;
}

// Strings are taken as they are because dump() would put JSON quotes around them: the text main
// stays main, and the number 200 becomes 200.
core::QueryItems queryItems(const ChatApi::Query& query) {
    core::QueryItems items;
    for (const auto& [key, value] : query) {
        if (value.is_string()) {
            items.append({key, json::toQString(value)});
        } else {
            items.append({key, QString::fromStdString(value.dump())});
        }
    }
    return items;
}

// The "limit" a page query asks for, 0 when it names none.
size_t pageLimit(const ChatApi::Query& query) {
    // Only a positive integer counts, so the cast to size_t cannot turn a negative limit into a
    // huge one. A limit given as a string is ignored and yields 0.
    for (const auto& [key, value] : query) {
        if (key == QLatin1String("limit") && value.is_number_integer() && value.get<qint64>() > 0) {
            return static_cast<size_t>(value.get<qint64>());
        }
    }
    return 0;
}

// What a page of `limit` messages (or feed items) may weigh.
qint64 pageBodyLimit(size_t limit) {
    // A page of 200 gets at least 200 * 65,536 = 13,107,200 bytes and a page of 50 at least
    // 3,276,800. The general answer limit is the floor, so a query without a limit (0) falls back
    // to it.
    return std::max(core::kMaxAnswerBytes, static_cast<qint64>(limit) * kMessageBytes);
}

// Strict parsing refuses malformed text instead of repairing it. QUrl lowercases the scheme, so a
// link written with HTTPS passes as well. The host check drops links that have a scheme but lead
// nowhere.
bool isHttpsUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Throws rather than returning an empty item, so that readElements skips the element and logs its
// id. A missing thumbnail is fine, but one that is not https drops the whole item, even when its
// main link is good.
MediaItem httpsMediaItem(const Json& element) {
    MediaItem item = MediaItem::fromJson(element);
    if (!isHttpsUrl(item.url) || (item.thumbUrl && !isHttpsUrl(*item.thumbUrl))) {
        throw core::JsonTypeError("media link is not https");
    }
    return item;
}

// No "reactions" key gives nullopt, which differs from an empty list: the reply said nothing about
// reactions. The check must come first, since reading a missing key of a const Json is not
// allowed. A key that is there but malformed fails the call.
std::optional<std::vector<ReactionCount>> decodeReactions(const Json& reply) {
    if (!reply.contains("reactions")) {
        return std::nullopt;
    }
    return ChatApi::decodeOrThrow(QStringLiteral("reactions"),
                                  [&] { return parseReactions(reply["reactions"]); });
}

// The value of the "thread" query for pages of the room itself; the thread pages send the root
// message's id in the same place.
const QString kMain = QStringLiteral("main");
// Page size of the queries that go forward from a seq or a `since` mark. It also sets the reply's
// size limit, through pageLimit and pageBodyLimit, so raising it allows larger replies too.
constexpr int kCatchUpPage = 200;
// Page size of the queries that go back from a seq.
constexpr int kNewestPage = 50;

}  // namespace

QString ChatApi::roomPath(qint64 roomId) const {
    return core::apiPath({QStringLiteral("v1"), QStringLiteral("chats"), QString::number(roomId)});
}

// The message id is text and goes through pathSegment, unlike the numeric room id. `tail` is
// appended unescaped, so it must already fit a path; the callers here pass fixed words. An empty
// tail adds no trailing slash.
QString ChatApi::messagePath(qint64 roomId, const QString& messageId, const QString& tail) const {
    QString path = roomPath(roomId) + QStringLiteral("/messages/") + core::pathSegment(messageId);
    if (!tail.isEmpty()) {
        path += QLatin1Char('/') + tail;
    }
    return path;
}

QCoro::Task<std::vector<ChatRoom>> ChatApi::listRooms() {
    // Fetched as text, not as parsed Json, so that readElements can skip a broken room; parsing it
    // in one go would lose the whole list to one syntax error.
    const QByteArray reply =
        co_await api_.getJsonText(QStringLiteral("/v1/chats"), {}, {}, kRoomListBytes);
    // Read after the await, so the rooms are judged at the time the reply arrived and not when the
    // request left. All rooms of the reply share this one reading.
    const core::Timestamp now = clock_.now();
    const QString what = QStringLiteral("chats");
    co_return readElements<ChatRoom>(
        what, reply, "rooms", [now](const Json& e) { return serverRoomFromJson(e, now); },
        kRoomBytes);
}

// With a single room there is nothing to fall back on, so an unreadable one fails the call, where
// listRooms would skip it.
QCoro::Task<ChatRoom> ChatApi::getRoom(qint64 roomId, core::CancelTokenPtr cancel) {
    const Json reply = co_await api_.get(roomPath(roomId), {}, std::move(cancel));
    const core::Timestamp now = clock_.now();
    const QString what = QStringLiteral("chat");
    co_return decodeOrThrow(
        what, [&] { return serverRoomFromJson(json::reqObject(reply, "room"), now); });
}

// Serves the change queries whose elements are not whole messages. The parameters are taken by
// value because they must live in the coroutine's frame across the await. The template is defined
// in this source, so only code here can instantiate it.
template <typename T>
QCoro::Task<std::vector<T>> ChatApi::page(qint64 roomId, Query query, QString what,
                                          std::function<T(const Json&)> read) {
    const qint64 limit = pageBodyLimit(pageLimit(query));
    const QByteArray reply = co_await api_.getJsonText(
        roomPath(roomId) + QStringLiteral("/messages"), queryItems(query), {}, limit);
    co_return readElements<T>(what, reply, "messages", read);
}

// Reads pages of whole messages. Unlike page(), it leaves the walk to readMessagePage, which gives
// back the messages with a list of skips; these go through SkipLog so that they are logged under
// the same limit.
QCoro::Task<std::vector<ChatMessage>> ChatApi::messagesPage(qint64 roomId, Query query,
                                                            QString what) {
    // Taken once and used twice: for the reply's size limit and as the count handed to the page
    // reader.
    const size_t expected = pageLimit(query);
    const QByteArray text =
        co_await api_.getJsonText(roomPath(roomId) + QStringLiteral("/messages"), queryItems(query),
                                  {}, pageBodyLimit(expected));
    MessagePageRead read =
        decodeOrThrow(what, [&] { return readMessagePage(viewOf(text), roomId, expected); });
    SkipLog skips(what);
    for (const MessagePageRead::Skip& skip : read.skips) {
        skips.add(skip.id, skip.typeName);
    }
    skips.finish();
    // The move is needed: a member of a local is not moved on its own, and the whole vector would
    // be copied.
    co_return std::move(read.messages);
}

// Not a coroutine itself: it hands on the task of messagesPage. That is sound because messagesPage
// takes its query by value, so the temporary built here may end when this returns. The other page
// methods rely on the same.
QCoro::Task<std::vector<ChatMessage>> ChatApi::afterPage(qint64 roomId, qint64 afterSeq) {
    return messagesPage(roomId, {{QStringLiteral("afterSeq"), afterSeq},
                                 {QStringLiteral("limit"), kCatchUpPage},
                                 {QStringLiteral("thread"), kMain.toStdString()}});
}

QCoro::Task<std::vector<ChatMessage>> ChatApi::newestPage(qint64 roomId, qint64 beforeSeq) {
    return messagesPage(roomId, {{QStringLiteral("beforeSeq"), beforeSeq},
                                 {QStringLiteral("limit"), kNewestPage},
                                 {QStringLiteral("thread"), kMain.toStdString()}});
}

// The same backward page as newestPage, with the root message's id in place of the main value.
QCoro::Task<std::vector<ChatMessage>> ChatApi::threadPage(qint64 roomId, QString rootId,
                                                          qint64 beforeSeq) {
    return messagesPage(roomId, {{QStringLiteral("beforeSeq"), beforeSeq},
                                 {QStringLiteral("limit"), kNewestPage},
                                 {QStringLiteral("thread"), rootId.toStdString()}});
}

QCoro::Task<std::vector<ChatMessage>> ChatApi::threadAfterPage(qint64 roomId, QString rootId,
                                                               qint64 afterSeq) {
    return messagesPage(roomId, {{QStringLiteral("afterSeq"), afterSeq},
                                 {QStringLiteral("limit"), kCatchUpPage},
                                 {QStringLiteral("thread"), rootId.toStdString()}});
}

// Asks the same messages path as the other pages; the query key selects what comes back. `since`
// is passed through untouched, and the last text only names the reply in the log.
QCoro::Task<std::vector<DeletedMessageRef>> ChatApi::deletedPage(qint64 roomId, QString since) {
    return page<DeletedMessageRef>(roomId,
                                   {{QStringLiteral("deletedSince"), since.toStdString()},
                                    {QStringLiteral("limit"), kCatchUpPage}},
                                   QStringLiteral("deleted messages"),
                                   &DeletedMessageRef::fromJson);
}

QCoro::Task<std::vector<EditChange>> ChatApi::editedPage(qint64 roomId, QString since) {
    return page<EditChange>(roomId,
                            {{QStringLiteral("editedSince"), since.toStdString()},
                             {QStringLiteral("limit"), kCatchUpPage}},
                            QStringLiteral("editedSince"), &EditChange::fromJson);
}

QCoro::Task<std::vector<HiddenChange>> ChatApi::hiddenPage(qint64 roomId, QString since) {
    return page<HiddenChange>(roomId,
                              {{QStringLiteral("hiddenSince"), since.toStdString()},
                               {QStringLiteral("limit"), kCatchUpPage}},
                              QStringLiteral("hiddenSince"), &HiddenChange::fromJson);
}

// The elements are ReactionChange values, yet the reply must still list them under "messages", the
// key page() reads for all the change queries.
QCoro::Task<std::vector<ReactionChange>> ChatApi::reactedPage(qint64 roomId, QString since) {
    return page<ReactionChange>(roomId,
                                {{QStringLiteral("reactedSince"), since.toStdString()},
                                 {QStringLiteral("limit"), kCatchUpPage}},
                                QStringLiteral("reactedSince"), &ReactionChange::fromJson);
}

// This change query returns whole messages, so it goes through messagesPage and not through page()
// like the ones above.
QCoro::Task<std::vector<ChatMessage>> ChatApi::threadChangesPage(qint64 roomId, QString since) {
    return messagesPage(roomId,
                        {{QStringLiteral("threadSince"), since.toStdString()},
                         {QStringLiteral("limit"), kCatchUpPage}},
                        QStringLiteral("threadSince"));
}

// An empty optional leaves its key out of the body, which is not the same as sending false. With
// pinned true and the other two empty, the body is {"pinned":true}; with all three empty, an empty
// object is still sent.
QCoro::Task<ChatPrefs> ChatApi::putPrefs(qint64 roomId, std::optional<bool> pinned,
                                         std::optional<bool> archived,
                                         std::optional<bool> markedUnread) {
    Json body = Json::object();
    if (pinned) {
        body["pinned"] = *pinned;
    }
    if (archived) {
        body["archived"] = *archived;
    }
    if (markedUnread) {
        body["markedUnread"] = *markedUnread;
    }
    const Json reply = co_await api_.put(roomPath(roomId) + QStringLiteral("/prefs"), body);
    const QString what = QStringLiteral("prefs");
    co_return decodeOrThrow(what, [&] { return ChatPrefs::fromJson(reply); });
}

QCoro::Task<std::optional<QString>> ChatApi::mute(qint64 roomId, std::optional<QString> until,
                                                  core::CancelTokenPtr cancel) {
    // The key is sent even when `until` is empty, so the request always states the value it asks
    // for.
    const Json body{{"until", json::fromQString(until)}};
    const Json reply =
        co_await api_.put(roomPath(roomId) + QStringLiteral("/mute"), body, std::move(cancel));
    const QString what = QStringLiteral("mute");
    co_return decodeOrThrow(what, [&] {
        // The key must be there, so an empty result comes from the value the reply gives and not
        // from a reply that lacks the field.
        if (!reply.contains("mutedUntil")) {
            json::keyError("mutedUntil", "is missing");
        }
        return json::optString(reply, "mutedUntil");
    });
}

QCoro::Task<qint64> ChatApi::threadRead(qint64 roomId, QString rootId, qint64 seq) {
    const QString path = roomPath(roomId) + QStringLiteral("/threads/") +
                         core::pathSegment(rootId) + QStringLiteral("/read");
    // The double braces make an object from one key and value: for seq 5 the body is {"seq":5}.
    const Json body{{"seq", seq}};
    const Json reply = co_await api_.post(path, body);
    const QString what = QStringLiteral("thread read");
    co_return decodeOrThrow(what, [&] { return json::reqInt(reply, "unread"); });
}

// One path for both directions: PUT follows and DELETE unfollows, each without a body. The result
// is optional, so callers must handle a reply that gives no "following" value.
QCoro::Task<std::optional<bool>> ChatApi::followThread(qint64 roomId, QString rootId, bool follow,
                                                       core::CancelTokenPtr cancel) {
    const QString path = roomPath(roomId) + QStringLiteral("/threads/") +
                         core::pathSegment(rootId) + QStringLiteral("/follow");
    Json reply;
    if (follow) {
        reply = co_await api_.put(path, std::nullopt, std::move(cancel));
    } else {
        reply = co_await api_.del(path, std::nullopt, std::move(cancel));
    }
    const QString what = QStringLiteral("follow");
    co_return decodeOrThrow(what, [&] { return json::optBool(reply, "following"); });
}

QCoro::Task<ChatRoom> ChatApi::openDirectChat(qint64 userId, core::CancelTokenPtr cancel) {
    const Json body{{"userId", userId}};
    const Json reply =
        co_await api_.post(QStringLiteral("/v1/chats/direct"), body, std::move(cancel));
    const core::Timestamp now = clock_.now();
    const QString what = QStringLiteral("open chat");
    co_return decodeOrThrow(
        what, [&] { return serverRoomFromJson(json::reqObject(reply, "room"), now); });
}

// Pins hang under the room and not under the message, so messagePath does not fit here. The
// reply's content is ignored; a failure shows only as an exception from the client. unpinMessage
// must use the same path.
QCoro::Task<void> ChatApi::pinMessage(qint64 roomId, QString messageId,
                                      core::CancelTokenPtr cancel) {
    const QString path = roomPath(roomId) + QStringLiteral("/pins/") + core::pathSegment(messageId);
    co_await api_.put(path, std::nullopt, std::move(cancel));
}

QCoro::Task<void> ChatApi::unpinMessage(qint64 roomId, QString messageId,
                                        core::CancelTokenPtr cancel) {
    const QString path = roomPath(roomId) + QStringLiteral("/pins/") + core::pathSegment(messageId);
    co_await api_.del(path, std::nullopt, std::move(cancel));
}

// Hiding and unhiding differ only in the verb, POST and DELETE on one path, so the two tails must
// stay alike.
QCoro::Task<void> ChatApi::hideMessage(qint64 roomId, QString messageId) {
    co_await api_.post(messagePath(roomId, messageId, QStringLiteral("hide")));
}

QCoro::Task<void> ChatApi::unhideMessage(qint64 roomId, QString messageId) {
    co_await api_.del(messagePath(roomId, messageId, QStringLiteral("hide")));
}

// Returns the counts the reply gives after the change, or nullopt when it carries none; a caller
// should not take nullopt for "no reactions left".
QCoro::Task<std::optional<std::vector<ReactionCount>>> ChatApi::putReaction(qint64 roomId,
                                                                            QString messageId,
                                                                            QString emoji) {
    const Json body{{"emoji", emoji.toStdString()}};
    const Json reply =
        co_await api_.put(messagePath(roomId, messageId, QStringLiteral("reaction")), body);
    co_return decodeReactions(reply);
}

QCoro::Task<std::optional<std::vector<ReactionCount>>> ChatApi::deleteReaction(qint64 roomId,
                                                                               QString messageId) {
    const Json reply =
        co_await api_.del(messagePath(roomId, messageId, QStringLiteral("reaction")));
    co_return decodeReactions(reply);
}

QCoro::Task<std::vector<ReactionEntry>> ChatApi::reactionsList(qint64 roomId, QString messageId,
                                                               core::CancelTokenPtr cancel) {
    // No size is passed here, so the client's default limit applies, as for readReceipts.
    const QByteArray reply = co_await api_.getJsonText(
        messagePath(roomId, messageId, QStringLiteral("reactions")), {}, std::move(cancel));
    co_return readElements<ReactionEntry>(
        QStringLiteral("reactions"), reply, "items", [](const Json& e) {
            json::requireObject(e, "ReactionEntry");
            json::reqTime(e, "createdAt");  // must be a time; not kept
            return ReactionEntry{json::reqInt(e, "userId"), json::reqString(e, "emoji")};
        });
}

QCoro::Task<std::vector<ReadReceipt>> ChatApi::readReceipts(qint64 roomId, QString messageId,
                                                            core::CancelTokenPtr cancel) {
    const QByteArray reply = co_await api_.getJsonText(
        messagePath(roomId, messageId, QStringLiteral("reads")), {}, std::move(cancel));
    const QString what = QStringLiteral("reads");
    co_return readElements<ReadReceipt>(what, reply, "reads", [](const Json& e) {
        json::requireObject(e, "ReadReceipt");
        std::optional<core::Timestamp> readAt;
        // Tells a receipt without a time from one with a bad time: the first is kept with an empty
        // readAt, while in the second reqTime throws and the element is skipped.
        if (json::optString(e, "readAt")) {
            readAt = json::reqTime(e, "readAt");
        }
        return ReadReceipt{json::reqInt(e, "userId"), readAt};
    });
}

// Decoded as a whole, unlike the lists of reactions and receipts: one bad vote that the decoder
// refuses fails the call.
QCoro::Task<std::vector<PollVote>> ChatApi::pollVoters(qint64 roomId, QString messageId,
                                                       core::CancelTokenPtr cancel) {
    const Json reply = co_await api_.get(messagePath(roomId, messageId, QStringLiteral("votes")),
                                         {}, std::move(cancel));
    const QString what = QStringLiteral("poll voters");
    co_return decodeOrThrow(what, [&] { return decodePollVotes(reply); });
}

QCoro::Task<std::optional<PollResults>> ChatApi::vote(qint64 roomId, QString messageId,
                                                      std::vector<int> options,
                                                      core::CancelTokenPtr cancel) {
    // Made an array explicitly, because a default Json is null: with no options chosen the body
    // must hold [] and not null.
    Json list = Json::array();
    for (const int option : options) {
        list.push_back(option);
    }
    const Json body{{"options", list}};
    const Json reply = co_await api_.put(messagePath(roomId, messageId, QStringLiteral("vote")),
                                         body, std::move(cancel));
    const QString what = QStringLiteral("vote");
    co_return decodeOrThrow(what, [&] { return decodePollResults(reply); });
}

// Sends no body and decodes the reply just as vote() does, so both give callers the same kind of
// result.
QCoro::Task<std::optional<PollResults>> ChatApi::closePoll(qint64 roomId, QString messageId,
                                                           core::CancelTokenPtr cancel) {
    const Json reply = co_await api_.post(messagePath(roomId, messageId, QStringLiteral("close")),
                                          std::nullopt, std::move(cancel));
    const QString what = QStringLiteral("close poll");
    co_return decodeOrThrow(what, [&] { return decodePollResults(reply); });
}

// The result may be shorter than `ids`, since unreadable items and those without https links are
// dropped, and its order is the reply's. Callers must match items by their own data, not by
// position.
QCoro::Task<std::vector<MediaItem>> ChatApi::mediaLinks(qint64 roomId, std::vector<QString> ids) {
    Json list = Json::array();
    for (const QString& id : ids) {
        list.push_back(id.toStdString());
    }
    const Json body{{"ids", list}};
    // perform() is called directly because post() gives a parsed Json, while readElements needs
    // the reply's text.
    const core::HttpResponse reply = co_await api_.perform(
        QStringLiteral("POST"), roomPath(roomId) + QStringLiteral("/media-urls"), {}, {}, body,
        core::ResponseKind::jsonText, {});
    const QString what = QStringLiteral("media links");
    co_return readElements<MediaItem>(what, reply.bytes, "media", httpsMediaItem);
}

QCoro::Task<SharedFilesPage> ChatApi::listSharedMedia(qint64 roomId, std::optional<QString> before,
                                                      core::CancelTokenPtr cancel) {
    core::QueryItems query{{QStringLiteral("kind"), QStringLiteral("FILE")},
                           {QStringLiteral("limit"), QStringLiteral("50")}};
    // Without `before` the parameter is left out altogether instead of being sent empty.
    if (before) {
        query.append({QStringLiteral("before"), *before});
    }
    const Json reply =
        co_await api_.get(roomPath(roomId) + QStringLiteral("/media"), query, std::move(cancel));
    co_return decodeOrThrow(QStringLiteral("shared media"),
                            [&] { return SharedFilesPage::fromJson(reply); });
}

QCoro::Task<void> ChatApi::readAll() {
    co_await api_.post(QStringLiteral("/v1/chats/read-all"));
}

const core::Provider<ChatApi> chatApiProvider{
    "chatApi", [](core::Ref& ref) {
        auto api = ref.read(core::apiClientProvider);
        auto clock = ref.read(core::clockProvider);
        // ChatApi gets plain references to the client and the clock, so keepingAlive is handed
        // both pointers along with it; without them the references could dangle.
        return core::keepingAlive(std::make_unique<ChatApi>(*api, *clock), api, clock);
    }};

}  // namespace orbelin::chats
