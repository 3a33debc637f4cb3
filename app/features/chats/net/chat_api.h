#pragma once

#include "core/base/cancel_token.h"
#include "core/base/json.h"
#include "core/runtime/provider.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/net/chat_api_records.h"
#include "features/chats/net/shared_files.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace orbelin::core {
class ApiClient;
class Clock;
}  // namespace orbelin::core

namespace orbelin::chats {

// The chat engine's client of the backend's chat endpoints under /v1/chats. Stateless: it
// builds paths (ids percent-encoded), queries and bodies, lets the ApiClient carry them,
// and reads the replies. A reply that cannot be read is logged "<what>: unexpected response
// (<type>)" and fails with ApiError unknown; in pages and lists, one unreadable element is
// logged and skipped instead, so one bad row never fails the page.
class ChatApi {
public:
    ChatApi(core::ApiClient& api, core::Clock& clock) : api_(api), clock_(clock) {}

    QCoro::Task<std::vector<ChatRoom>> listRooms();
    QCoro::Task<ChatRoom> getRoom(qint64 roomId, core::CancelTokenPtr cancel = {});

    // Main-timeline and thread pages; `query` as the caller builds it.
    using Query = std::vector<std::pair<QString, core::Json>>;
    QCoro::Task<std::vector<ChatMessage>> messagesPage(qint64 roomId, Query query,
                                                       QString what = QStringLiteral("messages"));
    QCoro::Task<std::vector<ChatMessage>> afterPage(qint64 roomId, qint64 afterSeq);
    QCoro::Task<std::vector<ChatMessage>> newestPage(qint64 roomId, qint64 beforeSeq);
    QCoro::Task<std::vector<ChatMessage>> threadPage(qint64 roomId, QString rootId,
                                                     qint64 beforeSeq);
    QCoro::Task<std::vector<ChatMessage>> threadAfterPage(qint64 roomId, QString rootId,
                                                          qint64 afterSeq);

    // Delta feeds, 200 items from `since`.
    QCoro::Task<std::vector<DeletedMessageRef>> deletedPage(qint64 roomId, QString since);
    QCoro::Task<std::vector<EditChange>> editedPage(qint64 roomId, QString since);
    QCoro::Task<std::vector<HiddenChange>> hiddenPage(qint64 roomId, QString since);
    QCoro::Task<std::vector<ReactionChange>> reactedPage(qint64 roomId, QString since);
    QCoro::Task<std::vector<ChatMessage>> threadChangesPage(qint64 roomId, QString since);

    QCoro::Task<ChatPrefs> putPrefs(qint64 roomId, std::optional<bool> pinned,
                                    std::optional<bool> archived, std::optional<bool> markedUnread);
    // "until": an ISO time, "forever", or none to unmute; the stored value comes back.
    QCoro::Task<std::optional<QString>> mute(qint64 roomId, std::optional<QString> until,
                                             core::CancelTokenPtr cancel = {});
    QCoro::Task<qint64> threadRead(qint64 roomId, QString rootId, qint64 seq);
    QCoro::Task<std::optional<bool>> followThread(qint64 roomId, QString rootId, bool follow,
                                                  core::CancelTokenPtr cancel = {});
    QCoro::Task<ChatRoom> openDirectChat(qint64 userId, core::CancelTokenPtr cancel = {});
    QCoro::Task<void> pinMessage(qint64 roomId, QString messageId,
                                 core::CancelTokenPtr cancel = {});
    QCoro::Task<void> unpinMessage(qint64 roomId, QString messageId,
                                   core::CancelTokenPtr cancel = {});
    QCoro::Task<void> hideMessage(qint64 roomId, QString messageId);
    QCoro::Task<void> unhideMessage(qint64 roomId, QString messageId);
    // The new totals when the server sent them.
    QCoro::Task<std::optional<std::vector<ReactionCount>>> putReaction(qint64 roomId,
                                                                       QString messageId,
                                                                       QString emoji);
    QCoro::Task<std::optional<std::vector<ReactionCount>>> deleteReaction(qint64 roomId,
                                                                          QString messageId);
    QCoro::Task<std::vector<ReactionEntry>> reactionsList(qint64 roomId, QString messageId,
                                                          core::CancelTokenPtr cancel = {});
    QCoro::Task<std::vector<ReadReceipt>> readReceipts(qint64 roomId, QString messageId,
                                                       core::CancelTokenPtr cancel = {});
    QCoro::Task<std::vector<PollVote>> pollVoters(qint64 roomId, QString messageId,
                                                  core::CancelTokenPtr cancel = {});
    QCoro::Task<std::optional<PollResults>> vote(qint64 roomId, QString messageId,
                                                 std::vector<int> options,
                                                 core::CancelTokenPtr cancel = {});
    QCoro::Task<std::optional<PollResults>> closePoll(qint64 roomId, QString messageId,
                                                      core::CancelTokenPtr cancel = {});
    // Fresh download links; items whose links are not https are skipped.
    QCoro::Task<std::vector<MediaItem>> mediaLinks(qint64 roomId, std::vector<QString> ids);
    // One page (50) of the room's shared files, older than the cursor when given.
    QCoro::Task<SharedFilesPage> listSharedMedia(qint64 roomId, std::optional<QString> before,
                                                 core::CancelTokenPtr cancel = {});
    // POST /v1/chats/read-all; the answer is not read.
    QCoro::Task<void> readAll();

    // The reader's value, or ApiError unknown after the "unexpected response" log line.
    template <typename Read>
    static auto decodeOrThrow(const QString& what, Read read) -> decltype(read());

private:
    QString roomPath(qint64 roomId) const;
    QString messagePath(qint64 roomId, const QString& messageId, const QString& tail) const;
    template <typename T>
    QCoro::Task<std::vector<T>> page(qint64 roomId, Query query, QString what,
                                     std::function<T(const core::Json&)> read);

    core::ApiClient& api_;
    core::Clock& clock_;
};

[[noreturn]] void throwUnexpectedResponse(const QString& what, const std::exception& error);

template <typename Read>
auto ChatApi::decodeOrThrow(const QString& what, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception& error) {
        throwUnexpectedResponse(what, error);
    }
}

extern const core::Provider<ChatApi> chatApiProvider;

}  // namespace orbelin::chats
