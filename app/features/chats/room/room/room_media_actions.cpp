/*
 * Runs the room's media actions as coroutines that may outlive the room's screen. Opening a file
 * and saving to the gallery both pass through downloadMediaItem(), which keeps the set of running
 * downloads and signals its changes. Each action takes a guard from the task scope before waiting
 * and checks it before touching members again. Shared services are copied into locals for the same
 * reason, and exceptions are parked in an exception_ptr so that cleanup, logging and the snack bar
 * can be handled after the try block.
 */
#include "features/chats/room/room/room_media_actions.h"

#include "core/api/api_error.h"
#include "core/api/error_text.h"
#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/data/media/media_file_of.h"
#include "features/chats/display/media_summary.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/room/room/room_screen_state.h"
#include "media/file_open_texts.h"
#include "media/media_downloader.h"
#include "media/media_errors.h"
#include "platform/adapters/downloads_saver.h"

#include <QtCore/QPointer>

namespace orbelin::chats {

// Looks only among direct children and gives null when the actions have not been created as a
// child of this state.
RoomMediaActions* ChatRoomScreenState::media() const {
    return findChild<RoomMediaActions*>(QString(), Qt::FindDirectChildrenOnly);
}

RoomMediaActions::RoomMediaActions(Host host, Services services, QObject* parent)
    : QObject(parent)
    , host_(std::move(host))
    , services_(std::move(services))
    , tasks_(QStringLiteral("room media"), &lcChats) {}

RoomMediaActions::~RoomMediaActions() = default;

// A host without a shown callback counts as on show; the task scope must be alive in either case.
bool RoomMediaActions::shown() const {
    return tasks_.guard().isAlive() && (!host_.shown || host_.shown());
}

void RoomMediaActions::snack(const std::optional<QString>& text) const {
    if (text && !text->isEmpty() && host_.snack && shown()) {
        host_.snack(*text);
    }
}

QCoro::Task<std::optional<QString>> RoomMediaActions::downloadMediaItem(ChatMessage message,
                                                                        MediaItem item,
                                                                        bool refreshLinks) {
    QPointer<ChatEngine> engine(host_.engine ? host_.engine() : nullptr);
    // An item already in the set gives none rather than a second download, so callers must treat
    // none as "nothing to do", not as a failure.
    if (!shown() || !engine || !services_.downloader || downloading_.contains(item.id)) {
        co_return std::nullopt;
    }
    const core::TaskScope::Guard alive = tasks_.guard();
    // The id is kept apart because item may be replaced below, and the same key must be removed
    // from the set at the end.
    const QString id = item.id;
    downloading_.insert(id);
    Q_EMIT downloadsChanged();
    // The downloader is a shared service: this call keeps it while it runs.
    const std::shared_ptr<media::MediaDownloader> downloader = services_.downloader;
    const core::CancelTokenPtr cancel = host_.cancel ? host_.cancel() : core::CancelTokenPtr();
    std::exception_ptr failure;
    std::optional<QString> path;
    try {
        if (refreshLinks) {
            const ChatMessage fresh = co_await engine->ensureFreshMediaLinks(std::move(message));
            // Takes the refreshed record of the same item. If the refreshed message no longer
            // holds that id, the record passed in is used.
            for (const MediaItem& candidate : fresh.media) {
                if (candidate.id == id) {
                    item = candidate;
                    break;
                }
            }
        }
        path = co_await downloader->download(mediaFileOf(item), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Clears the mark on success and failure alike, before any rethrow; otherwise the item would
    // stay marked and later requests for it would give none. After the room has gone, the members
    // must not be touched.
    if (alive) {
        downloading_.remove(id);
        Q_EMIT downloadsChanged();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return path;
}

QCoro::Task<std::optional<QString>> RoomMediaActions::downloadAttachment(ChatMessage message,
                                                                         MediaItem item) {
    const core::TaskScope::Guard alive = tasks_.guard();
    std::exception_ptr failure;
    try {
        co_return co_await downloadMediaItem(std::move(message), std::move(item));
    } catch (...) {
        failure = std::current_exception();
    }
    // Logged before the check below, so a failure is recorded even when there is no screen left to
    // show it.
    core::logFailure(lcChats, QStringLiteral("chat media not downloaded"), failure);
    if (!alive || !shown()) {
        co_return std::nullopt;
    }
    // Rethrown to sort it by type: a blocked file type has its own text, other standard exceptions
    // go through errorText(), and anything else is only logged.
    try {
        std::rethrow_exception(failure);
    } catch (const media::BlockedFileType&) {
        snack(media::blockedFileTypeText(texts()));
    } catch (const std::exception& e) {
        snack(core::errorText(texts(), e));
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> RoomMediaActions::openFileAttachment(ChatMessage message) {
    if (message.media.empty()) {
        co_return;
    }
    const core::TaskScope::Guard alive = tasks_.guard();
    // Copied out first, because the message that owns the item is moved into the call below. Only
    // the first media item is opened.
    const MediaItem item = message.media.front();
    const std::optional<QString> path = co_await downloadAttachment(std::move(message), item);
    if (!path || !alive || !shown()) {
        co_return;
    }
    const std::shared_ptr<media::MediaDownloader> downloader = services_.downloader;
    std::exception_ptr failure;
    try {
        co_await downloader->openFile(*path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !alive || !shown()) {
        co_return;
    }
    // A missing app gets its own snack bar and returns. A blocked type skips the log but still
    // reaches the text at the end; other failures are logged and shown.
    try {
        std::rethrow_exception(failure);
    } catch (const media::NoAppForFile&) {  // refusals the user is told of, not faults
        snackNoApp(*path);
        co_return;
    } catch (const media::BlockedFileType&) {
    } catch (...) {
        core::logFailure(lcChats, QStringLiteral("chat file not opened"), failure);
    }
    snack(media::fileOpenFailureText(texts(), failure));
}

void RoomMediaActions::snackNoApp(const QString& path) {
    const QString text = media::noAppForFileText(texts());
    const std::shared_ptr<media::MediaDownloader> downloader = services_.downloader;
    if (!host_.snackAction || !downloader->canShowInFolder()) {
        snack(text);
        return;
    }
    if (!shown()) {
        return;
    }
    // The action may be tapped after this object is gone: the callback owns the downloader and
    // path, so the folder can still be opened, and only the failure text needs the live object.
    host_.snackAction(text, media::showInFolderText(texts()),
                      [self = QPointer<RoomMediaActions>(this), downloader, path] {
                          if (!downloader->showInFolder(path) && self) {
                              self->snack(media::fileNotOpenedText(self->texts()));
                          }
                      });
}

QCoro::Task<void> RoomMediaActions::openMediaViewer(ChatMessage message, int index) {
    QPointer<ChatEngine> engine(host_.engine ? host_.engine() : nullptr);
    if (!engine) {
        co_return;
    }
    // Happens before the wait, so playback and recording stay stopped even if the viewer then
    // fails to open.
    if (host_.stopRecordingAndPlayback) {
        host_.stopRecordingAndPlayback();
    }
    const core::TaskScope::Guard alive = tasks_.guard();
    std::optional<MediaViewerInputs> inputs;
    try {
        inputs = co_await messageViewerInputs(*engine, std::move(message), index);
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QStringLiteral("media viewer not opened"), e);
        co_return;
    }
    if (!alive || !shown() || !inputs || !host_.pushViewer) {
        co_return;
    }
    host_.pushViewer(std::move(*inputs));
}

QCoro::Task<void> RoomMediaActions::saveMediaToGallery(ChatMessage message) {
    QPointer<ChatEngine> engine(host_.engine ? host_.engine() : nullptr);
    if (!engine || !services_.saver) {
        co_return;
    }
    const core::TaskScope::Guard alive = tasks_.guard();
    const std::shared_ptr<platform::DownloadsSaver> saver = services_.saver;
    // Counted before the message is moved into the refresh below; it is the total in the
    // partial-success text.
    const int total = static_cast<int>(visualMediaOf(message).size());
    int saved = 0;
    std::exception_ptr failure;
    try {
        const ChatMessage fresh = co_await engine->ensureFreshMediaLinks(std::move(message));
        for (const MediaItem& item : visualMediaOf(fresh)) {
            if (!alive || !shown()) {
                co_return;
            }
            // The links of the whole message were refreshed once above, so the items skip a
            // refresh of their own.
            const std::optional<QString> path =
                co_await downloadMediaItem(fresh, item, /*refreshLinks=*/false);
            if (!path || !alive) {
                co_return;
            }
            co_await saver->save(*path, item.kind == ChatMediaKind::video);
            // Counted only after the saver has finished. An exception ends the loop, so later
            // items are not tried and the count covers those before the failure.
            ++saved;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Inspects the parked exception by rethrowing it inside a lambda run on the spot. Denied
    // gallery access is told to the user but not logged as a fault.
    const bool accessDenied = [&] {
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const platform::GalleryAccessDenied&) {
            return true;
        } catch (...) {
        }
        return false;
    }();
    if (failure && !accessDenied) {
        core::logFailure(lcChats, QStringLiteral("chat media not saved"), failure);
    }
    if (!alive || !shown()) {
        co_return;
    }
    const core::AppLocalizations& t = texts();
    if (!failure) {
        // Reached when no step threw.
        snack(core::pickText(t, "Saved to the gallery", "Галерейд хадгаллаа"));
    } else if (saved > 0) {
        // Partial success outranks the reason for the failure, denied access included: if the
        // third of 3 items fails, saved is 2 and the text reads "Saved 2 of 3 to the gallery".
        const QString n = QString::number(saved);
        const QString m = QString::number(total);
        snack(core::pickText(t, QStringLiteral("Saved %1 of %2 to the gallery").arg(n, m),
                             QStringLiteral("Галерейд %1/%2 хадгаллаа").arg(n, m)));
    } else if (accessDenied) {
        snack(core::pickText(t, "Allow Orbelin to add photos to save them",
                             "Хадгалахын тулд Orbelin-д зураг нэмэх зөвшөөрөл өгнө үү"));
    } else {
        // Only an ApiError supplies its own text; other exceptions, or an empty text, fall back to
        // the general message.
        std::optional<QString> text;
        try {
            std::rethrow_exception(failure);
        } catch (const core::ApiError& e) {
            text = core::errorText(t, e);
        } catch (...) {
        }
        if (!text || text->isEmpty()) {
            text = core::pickText(t, "Not saved to the gallery", "Галерейд хадгалж чадсангүй");
        }
        snack(text);
    }
}

// The coroutine takes its message by value, so the caller's reference need not outlive this call.
// The same holds for the two starters below.
void RoomMediaActions::startOpenFile(const ChatMessage& message) {
    tasks_.start(QStringLiteral("chat file open"), openFileAttachment(message));
}

void RoomMediaActions::startOpenViewer(const ChatMessage& message, int index) {
    tasks_.start(QStringLiteral("media viewer open"), openMediaViewer(message, index));
}

void RoomMediaActions::startSave(const ChatMessage& message) {
    tasks_.start(QStringLiteral("chat media save"), saveMediaToGallery(message));
}

}  // namespace orbelin::chats
