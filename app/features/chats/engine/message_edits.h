#pragma once

#include "features/chats/engine/chat_engine_core.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace orbelin::chats {

class ChatOutbox;

// Edits of my sent messages: kept as a pending edit beside the stored message until the
// server's "edited" frame with the edit's client id comes back; sent by the outbox; the
// edit feed brings the changes made elsewhere.
class MessageEdits {
public:
    MessageEdits(ChatEngineCore& core, ChatOutbox& outbox);

    QCoro::Task<void> editMessage(ChatMessage message, QString newText,
                                  std::vector<qint64> mentions = {});
    // Inside a chain job.
    QCoro::Task<void> applyEdit(ChatStorePtr store, ChatSendingHooks::Edit edit);
    QCoro::Task<void> fetchEditsSince(ChatStorePtr store, qint64 roomId,
                                      std::optional<QString> cursor);
    QCoro::Task<void> onEditAckTimeout(core::ChatSocketPtr socket, ChatMessage message);
    QCoro::Task<void> failPendingEdit(ChatStorePtr store, std::optional<ChatMessage> message,
                                      QString code);

private:
    ChatEngineCore& core_;
    ChatOutbox& outbox_;
};

}  // namespace orbelin::chats
