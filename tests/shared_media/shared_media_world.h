/*
 * Gives the shared media tests one object to set up, drive and inspect. Files are seeded straight
 * into the server's state, deps() wires a section to the engine, downloader and room, and whatever
 * the section or downloader does through its callbacks is recorded in public members. Those
 * callbacks capture this, so the world must stay in place and outlive whatever uses them.
 */
#pragma once

// A signed-in account with a real engine against the dev server (SendingWorld), a
// downloader into a temporary chat-files folder whose opener records its calls, and a
// section over the direct room with Bob.
#include "../chats_engine/sending_world.h"
#include "core/l10n/app_localizations.h"
#include "devserver/chat/media_seed.h"
#include "features/chats/shared_media/shared_media_section.h"
#include "media/media_downloader.h"

#include <QtCore/QDir>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orbelin::test {

struct SharedMediaWorld : SendingWorld {
    SharedMediaWorld() : SendingWorld(false) {
        const QString root = dir.filePath(QStringLiteral("chat_files"));
        downloader = std::make_shared<media::MediaDownloader>(
            storage,
            [root] {
                QDir().mkpath(root);
                return root;
            },
            [this](const QString& path, const QString& mime) {
                // The answer is read at each call, so a test can change openerAnswer between two
                // openings.
                opened.append({path, mime});
                return openerAnswer;
            },
            platform::DownloadMarker{},
            [this](const QString& path) {
                folders.append(path);
                return true;
            });
        room.id = roomId;
        room.kind = chats::ChatKind::direct;
        chats::PeerUser peer;
        peer.id = bob;
        peer.displayName = QStringLiteral("Bob");
        room.peer = peer;
    }

    // A FILE message of the sender in the room; its media id.
    QString seedFile(qint64 sender, const QString& name, qint64 size = 3000) {
        devserver::SeedAttachment file{"FILE"};
        file.name = name;
        file.fileSize = size;
        const auto& record =
            devserver::seedMediaMessage(server().chats().state(), sender, roomId, {file});
        return QString::fromStdString(record.media.at(0)["id"].get<std::string>());
    }

    // Each call builds a new set, but all sets share the downloader and the cancel token, so
    // cancelling the token reaches every section made from this world. The engine remains owned by
    // the world.
    chats::SharedMediaSectionDeps deps() {
        chats::SharedMediaSectionDeps d;
        d.engine = engine.get();
        d.downloader = downloader;
        d.room = room;
        d.cancel = cancel;
        // Looks the texts up at each call, so replacing the member changes the language of
        // sections that already exist.
        d.texts = [this]() -> const core::AppLocalizations& {
            return *texts;
        };
        d.showSnack = [this](const QString& text) {
            snacks.append(text);
        };
        d.showSnackAction = [this](const QString& text, const QString& label,
                                   std::function<void()> action) {
            // Goes into the same list as plain snacks. Only the latest action is kept, for a test
            // to run as if its button had been pressed.
            snacks.append(text);
            actionLabels.append(label);
            lastAction = std::move(action);
        };
        return d;
    }

    int pageRequests() {
        return server().requests().count(QStringLiteral("GET"),
                                         QStringLiteral("/v1/chats/*/media"));
    }

    // Later matches overwrite earlier ones, so the last one in the log wins; the result is empty
    // if no page was asked for. Downloads under /media-files/ don't end in /media and are passed
    // over.
    QByteArray lastPageQuery() {
        QByteArray query;
        for (const auto& r : server().requests().all()) {
            if (r.path.endsWith(QStringLiteral("/media"))) {
                query = r.query;
            }
        }
        return query;
    }

    std::shared_ptr<media::MediaDownloader> downloader;
    chats::ChatRoom room;
    core::CancelTokenPtr cancel = core::CancelToken::create();
    std::shared_ptr<const core::AppLocalizations> texts = std::make_shared<core::EnglishTexts>();
    QList<std::pair<QString, QString>> opened;
    bool openerAnswer = true;
    QStringList folders;
    QStringList snacks;
    QStringList actionLabels;
    std::function<void()> lastAction;
};

}  // namespace orbelin::test
