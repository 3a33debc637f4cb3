#pragma once

#include "core/base/cancel_token.h"
#include "core/runtime/async/task_scope.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/viewer/media_viewer_inputs.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace orbelin::core {
class AppLocalizations;
}
namespace orbelin::media {
class MediaDownloader;
}
namespace orbelin::platform {
class DownloadsSaver;
}

namespace orbelin::chats {

class ChatEngine;

// The room's media actions: downloading a file or media item into the chat-files folder
// (the room shows the items being downloaded), opening a file safely, opening the media
// viewer and saving photos and videos. Each brings the message's links up to date first.
// A child of the room's state: it goes with the room, and an action that finds the room
// gone after a wait stops without a word.
class RoomMediaActions : public QObject {
    Q_OBJECT
public:
    // What the actions need of the room.
    struct Host {
        std::function<ChatEngine*()> engine;  // none while signed out
        std::function<bool()> shown;          // the screen is still on show
        std::function<void(const QString&)> snack;
        // A snack bar with an action (text, action label, action); none: no action offered.
        std::function<void(const QString&, const QString&, std::function<void()>)> snackAction;
        std::function<const core::AppLocalizations&()> texts;
        std::function<core::CancelTokenPtr()> cancel;  // the room's cancellation scope
        std::function<void()> stopRecordingAndPlayback;
        std::function<void(MediaViewerInputs)> pushViewer;
    };
    struct Services {
        std::shared_ptr<media::MediaDownloader> downloader;
        std::shared_ptr<platform::DownloadsSaver> saver;  // none: saving is not offered
    };

    RoomMediaActions(Host host, Services services, QObject* parent = nullptr);
    ~RoomMediaActions() override;

    // The media ids being downloaded now.
    const QSet<QString>& downloading() const { return downloading_; }
    bool isDownloading(const QString& mediaId) const { return downloading_.contains(mediaId); }
    bool canSave() const { return services_.saver != nullptr; }

    // The local copy of one item, or none when the room is gone, signed out or the item is
    // already downloading. Raises what the downloader raises.
    QCoro::Task<std::optional<QString>> downloadMediaItem(ChatMessage message, MediaItem item,
                                                          bool refreshLinks = true);
    // As downloadMediaItem; a failure is logged and shown, and gives none.
    QCoro::Task<std::optional<QString>> downloadAttachment(ChatMessage message, MediaItem item);
    // Downloads the message's file and hands it to the safe opener.
    QCoro::Task<void> openFileAttachment(ChatMessage message);
    // The viewer of the message's photos and videos at `index`; playback and recording stop.
    QCoro::Task<void> openMediaViewer(ChatMessage message, int index);
    // Downloads each photo and video and saves it; one snack bar tells the outcome.
    QCoro::Task<void> saveMediaToGallery(ChatMessage message);

    // The same actions started on the room's tasks (taps).
    void startOpenFile(const ChatMessage& message);
    void startOpenViewer(const ChatMessage& message, int index);
    void startSave(const ChatMessage& message);

Q_SIGNALS:
    // The set of items being downloaded changed: the rows showing them rebuild.
    void downloadsChanged();

private:
    bool shown() const;
    void snack(const std::optional<QString>& text) const;
    // "No app opens this file", with the way to its folder where the platform has one.
    void snackNoApp(const QString& path);
    const core::AppLocalizations& texts() const { return host_.texts(); }

    Host host_;
    Services services_;
    QSet<QString> downloading_;
    core::TaskScope tasks_;  // last
};

}  // namespace orbelin::chats
