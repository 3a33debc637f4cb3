#pragma once

#include "core/base/json.h"
#include "core/base/timestamp.h"
#include "core/l10n/user_facing_error.h"
#include "features/chats/data/records/chat_message.h"

#include <QtCore/QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace orbelin::chats {

inline constexpr qsizetype kMaxMessageCodePoints = 4000;
inline constexpr qsizetype kMaxFrameBytes = 16384;

// A message or an edit above the size limits; nothing was stored.
class MessageTooLong : public std::runtime_error, public core::UserFacingError {
public:
    MessageTooLong() : std::runtime_error("message too long") {}
    std::optional<QString> userText(const core::AppLocalizations& texts) const override;
};

// A refused argument of an engine operation: its name, the value given and why.
class ChatArgumentError : public std::invalid_argument {
public:
    ChatArgumentError(QString name, QString value, const QString& message)
        : std::invalid_argument(message.toStdString())
        , name_(std::move(name))
        , value_(std::move(value)) {}
    const QString& name() const { return name_; }
    const QString& value() const { return value_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString name_;
    QString value_;
};

// A fresh random UUID version 4, lower case, 36 characters.
QString newClientId();

// Unicode code points, not UTF-16 units.
qsizetype codePointCount(const QString& text);

// The "send" frame of a pending message. The estimate form puts the placeholder id in place
// of every media id (and of every thumbnail id the attachment will have).
core::Json toSendFrame(const ChatMessage& message, bool estimate = false);
// The "edit" frame of the message's pending edit.
core::Json toEditFrame(const ChatMessage& message);

// MessageTooLong above 4000 code points of text or 16384 UTF-8 bytes of the estimate frame.
void checkOutgoingLimits(const ChatMessage& message);
// The same limits for an edit frame and its text.
void checkEditLimits(const ChatMessage& message);

// The attachment rules of a new message (the trimmed text and its attachments); throws
// ChatArgumentError "attachments" for the first rule broken.
void checkAttachmentRules(const QString& trimmedText,
                          const std::vector<LocalAttachment>& attachments);

// What a new text message is made of.
struct OutgoingText {
    qint64 roomId = 0;
    QString text;
    std::vector<qint64> mentions;
    bool mentionAll = false;
    std::optional<LinkPreview> preview;
    std::vector<LocalAttachment> attachments;
    std::optional<ChatMessage> replyTo;
    std::optional<QString> threadRootId;
};

// The pending message of `sendText`; none when there is nothing to send. Throws for the
// attachment rules.
std::optional<ChatMessage> buildTextMessage(const OutgoingText& outgoing, qint64 senderId,
                                            const QString& clientId, core::Timestamp now);

// The given ids without repeats, first occurrence kept.
std::vector<qint64> withoutRepeats(const std::vector<qint64>& ids);

}  // namespace orbelin::chats
