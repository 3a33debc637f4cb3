#pragma once

#include "core/base/cancel_token.h"
#include "core/runtime/async/task_scope.h"
#include "core/runtime/merged_notify.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/net/shared_files.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
}
namespace orbelin::media {
class MediaDownloader;
}

namespace orbelin::chats {

class ChatEngine;

enum class SharedMediaKind { media, file };

struct SharedMediaSectionDeps {
    QPointer<ChatEngine> engine;
    std::shared_ptr<media::MediaDownloader> downloader;
    ChatRoom room;
    // The host screen's token: it ends the section's loads and downloads.
    core::CancelTokenPtr cancel;
    // The active language, read when a text is made.
    std::function<const core::AppLocalizations&()> texts;
    // A 4 s snack bar of the host; only called while the section stands.
    std::function<void(const QString&)> showSnack;
    // The host's snack bar with an action (text, action label, action); none: no action.
    std::function<void(const QString&, const QString&, std::function<void()>)> showSnackAction;
};

// The state of the "Shared media" section: the tab, the room's files paged from the
// server (newest load wins, by generation) and the files being downloaded. Event loop only.
class SharedMediaSection : public QObject {
    Q_OBJECT
public:
    explicit SharedMediaSection(SharedMediaSectionDeps deps, QObject* parent = nullptr);
    ~SharedMediaSection() override;

    SharedMediaKind tab() const { return tab_; }
    const std::optional<std::vector<SharedFile>>& files() const { return files_; }
    const std::optional<QString>& nextBefore() const { return nextBefore_; }
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    int generation() const { return generation_; }
    bool isDownloading(const QString& mediaId) const { return downloading_.contains(mediaId); }
    const ChatRoom& room() const { return deps_.room; }

    void selectTab(SharedMediaKind kind);
    void loadFiles(bool more = false);
    // Downloads the file (fresh links first) and opens it; a second tap while it downloads
    // is ignored. The file is still opened when the section goes before the download ends.
    void openFile(const SharedFile& file);

    // After a picture of the message failed: fresh links, at most every 300 s per message.
    void refreshLinksIfStale(const ChatMessage& message);

    // "<size> · yyyy.MM.dd · <sender>" of a file row.
    QString subtitleOf(const core::AppLocalizations& texts, const SharedFile& file) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runLoad(int generation, std::optional<QString> cursor, bool more);
    void notify() { notify_.notifyLater(); }

    SharedMediaSectionDeps deps_;
    SharedMediaKind tab_ = SharedMediaKind::media;
    std::optional<std::vector<SharedFile>> files_;
    std::optional<QString> nextBefore_;
    bool loading_ = false;
    bool failed_ = false;
    int generation_ = 0;
    QSet<QString> downloading_;
    core::MergedNotify notify_;
    core::TaskScope tasks_;  // last: goes first
};

// The section's texts, both languages.
struct SharedMediaTexts {
    static QString title(const core::AppLocalizations& texts);
    static QString mediaTab(const core::AppLocalizations& texts);
    static QString filesTab(const core::AppLocalizations& texts);
    static QString noMedia(const core::AppLocalizations& texts);
    static QString noFiles(const core::AppLocalizations& texts);
    static QString showMore(const core::AppLocalizations& texts);
    static QString loadFailed(const core::AppLocalizations& texts);
    static QString retry(const core::AppLocalizations& texts);
    static QString you(const core::AppLocalizations& texts);
};

}  // namespace orbelin::chats
