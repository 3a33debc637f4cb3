#pragma once

#include "core/base/timestamp.h"
#include "features/chats/data/records/chat_message.h"
#include "media/image_ref.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace orbelin::chats {

// The replied message shown at the top of a bubble. A tap calls onTap unless the reply is
// deleted; no onTap means the quote does not react.
struct ReplyQuote {
    ReplyPreview reply;
    QString label;  // "" without a sender, "You" for my own message, else the sender's name
    std::function<void()> onTap;
};

// A paused upload whose wait the user should see.
struct UploadWait {
    core::Timestamp until;
    bool mediaQuota = false;
    bool storageFull = false;

    friend bool operator==(const UploadWait&, const UploadWait&) = default;
};

// Content views that other parts of the room own (poll, contact and location bodies, the
// voice player, link previews, reaction chips). The bubble calls the factory at bind with
// itself as parent and deletes the view at the next bind.
using BubbleViewFactory = std::function<QWidget*(QWidget* parent)>;

// Everything one bubble shows; fixed for one bind. An absent callback means the gesture or
// control is not offered.
struct MessageBubbleInputs {
    QString key;  // the list's row key
    ChatMessage message;
    bool mine = false;
    bool read = false;        // mine and read by the peer
    bool groupOther = false;  // reserve the avatar column
    std::optional<QString> senderName;
    std::optional<media::ImageRef> senderAvatar;
    std::optional<ReplyQuote> quote;
    QStringList mentionLabels;  // display names of the mentioned users, "all" for everyone
    bool highlighted = false;   // the current jump target
    BubbleViewFactory body;
    BubbleViewFactory voice;
    BubbleViewFactory linkPreview;
    BubbleViewFactory reactionsBar;
    std::optional<double> uploadProgress;  // 0..1
    std::optional<UploadWait> uploadWait;
    bool openingFile = false;

    std::function<void()> onTap;
    std::function<void()> onLongPress;  // also the secondary click
    std::function<void(int index)> onOpenMedia;
    std::function<void()> onOpenFile;
    std::function<void()> onMediaExpired;
    std::function<void()> onReact;
    std::function<void()> onSwipeReply;
};

}  // namespace orbelin::chats
