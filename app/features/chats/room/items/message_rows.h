#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::chats {

class MessageSelection;

// The time an unsent message groups by: never before the newest confirmed one, so a pending
// row cannot open an older day below newer messages. The bubble shows createdAt itself.
core::Timestamp pendingDisplayTime(const ChatMessage& message,
                                   const std::optional<core::Timestamp>& floorTime);
// createdAt of the newest window message that has a seq.
std::optional<core::Timestamp> floorTimeOf(const std::vector<ChatMessage>& window);

enum class MessageRowKind { bubble = 1, callCard = 2, systemLine = 3 };

// Everything one list position shows, so that two equal values draw the same row: the
// screen rebuilds only the rows whose value changed.
struct MessageRow {
    ChatMessage message;
    MessageRowKind kind = MessageRowKind::bubble;
    std::optional<core::Timestamp> dayBreak;  // a day separator above, for this time
    bool mine = false;
    bool read = false;
    bool groupOther = false;
    std::optional<RoomMember> sender;  // shown: the first of a sender run in a group
    bool showSender = false;
    bool highlighted = false;
    bool selecting = false;
    bool selected = false;

    QString key() const { return QStringLiteral("msg-") + message.clientId; }
    friend bool operator==(const MessageRow&, const MessageRow&) = default;
};

struct MessageRowContext {
    const ChatRoom* room = nullptr;
    qint64 myUserId = 0;
    const MessageSelection* selection = nullptr;
    std::optional<QString> highlightedClientId;
};

// The rows of the window (oldest first, as the list shows them top to bottom).
std::vector<MessageRow> buildMessageRows(const std::vector<ChatMessage>& window,
                                         const MessageRowContext& context);

// One step that turns the old rows into the new ones, applied in order.
struct RowChange {
    enum class Op { remove, insert, update } op;
    int first = 0;
    int count = 0;
    friend bool operator==(const RowChange&, const RowChange&) = default;
};
struct RowDiff {
    bool reset = false;  // the order changed: rebuild everything
    std::vector<RowChange> changes;
};
// Rows are matched by client id; only rows whose value changed are updated.
RowDiff diffRows(const std::vector<MessageRow>& before, const std::vector<MessageRow>& after);

}  // namespace orbelin::chats
