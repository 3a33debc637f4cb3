#pragma once

#include "core/base/cancel_token.h"
#include "core/base/timestamp.h"
#include "core/l10n/user_facing_error.h"
#include "features/chats/data/media/media_links.h"
#include "features/chats/engine/chat_engine_core.h"
#include "features/chats/engine/message_actions.h"
#include "features/chats/net/shared_files.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace orbelin::chats {

// A sixth chat would be pinned.
class PinLimitReached : public std::runtime_error, public core::UserFacingError {
public:
    PinLimitReached() : std::runtime_error("pin limit reached") {}
    std::optional<QString> userText(const core::AppLocalizations& texts) const override;
};

// One optimistic preference change: the prefs before it and what it wrote.
struct PrefsChange {
    ChatPrefs before;
    ChatPrefs written;

    // `current` with each field this change wrote put back, but only where the store still
    // holds the written value; none when nothing is to be put back.
    std::optional<ChatPrefs> rolledBack(const ChatPrefs& current) const;
};

// Room-level operations and the reads that feed the room and thread views: mute, list
// preferences (optimistic, at most 5 pinned chats), the direct chat, history pages,
// threads and their read marker, and the renewal of expiring media links.
class RoomOperations {
public:
    RoomOperations(ChatEngineCore& core, EngineRoomCalls calls);

    QCoro::Task<void> muteRoom(qint64 roomId, std::optional<QString> until,
                               core::CancelTokenPtr cancel = {});
    QCoro::Task<void> setPrefs(qint64 roomId, std::optional<bool> markedUnread = std::nullopt,
                               std::optional<bool> pinned = std::nullopt,
                               std::optional<bool> archived = std::nullopt);
    QCoro::Task<ChatRoom> openDirectChat(qint64 userId, core::CancelTokenPtr cancel = {});
    QCoro::Task<std::vector<ChatMessage>> recentMessages(qint64 roomId, int limit);
    // The rows a window follows a change with (followWindow), from the store's read
    // connection: not behind the engine's queued work, as every write told in
    // roomsChanged is already there.
    QCoro::Task<WindowRows> windowRows(qint64 roomId, QStringList clientIds);
    QCoro::Task<bool> loadOlderPage(qint64 roomId);
    QCoro::Task<void> markThreadRead(qint64 roomId, QString rootId);
    QCoro::Task<void> syncThread(qint64 roomId, QString rootId);
    QCoro::Task<bool> loadOlderThread(qint64 roomId, QString rootId);
    QCoro::Task<std::vector<ChatMessage>> threadMessages(qint64 roomId, QString rootId, int limit);
    QCoro::Task<std::optional<ChatMessage>> refreshMediaLinks(ChatMessage message);
    // A page of the room's shared files from the server, on the chain; nothing is stored.
    QCoro::Task<SharedFilesPage> listSharedFiles(qint64 roomId, std::optional<QString> before,
                                                 core::CancelTokenPtr cancel = {});
    QCoro::Task<std::optional<ChatMessage>> refreshMediaLinksIfStale(ChatMessage message) {
        return links_.refreshMediaLinksIfStale(std::move(message));
    }
    QCoro::Task<ChatMessage> ensureFreshMediaLinks(ChatMessage message) {
        return links_.ensureFreshMediaLinks(std::move(message));
    }

private:
    void refreshRoom(qint64 roomId);
    QCoro::Task<bool> storePage(qint64 roomId, std::vector<ChatMessage> page);

    ChatEngineCore& core_;
    EngineRoomCalls calls_;
    MediaLinkFreshness links_;
};

}  // namespace orbelin::chats
