#pragma once

#include "core/runtime/async/task_scope.h"
#include "features/chats/data/records/chat_message.h"
#include "features/chats/data/records/chat_room.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/room/items/message_rows.h"
#include "features/chats/room/room/composer_mentions.h"
#include "features/chats/room/room/message_selection.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbelin::core {
class AppLocalizations;
class Clock;
class Timer;
template <typename T>
class OneShot;
}  // namespace orbelin::core

namespace orbelin::chats {

class DraftSaver;
class MessageListView;
class RoomMediaActions;

// The conversation screen's state: the window of the newest messages read through the
// engine, paging, the jump to a message, selection, the focused room and the composer's
// reply, edit and mention state with its draft. Widgets bind to it; it never touches them.
class ChatRoomScreenState : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    static constexpr double kLoadOlderMargin = 200;
    static constexpr int kJumpAttempts = 8;
    static constexpr int kJumpSteps = 50;
    static constexpr std::chrono::milliseconds kHighlight{1500};

    struct Hooks {
        std::function<const core::AppLocalizations&()> texts;
        std::function<void(const QString&)> snack;
        // Thread pins open the thread screen (a later screen; none: the pin is ignored).
        std::function<void(qint64 roomId, QString rootId, QString messageId)> openThread;
        // Blocks a user (with its confirmation) or lifts the block; true when done.
        std::function<QCoro::Task<bool>(qint64 userId, bool block)> setUserBlocked;
    };

    // engine may be null (signed out): the screen stays on its loading view.
    ChatRoomScreenState(ChatEngine* engine, qint64 roomId, core::Clock& clock, Hooks hooks,
                        QObject* parent = nullptr);
    ~ChatRoomScreenState() override;

    // Focus, listeners, draft restore and the first read; once.
    void open();
    void setListView(MessageListView* view) { list_ = view; }

    qint64 roomId() const { return roomId_; }
    ChatEngine* engine() const { return engine_; }
    const std::optional<ChatRoom>& room() const { return room_; }
    const std::vector<ChatMessage>& messages() const { return messages_; }
    const std::vector<MessageRow>& rows() const { return rows_; }
    int windowSize() const { return windowSize_; }
    // Reads of the whole window so far, and reads of only the rows a change named: what the
    // tests and the benchmarks count.
    int wholeReads() const { return wholeReads_; }
    int followedReads() const { return followedReads_; }
    bool loadingOlder() const { return loadingOlder_; }
    bool startReached() const { return startReached_; }
    const std::optional<QString>& highlightedClientId() const { return highlighted_; }

    // Window and paging.
    QCoro::Task<void> reloadMessages();
    QCoro::Task<void> loadOlder();
    void onScroll();
    QCoro::Task<void> jumpToMessage(ReplyPreview target,
                                    std::optional<QString> notFoundText = std::nullopt);
    QCoro::Task<void> openPinned(QString messageId);
    int rowOfClientId(const QString& clientId) const;

    // Selection.
    const std::optional<MessageSelection>& selection() const { return selection_; }
    void enterSelection(const ChatMessage& message);
    SelectToggle toggleSelected(const ChatMessage& message);
    void leaveSelection();
    int selectedCount() const;

    // Composer.
    const ComposerValue& composerValue() const { return value_; }
    // The field changed (text or selection) by the user.
    void setComposerValue(const ComposerValue& value);
    const std::vector<ComposerMention>& mentions() const { return mentions_; }
    const std::optional<QString>& mentionQuery() const { return mentionQuery_; }
    const std::optional<ChatMessage>& replyTarget() const { return replyTarget_; }
    const std::optional<ChatMessage>& editing() const { return editing_; }
    void replyTo(const ChatMessage& message);
    void cancelReply();
    void startEditing(const ChatMessage& message);
    void cancelEditing();
    void setMentionQuery(std::optional<QString> query);
    void insertMention(qint64 userId, const QString& label);
    void clearComposerState();
    QCoro::Task<void> sendComposed();
    QCoro::Task<void> submitEdit();
    RoomDraft currentDraft() const;

    struct MentionCandidate {
        qint64 userId = 0;
        QString name;
    };
    struct MentionPicker {
        bool showAll = false;
        std::vector<MentionCandidate> members;
        bool isEmpty() const { return !showAll && members.empty(); }
    };
    MentionPicker mentionPicker() const;

    // The app went to the background (or is quitting): the draft is saved when it changed.
    void saveDraftOnPause();

    // Blocking from the menu and the blocked notice.
    QCoro::Task<void> setBlocked(bool block);

    // Downloads, opening files, the media viewer and saving (none until the screen adds them).
    RoomMediaActions* media() const;

    bool isAlive() const { return tasks_.guard().isAlive(); }
    core::TaskScope& tasks() { return tasks_; }

Q_SIGNALS:
    // Room, rows, selection or highlight changed: rebuild; the row changes are in diff.
    void windowChanged(const orbelin::chats::RowDiff& diff);
    // Composer state (reply, edit, mentions, query) changed.
    void composerChanged();
    // The field must show composerValue() (the state replaced the text).
    void composerValueReplaced();

private:
    // What the next read does: the whole window, or only the rows a change named.
    struct WindowWork {
        bool full = false;
        QSet<QString> clientIds;
        bool room = false;
        std::shared_ptr<core::OneShot<void>> done;  // the full read's waiters
    };
    void followChanges(const ChatChangeSet& changes);
    void startReading();
    QCoro::Task<void> readLoop();
    QCoro::Task<void> readWindow();
    QCoro::Task<void> readChanged(QStringList clientIds);
    void takeWindow(std::optional<ChatRoom> room, std::vector<ChatMessage> messages);
    void rebuildRows();
    void replaceComposerValue(ComposerValue value);
    void restoreAfterRefusal(const ComposerValue& value, std::vector<ComposerMention> mentions,
                             std::optional<ChatMessage> reply);
    void highlight(const QString& clientId);
    QString senderNameOf(qint64 userId) const;
    const core::AppLocalizations& texts() const { return hooks_.texts(); }

    QPointer<ChatEngine> engine_;
    qint64 roomId_;
    core::Clock& clock_;
    Hooks hooks_;
    MessageListView* list_ = nullptr;
    bool opened_ = false;
    std::vector<QMetaObject::Connection> connections_;

    std::optional<ChatRoom> room_;
    std::vector<ChatMessage> messages_;
    std::vector<MessageRow> rows_;
    int windowSize_ = kPageSize;
    bool loadingOlder_ = false;
    bool startReached_ = false;
    bool reading_ = false;
    // What the next read does. Shared with the running read, which wakes the queued waiters
    // even when the screen is gone by then.
    std::shared_ptr<WindowWork> pending_ = std::make_shared<WindowWork>();
    int wholeReads_ = 0;
    int followedReads_ = 0;

    std::optional<MessageSelection> selection_;
    std::optional<QString> highlighted_;
    std::unique_ptr<core::Timer> highlightTimer_;

    ComposerValue value_;
    QString lastText_;
    std::vector<ComposerMention> mentions_;
    std::optional<QString> mentionQuery_;
    std::optional<ChatMessage> replyTarget_;
    std::optional<ChatMessage> editing_;
    QString savedDraftText_;
    std::vector<ComposerMention> savedDraftMentions_;
    std::unique_ptr<DraftSaver> draftSaver_;

    core::TaskScope tasks_;  // last
};

// The draft of a room through the engine's chain.
QCoro::Task<std::optional<RoomDraft>> loadRoomDraft(ChatEngine& engine, qint64 roomId);

}  // namespace orbelin::chats
