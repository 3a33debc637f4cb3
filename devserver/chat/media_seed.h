#pragma once

#include "devserver/chat/chat_state.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace orbelin::devserver {

// A picture in the BMP format, a colour ramp of that size (readable by any image decoder).
QByteArray seedPictureBytes(int width, int height, quint32 rgb);

// One attachment of a seeded message.
struct SeedAttachment {
    const char* kind = "IMAGE";  // IMAGE, VIDEO, FILE
    int width = 640;
    int height = 480;
    quint32 rgb = 0x6869B6;
    bool thumbnail = true;  // a small picture stored beside it (videos and photos)
    std::optional<qint64> durationMs;
    std::optional<QString> name;
    qint64 fileSize = 20'000;  // bytes of a FILE
};

// Stores the attachments as finished uploads of the user and sends a message carrying
// them (and the text), as the user's client would; returns the stored message.
const ChatMessageRecord& seedMediaMessage(ChatState& chats, qint64 userId, qint64 roomId,
                                          const std::vector<SeedAttachment>& attachments,
                                          std::optional<QString> text = std::nullopt);

}  // namespace orbelin::devserver
