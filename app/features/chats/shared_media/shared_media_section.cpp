/*
 * Keeps the selected tab and the paged list of one room's shared files, and runs the loading,
 * opening and link refreshing a view asks for. The jobs run in tasks_, and changes of state go
 * through notify(), which leads to changed(), so a view redraws from the getters instead of being
 * handed data. Loads are told apart by generation_, and a result is dropped once a newer load has
 * begun. After a wait, a job must check its guard before it touches the section. Further pages
 * need the cursor that an earlier load left in nextBefore_.
 */
#include "features/chats/shared_media/shared_media_section.h"

#include "core/api/error_text.h"
#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/data/media/media_file_of.h"
#include "features/chats/display/room_names.h"
#include "features/chats/engine/chat_engine.h"
#include "media/file_open_texts.h"
#include "media/media_downloader.h"
#include "media/media_errors.h"
#include "media/media_formats.h"
#include "ui/formats/time_formats.h"

namespace orbelin::chats {

using core::pickText;

// Each pair here is given as English first, Mongolian second. Both are plain string literals, so a
// swapped pair would still build. The text is picked at the time of the call, so a view has to ask
// again after the language changes.
QString SharedMediaTexts::title(const core::AppLocalizations& t) {
    return pickText(t, u"Shared media", u"Хуваалцсан медиа");
}
QString SharedMediaTexts::mediaTab(const core::AppLocalizations& t) {
    return pickText(t, u"Photos & videos", u"Зураг, видео");
}
QString SharedMediaTexts::filesTab(const core::AppLocalizations& t) {
    return pickText(t, u"Files", u"Файл");
}
QString SharedMediaTexts::noMedia(const core::AppLocalizations& t) {
    return pickText(t, u"No photos or videos yet", u"Зураг, видео хараахан алга");
}
QString SharedMediaTexts::noFiles(const core::AppLocalizations& t) {
    return pickText(t, u"No files yet", u"Файл хараахан алга");
}
QString SharedMediaTexts::showMore(const core::AppLocalizations& t) {
    return pickText(t, u"Show more", u"Цааш үзэх");
}
QString SharedMediaTexts::loadFailed(const core::AppLocalizations& t) {
    return pickText(t, u"Couldn't load the files", u"Файлуудыг ачаалж чадсангүй");
}
QString SharedMediaTexts::retry(const core::AppLocalizations& t) {
    return pickText(t, u"Try again", u"Дахин илгээх");
}
QString SharedMediaTexts::you(const core::AppLocalizations& t) {
    return pickText(t, u"You", u"Та");
}

SharedMediaSection::SharedMediaSection(SharedMediaSectionDeps deps, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , notify_(this, [this] { Q_EMIT changed(); })
    , tasks_(QStringLiteral("shared media"), lcMedia) {}

SharedMediaSection::~SharedMediaSection() = default;

// Choosing the file tab starts a fresh load each time, even when files are already held; the old
// rows stay until the new page replaces them. The media tab needs no load, and going back to it
// does not stop one that is running.
void SharedMediaSection::selectTab(SharedMediaKind kind) {
    tab_ = kind;
    notify();
    if (kind == SharedMediaKind::file) {
        loadFiles(false);
    }
}

void SharedMediaSection::loadFiles(bool more) {
    const std::optional<QString> cursor = more ? nextBefore_ : std::nullopt;
    // Only a further page is refused while a load runs, because it would start from a cursor that
    // is about to change. A fresh load goes ahead and overtakes the running one.
    if (more && (!cursor || loading_)) {
        return;
    }
    // If load 4 is still waiting when load 5 starts, the page of load 4 finds 4 != 5 and is
    // dropped, and loading_ stays true until load 5 ends. These fields are set before the task
    // starts, so a load that ends at once is not marked as running afterwards.
    const int generation = ++generation_;
    loading_ = true;
    failed_ = false;
    notify();
    tasks_.start(QStringLiteral("shared files load"), runLoad(generation, cursor, more));
}

QCoro::Task<void> SharedMediaSection::runLoad(int generation, std::optional<QString> cursor,
                                              bool more) {
    const auto guard = tasks_.guard();
    const QPointer<ChatEngine> engine = deps_.engine;
    std::optional<SharedFilesPage> page;
    bool failed = false;
    try {
        if (!engine) {
            throw core::OwnerGone();
        }
        auto request = engine->listSharedFiles(deps_.room.id, cursor, deps_.cancel);
        page = co_await std::move(request);
    } catch (const std::exception& error) {
        core::logFailure(lcMedia, QStringLiteral("shared files not loaded"), error);
        failed = true;
    }
    if (!guard || generation != generation_) {
        co_return;  // gone, or overtaken by a newer load
    }
    // After a failure there is no page, so the rows and the cursor stay as they were and only
    // failed_ tells of it. With 20 rows held, a further page of 20 makes 40, while a fresh page
    // replaces the list.
    if (page) {
        if (more && files_) {
            files_->insert(files_->end(), page->items.begin(), page->items.end());
        } else {
            files_ = std::move(page->items);
        }
        // An empty cursor marks the last page: loadFiles(true) then returns without asking the
        // engine.
        nextBefore_ = page->nextBefore;
    }
    failed_ = failed;
    loading_ = false;
    notify();
}

void SharedMediaSection::openFile(const SharedFile& file) {
    const QString id = file.media.id;
    // The media id stands for the file while it downloads, so two rows with the same id would
    // share one download and one progress mark.
    if (downloading_.contains(id)) {
        return;
    }
    downloading_.insert(id);
    notify();
    // The download and the opening hold what they need, not the section: the file is
    // opened even when the section went meanwhile (its host screen's token still stands).
    tasks_.start(
        QStringLiteral("shared file open"),
        [this, file, id, guard = tasks_.guard(), engine = deps_.engine,
         downloader = deps_.downloader, roomId = deps_.room.id,
         cancel = deps_.cancel]() -> QCoro::Task<void> {
            // The text comes as a function because making it reads deps_ through this. It is
            // called only after the guard has shown that the section still stands.
            const auto snack = [this, &guard](const std::function<QString()>& text) {
                if (guard && deps_.showSnack) {
                    deps_.showSnack(text());
                }
            };
            QString path;
            try {
                if (!engine || !downloader) {
                    throw core::OwnerGone();
                }
                auto fresh = engine->ensureFreshMediaLinks(file.toMessage(roomId));
                const ChatMessage message = co_await std::move(fresh);
                if (message.media.empty()) {
                    throw core::OwnerGone();
                }
                auto download = downloader->download(mediaFileOf(message.media.front()), cancel);
                path = co_await std::move(download);
            } catch (const std::exception& error) {
                core::logFailure(lcMedia, QStringLiteral("shared file not downloaded"), error);
                if (guard) {
                    // A blocked type has its own text, so it is tested before the general lookup.
                    // When errorText gives nothing, no snack bar is shown and the failure is only
                    // logged.
                    if (dynamic_cast<const media::BlockedFileType*>(&error)) {
                        snack([this] { return media::blockedFileTypeText(deps_.texts()); });
                    } else if (const auto text = core::errorText(deps_.texts(), error)) {
                        snack([&text] { return *text; });
                    }
                    downloading_.remove(id);
                    notify();
                }
                co_return;
            }
            // The mark is taken off before the opening starts, so the progress sign covers the
            // download alone and the row can be tapped again while another program starts.
            if (guard) {
                downloading_.remove(id);
                notify();
            }
            std::exception_ptr failure;
            try {
                auto open = downloader->openFile(path);
                co_await std::move(open);
            } catch (const media::NoAppForFile&) {
                // Nothing here opens it: the snack bar leads to the file in its folder.
                if (guard && deps_.showSnackAction && downloader->canShowInFolder()) {
                    // The action may run long after this task has ended, so it carries its own
                    // guard, downloader and path. The folder is tried even when the section is
                    // gone; only the message about a failure needs the section.
                    deps_.showSnackAction(
                        media::noAppForFileText(deps_.texts()),
                        media::showInFolderText(deps_.texts()), [this, guard, downloader, path] {
                            if (!downloader->showInFolder(path) && guard && deps_.showSnack) {
                                deps_.showSnack(media::fileNotOpenedText(deps_.texts()));
                            }
                        });
                    co_return;
                }
                // Without a way to show the folder, this case is reported below like the other
                // failures. The handlers for single types stand before the general one because
                // they are tried in order, and only the general one logs.
                failure = std::current_exception();
            } catch (const media::BlockedFileType&) {
                failure = std::current_exception();
            } catch (const std::exception& error) {
                core::logFailure(lcMedia, QStringLiteral("shared file not opened"), error);
                failure = std::current_exception();
            }
            if (failure) {
                snack(
                    [this, failure] { return media::fileOpenFailureText(deps_.texts(), failure); });
            }
        });
}

void SharedMediaSection::refreshLinksIfStale(const ChatMessage& message) {
    if (!deps_.engine) {
        return;
    }
    tasks_.start(QStringLiteral("shared media links refresh"),
                 [engine = deps_.engine, message]() -> QCoro::Task<void> {
                     // The engine is checked again here because a QPointer turns null when its
                     // object is destroyed. The answer is not used and changed() is not emitted,
                     // so this call alone redraws nothing.
                     if (engine) {
                         auto refresh = engine->refreshMediaLinksIfStale(message);
                         co_await std::move(refresh);
                     }
                 });
}

QString SharedMediaSection::subtitleOf(const core::AppLocalizations& texts,
                                       const SharedFile& file) const {
    // Without an engine the user's own id is unknown, so the sender's display name is used even
    // for their own files. A file the user sent on 5 March 2024, local time, ends in "2024.03.05 ·
    // You" in English.
    const QString sender = deps_.engine && file.senderId == deps_.engine->userId()
                               ? SharedMediaTexts::you(texts)
                               : senderDisplayName(texts, deps_.room, file.senderId);
    static const QString dot = QStringLiteral(" · ");
    return media::formatFileSize(file.media.size) + dot +
           ui::toLocalTime(file.createdAt).toString(QStringLiteral("yyyy.MM.dd")) + dot + sender;
}

}  // namespace orbelin::chats
