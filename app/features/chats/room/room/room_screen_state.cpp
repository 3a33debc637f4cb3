/*
 * Keeps one chat room's conversation state and announces changes to the widgets by signals.
 * Opening it focuses the room, listens to the engine, restores the draft and starts the first
 * read. Engine changes and reload requests gather in one shared work record, which a single read
 * loop empties; the result replaces room and messages together, and the rows are then rebuilt and
 * diffed. Paging enlarges the window and reloads it, and the jump to a message builds on paging.
 * The composer half keeps text, mentions, reply and edit in step, setting the unsent draft aside
 * while a message is edited.
 */
#include "features/chats/room/room/room_screen_state.h"

#include "core/api/error_text.h"
#include "core/base/async/one_shot.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/data/store/async_chat_store.h"
#include "features/chats/display/room_names.h"
#include "features/chats/engine/chat_engine.h"
#include "features/chats/engine/chat_outbox_frames.h"
#include "features/chats/engine/chat_outbox_texts.h"
#include "features/chats/room/room/draft_saver.h"
#include "features/chats/room/room/message_list_view.h"
#include "features/chats/room/room/room_rules.h"

#include <algorithm>

namespace orbelin::chats {

// The read runs inside the engine's serialized job, so it takes its turn with the other work
// queued there. The engine is captured by reference and must outlive the returned task.
QCoro::Task<std::optional<RoomDraft>> loadRoomDraft(ChatEngine& engine, qint64 roomId) {
    auto job = engine.serialized([&engine, roomId]() -> QCoro::Task<std::optional<QString>> {
        auto open = engine.store();
        ChatStorePtr s = co_await std::move(open);
        auto read = s->draftText(roomId);
        const std::optional<QString> text = co_await std::move(read);
        co_return text;
    });
    const std::optional<QString> text = co_await std::move(job);
    co_return RoomDraft::fromJsonText(text);
}

// The clock is kept by reference and must outlive this object. hooks.texts is called without a
// check, so it has to be set; the other hooks are tested before use and may be empty. Nothing is
// read or connected until open().
ChatRoomScreenState::ChatRoomScreenState(ChatEngine* engine, qint64 roomId, core::Clock& clock,
                                         Hooks hooks, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , roomId_(roomId)
    , clock_(clock)
    , hooks_(std::move(hooks))
    , tasks_(QStringLiteral("chat room screen"), lcChats) {}

// Engine signals are cut first, so none arrives during the teardown. Members are then destroyed in
// reverse order of declaration: tasks_ goes first, while the fields its tasks use still exist.
ChatRoomScreenState::~ChatRoomScreenState() {
    for (const auto& c : connections_) {
        QObject::disconnect(c);
    }
    highlightTimer_.reset();
    // Going from this room straight to another leaves that one focused.
    if (engine_ && opened_ && engine_->focusedRoom() == roomId_) {
        engine_->setFocusedRoom(std::nullopt);
    }
    if (draftSaver_) {
        draftSaver_->dispose();
    }
}

// The save runs in this object's own task scope, unlike the saves handed to startDetached, which
// run in the engine's.
void ChatRoomScreenState::saveDraftOnPause() {
    // Recording and playback would stop here first; the room has neither yet.
    if (draftSaver_) {
        tasks_.start(QStringLiteral("chat draft on pause"), draftSaver_->save());
    }
}

// A second call does nothing. Without an engine opened_ stays false, so the destructor leaves the
// focus alone as well.
void ChatRoomScreenState::open() {
    if (opened_ || !engine_) {
        return;
    }
    opened_ = true;
    ChatEngine* engine = engine_;
    // Connected before the first read starts, so a change that lands during that read is queued
    // for the next one instead of being missed.
    connections_.push_back(
        connect(engine, &ChatEngineCore::roomsChanged, this, &ChatRoomScreenState::followChanges));
    connections_.push_back(
        connect(engine, &ChatEngineCore::errorEvent, this, [this](const ChatError& error) {
            if (hooks_.snack) {
                hooks_.snack(sendErrorText(texts(), error.code, error.retryAt, clock_.now()));
            }
        }));
    engine->setFocusedRoom(roomId_);

    DraftSaver::Hooks d;
    // The field hooks capture this, so the draft saver may call them only while this object lives;
    // it is disposed in the destructor. The load, save and detached hooks hold just a weak engine
    // pointer and the room id.
    d.fieldText = [this] {
        return value_.text;
    };
    // Restored text goes through replaceComposerValue with the cursor at its end: a draft of 12
    // UTF-16 units gives selection 12 to 12.
    d.putText = [this](const QString& text) {
        const int end = static_cast<int>(text.size());
        replaceComposerValue(ComposerValue{text, end, end});
    };
    d.currentDraft = [this] {
        return currentDraft();
    };
    d.applyMentions = [this](const RoomDraft& draft) {
        mentions_ = fromDraftMentions(draft.mentions);
        Q_EMIT composerChanged();
    };
    const QPointer<ChatEngine> weak = engine;
    const qint64 id = roomId_;
    d.load = [weak, id]() -> QCoro::Task<std::optional<RoomDraft>> {
        if (!weak) {
            co_return std::nullopt;
        }
        auto read = loadRoomDraft(*weak, id);
        // Only locals are used after this await. The captures live in the closure owned by the
        // draft saver, which may be gone by the time the read ends.
        const std::optional<RoomDraft> draft = co_await std::move(read);
        co_return draft;
    };
    d.save = [weak, id](std::optional<RoomDraft> draft, bool force) -> QCoro::Task<void> {
        if (!weak) {
            co_return;
        }
        // No draft leaves json empty, and that empty optional is what saveDraft receives.
        std::optional<QString> json;
        if (draft) {
            json = draftJsonText(*draft);
        }
        auto write = weak->saveDraft(id, json, force);
        co_await std::move(write);
    };
    // The engine's scope runs these tasks, so a save started as the screen closes does not end
    // with it. When the engine is gone the task is dropped.
    d.startDetached = [weak](QCoro::Task<void> task) {
        if (weak) {
            weak->tasks().start(QStringLiteral("chat draft save"), std::move(task));
        }
    };
    draftSaver_ = std::make_unique<DraftSaver>(clock_, std::move(d));
    tasks_.start(QStringLiteral("chat draft restore"), draftSaver_->restore());
    tasks_.start(QStringLiteral("chat window read"), reloadMessages());
}

// ---- window ------------------------------------------------------------------------------

QCoro::Task<void> ChatRoomScreenState::reloadMessages() {
    // Asks for a whole read and completes when that read has ended. Callers that ask before it
    // starts share one done object and are woken together. Completion does not mean success: a
    // failed read wakes them too.
    if (!engine_) {
        co_return;
    }
    pending_->full = true;
    if (!pending_->done) {
        pending_->done = std::make_shared<core::OneShot<void>>();
    }
    // Copied before the start, because a QCoro task runs at once up to its first suspension:
    // readLoop may already have taken the work, done included, out of pending_ when startReading
    // returns. After the await no member is touched, so the screen may be gone by then.
    const std::shared_ptr<core::OneShot<void>> done = pending_->done;
    startReading();
    co_await done->settled();
}

// Merges the change into the waiting work. Two changes naming messages A and then A and B, both
// arriving during one read, lead to a single next read of A and B.
void ChatRoomScreenState::followChanges(const ChatChangeSet& changes) {
    const bool room = changes.hasRoom(roomId_);
    const QStringList ids = changes.clientIdsIn(roomId_);
    if (!room && ids.isEmpty()) {
        return;  // another room's
    }
    pending_->room = pending_->room || room;
    for (const QString& id : ids) {
        pending_->clientIds.insert(id);
    }
    startReading();
}

void ChatRoomScreenState::startReading() {
    // One read at a time; what is asked while one runs is done by the next, which serves
    // every ask made before it starts.
    if (!reading_) {
        // Set before readLoop() is called, since the loop runs eagerly and clears the flag itself
        // when it finishes.
        reading_ = true;
        tasks_.start(QStringLiteral("chat window read"), readLoop());
    }
}

// Repeats until nothing is queued. It holds its own reference to the shared work, so it can still
// reach the waiters after this object is destroyed.
QCoro::Task<void> ChatRoomScreenState::readLoop() {
    const auto alive = tasks_.guard();
    const std::shared_ptr<WindowWork> pending = pending_;
    while (pending->full || pending->room || !pending->clientIds.isEmpty()) {
        // Takes the whole request and leaves an empty one behind; whatever is asked during the
        // awaits below gathers there and keeps the loop going.
        WindowWork work = std::exchange(*pending, WindowWork{});
        try {
            // Until a room has been read there is no window to patch, so even a change that names
            // single rows causes a whole read.
            if (work.full || !room_) {
                auto read = readWindow();
                co_await std::move(read);
            } else {
                auto read = readChanged(QStringList(work.clientIds.begin(), work.clientIds.end()));
                co_await std::move(read);
            }
        } catch (const core::OwnerGone&) {
        } catch (const std::exception& e) {
            core::logFailure(lcChats, QStringLiteral("chat window not read"), e);
        }
        // Waiters check their own owner; they are woken even when this one is gone.
        if (work.done) {
            work.done->setValue();
        }
        // With the owner gone, room_ and reading_ must not be touched any more. Waiters that
        // queued during the last read are woken here, as no further pass will serve them.
        if (!alive) {
            if (const auto next = std::exchange(pending->done, nullptr)) {
                next->setValue();
            }
            co_return;
        }
    }
    reading_ = false;
}

// Reads the room first and then its newest windowSize_ messages, and installs both in one step, so
// the widgets are not told of a new room with old messages. The engine and the owner are checked
// again after the first await because either can vanish during it.
QCoro::Task<void> ChatRoomScreenState::readWindow() {
    const auto alive = tasks_.guard();
    QPointer<ChatEngine> engine = engine_;
    if (!engine) {
        co_return;
    }
    auto readRoom = engine->roomById(roomId_);
    std::optional<ChatRoom> room = co_await std::move(readRoom);
    alive.check();
    if (!engine) {
        co_return;
    }
    ++wholeReads_;
    auto readMessages = engine->recentMessages(roomId_, windowSize_);
    std::vector<ChatMessage> messages = co_await std::move(readMessages);
    alive.check();
    takeWindow(std::move(room), std::move(messages));
}

// Patches the window with only the rows a change named. An empty id list means that just the room
// record changed: the messages stay and the rows are rebuilt around the new record. When patching
// is not possible it falls back to readWindow, and then both read counters go up.
QCoro::Task<void> ChatRoomScreenState::readChanged(QStringList clientIds) {
    const auto alive = tasks_.guard();
    QPointer<ChatEngine> engine = engine_;
    if (!engine) {
        co_return;
    }
    ++followedReads_;
    auto read = engine->windowRows(roomId_, clientIds);
    WindowRows rows = co_await std::move(read);
    alive.check();
    std::optional<ChatRoom> room = std::move(rows.room);
    if (clientIds.isEmpty()) {
        room_ = std::move(room);  // the record alone changed
        rebuildRows();
        co_return;
    }
    std::optional<std::vector<ChatMessage>> window =
        followWindow(messages_, windowSize_, clientIds, std::move(rows));
    if (!window) {
        // A row left a full window: an older one comes in, which only a whole read finds.
        auto whole = readWindow();
        co_await std::move(whole);
        co_return;
    }
    takeWindow(std::move(room), std::move(*window));
}

// Installs a new window and brings the selection and the running edit in line with it.
void ChatRoomScreenState::takeWindow(std::optional<ChatRoom> room,
                                     std::vector<ChatMessage> messages) {
    // The edited message is copied out before messages is moved from, which would leave the
    // iterator useless for reading it.
    std::optional<ChatMessage> fresh;
    if (editing_) {
        const auto it = std::find_if(messages.begin(), messages.end(), [&](const ChatMessage& m) {
            return m.clientId == editing_->clientId;
        });
        if (it != messages.end()) {
            fresh = *it;
        }
    }
    room_ = std::move(room);
    messages_ = std::move(messages);
    if (selection_) {
        selection_->prune(messages_);
    }
    // submitEdit then compares with and sends the newest record. The text in the field is not
    // changed by this.
    if (fresh) {
        editing_ = fresh;
    }
    rebuildRows();
    // An edit whose message left the window or was deleted ends here, after the rows are rebuilt,
    // and the saved draft returns to the field.
    if (editing_ && (!fresh || fresh->deleted)) {
        cancelEditing();
    }
}

void ChatRoomScreenState::rebuildRows() {
    if (!room_) {
        const bool had = !rows_.empty();
        rows_.clear();
        Q_EMIT windowChanged(RowDiff{had, {}});
        return;
    }
    // The context points straight into room_ and selection_, so it is good only for this call.
    MessageRowContext context;
    context.room = &*room_;
    context.myUserId = engine_ ? engine_->userId() : 0;
    context.selection = selection_ ? &*selection_ : nullptr;
    context.highlightedClientId = highlighted_;
    std::vector<MessageRow> next = buildMessageRows(messages_, context);
    RowDiff diff = diffRows(rows_, next);
    rows_ = std::move(next);
    Q_EMIT windowChanged(diff);
}

// Gives the position in messages_, or -1. jumpToMessage uses it as a list row, so rows and
// messages have to keep the same order.
int ChatRoomScreenState::rowOfClientId(const QString& clientId) const {
    for (int i = 0; i < static_cast<int>(messages_.size()); ++i) {
        if (messages_[i].clientId == clientId) {
            return i;
        }
    }
    return -1;
}

// Does not check loadingOlder_ itself; onScroll and jumpToMessage do that before calling.
QCoro::Task<void> ChatRoomScreenState::loadOlder() {
    QPointer<ChatEngine> engine = engine_;
    if (!engine) {
        co_return;
    }
    const auto alive = tasks_.guard();
    loadingOlder_ = true;
    try {
        // Asks for one page more than the window. With 50 messages shown it requests 100: if 80
        // come back, the window size becomes 100 and no page is fetched. If no more than 50 come
        // back, loadOlderPage is asked instead, and only its empty answer marks the start of the
        // history.
        auto probe = engine->recentMessages(roomId_, windowSize_ + kPageSize);
        const std::vector<ChatMessage> more = co_await std::move(probe);
        alive.check();
        if (more.size() > messages_.size()) {
            windowSize_ += kPageSize;
        } else if (engine) {
            auto page = engine->loadOlderPage(roomId_);
            const bool any = co_await std::move(page);
            alive.check();
            if (any) {
                windowSize_ += kPageSize;
            } else {
                // Nothing sets this back, so paging stays off for the life of this object.
                startReached_ = true;
            }
        }
        // Awaited while loadingOlder_ is still true, so scroll events cannot start another load
        // before the larger window is in place.
        auto reload = reloadMessages();
        co_await std::move(reload);
    } catch (const std::exception& e) {
        if (!alive) {
            co_return;
        }
        core::logFailure(lcChats, QStringLiteral("older messages not loaded"), e);
    }
    if (alive) {
        loadingOlder_ = false;
    }
}

// Older messages lie toward the maximum extent. With an extent of 3000 and the margin of 200,
// loading starts at 2800.
void ChatRoomScreenState::onScroll() {
    if (loadingOlder_ || startReached_ || !list_ || !list_->hasPosition()) {
        return;
    }
    if (list_->pixels() >= list_->maxScrollExtent() - kLoadOlderMargin) {
        tasks_.start(QStringLiteral("older messages load"), loadOlder());
    }
}

void ChatRoomScreenState::highlight(const QString& clientId) {
    highlighted_ = clientId;
    // A new timer replaces the running one, so the timeout of an earlier highlight cannot clear
    // this one before its 1500 ms are over.
    highlightTimer_ = clock_.createTimer();
    connect(highlightTimer_.get(), &core::Timer::timeout, this, [this] {
        highlighted_.reset();
        rebuildRows();
    });
    highlightTimer_->start(kHighlight);
    rebuildRows();
}

// Looks for the message in the window and loads older ones between searches. Starting from 50
// messages and growing by 50, the eighth search covers up to 400. Once found, the list is moved
// one viewport per frame until the row is built and can be centred. A deleted target ends it
// silently.
QCoro::Task<void> ChatRoomScreenState::jumpToMessage(ReplyPreview target,
                                                     std::optional<QString> notFoundText) {
    if (target.deleted) {
        co_return;
    }
    const auto alive = tasks_.guard();
    for (int attempt = 0; attempt < kJumpAttempts; ++attempt) {
        const auto found = std::find_if(messages_.begin(), messages_.end(),
                                        [&](const ChatMessage& m) { return m.id == target.id; });
        if (found != messages_.end()) {
            // The id is copied and its row looked up anew at each step, because a read finishing
            // between frames can replace messages_ and shift the rows.
            const QString clientId = found->clientId;
            for (int step = 0; step < kJumpSteps && alive; ++step) {
                const int row = rowOfClientId(clientId);
                if (row < 0 || !list_) {
                    break;
                }
                if (list_->isRowBuilt(row)) {
                    list_->ensureRowVisible(row, std::chrono::milliseconds(200), 0.5);
                    highlight(clientId);
                    co_return;
                }
                if (!list_->hasPosition()) {
                    co_return;
                }
                // Lower rows are older and lie at larger offsets. With rows 20 to 35 built and row
                // 5 wanted, the offset 900 and a viewport of 600 give 1500, limited to the list's
                // extent.
                const std::vector<int> built = list_->builtRows();
                const bool towardOlder =
                    built.empty() || row < *std::min_element(built.begin(), built.end());
                const double viewport = list_->viewportDimension();
                const double next =
                    std::clamp(list_->pixels() + (towardOlder ? viewport : -viewport), 0.0,
                               list_->maxScrollExtent());
                list_->jumpTo(next);
                auto frame = list_->nextFrame();
                co_await std::move(frame);
            }
            // Leads to the notice below, so a message that is loaded but could not be brought into
            // view is reported as not found too.
            break;
        }
        if (startReached_ || loadingOlder_) {
            break;
        }
        auto older = loadOlder();
        co_await std::move(older);
        if (!alive) {
            co_return;
        }
    }
    if (alive && hooks_.snack) {
        hooks_.snack(notFoundText.value_or(core::pickText(
            texts(), u"The message it answers was not found", u"Анхны мессеж олдсонгүй")));
    }
}

// A pin inside a thread goes to the thread hook and never to the jump, as does one whose hook is
// empty. Other pins, including ids absent from the room's pins, are sought in this list.
QCoro::Task<void> ChatRoomScreenState::openPinned(QString messageId) {
    if (room_) {
        for (const PinnedMessage& pin : room_->pins) {
            if (pin.messageId == messageId && pin.threadRootId) {
                if (hooks_.openThread) {
                    hooks_.openThread(roomId_, *pin.threadRootId, messageId);
                }
                co_return;
            }
        }
    }
    // Only id is filled in; besides it, jumpToMessage reads just the deleted flag.
    ReplyPreview target;
    target.id = messageId;
    auto jump = jumpToMessage(target, core::pickText(texts(), u"The pinned message was not found",
                                                     u"Тогтоосон мессеж олдсонгүй"));
    co_await std::move(jump);
}

// ---- selection ---------------------------------------------------------------------------

void ChatRoomScreenState::enterSelection(const ChatMessage& message) {
    selection_.emplace();
    selection_->toggle(message);
    rebuildRows();
}

// Outside selection mode nothing changes. A refused toggle still rebuilds the rows, and its result
// tells the caller why.
SelectToggle ChatRoomScreenState::toggleSelected(const ChatMessage& message) {
    if (!selection_) {
        return SelectToggle::notSelectable;
    }
    const SelectToggle result = selection_->toggle(message);
    if (result == SelectToggle::full && hooks_.snack) {
        hooks_.snack(core::pickText(texts(), u"You can select at most 50 messages",
                                    u"Хамгийн ихдээ 50 мессеж сонгоно"));
    }
    rebuildRows();
    return result;
}

void ChatRoomScreenState::leaveSelection() {
    selection_.reset();
    rebuildRows();
}

// Counts against the current window rather than the raw selection.
int ChatRoomScreenState::selectedCount() const {
    return selection_ ? static_cast<int>(selection_->selectedMessages(messages_).size()) : 0;
}

// ---- composer ----------------------------------------------------------------------------

void ChatRoomScreenState::replaceComposerValue(ComposerValue value) {
    // Replaces the text from the state's side. lastText_ is set before the signal, so when the
    // field reports the same text back, setComposerValue sees no change: no typing notice is sent
    // and mentions are not shifted. mentions_ is left to the caller.
    value_ = std::move(value);
    lastText_ = value_.text;
    Q_EMIT composerValueReplaced();
    if (draftSaver_) {
        draftSaver_->onTextChanged();
    }
}

void ChatRoomScreenState::setComposerValue(const ComposerValue& value) {
    // The previous text is needed to work out how far the mentions moved. A change of cursor alone
    // skips this block but still updates the mention query below.
    const QString oldText = lastText_;
    value_ = value;
    if (value.text != lastText_) {
        lastText_ = value.text;
        if (!mentions_.empty()) {
            mentions_ = trackMentions(mentions_, oldText, value);
        }
        if (draftSaver_) {
            draftSaver_->onTextChanged();
        }
        if (engine_) {
            engine_->sendTyping(roomId_);
        }
    }
    // The mention query, in groups and channels I am in.
    if (room_ && room_->kind != ChatKind::direct && !room_->isNonMember()) {
        const std::optional<QString> query = mentionQueryOf(value);
        if (query != mentionQuery_) {
            setMentionQuery(query);
        }
    }
}

// Reply and edit exclude each other: ending the edit first puts the draft text back, and the reply
// then belongs to that draft.
void ChatRoomScreenState::replyTo(const ChatMessage& message) {
    cancelEditing();
    replyTarget_ = message;
    Q_EMIT composerChanged();
}

void ChatRoomScreenState::cancelReply() {
    replyTarget_.reset();
    Q_EMIT composerChanged();
}

// Puts the message's text into the field, preferring an edit that is still pending over the stored
// text.
void ChatRoomScreenState::startEditing(const ChatMessage& message) {
    // Saved only when no edit is running. Going from editing A straight to editing B keeps the
    // original draft instead of overwriting it with A's text.
    if (!editing_) {
        savedDraftText_ = value_.text;
        savedDraftMentions_ = mentions_;
    }
    const QString text =
        message.pendingEdit ? message.pendingEdit->text : message.text.value_or(QString());
    const std::vector<qint64>& ids =
        message.pendingEdit ? message.pendingEdit->mentions : message.mentions;
    std::vector<MentionName> names;
    for (const qint64 id : ids) {
        names.push_back(MentionName{id, senderNameOf(id)});
    }
    const int end = static_cast<int>(text.size());
    // Set before the text is replaced, so currentDraft already answers with the saved draft when
    // the draft saver hears of the change.
    editing_ = message;
    replyTarget_.reset();
    mentionQuery_.reset();
    replaceComposerValue(ComposerValue{text, end, end});
    mentions_ = rebuildMentions(text, names);
    Q_EMIT composerChanged();
}

// Does nothing when no edit is running, so callers need not check first.
void ChatRoomScreenState::cancelEditing() {
    if (!editing_ || !isAlive()) {
        return;
    }
    const QString text = savedDraftText_;
    const int end = static_cast<int>(text.size());
    // Cleared before the text is replaced: from here currentDraft reads the field again, which is
    // about to hold the draft.
    editing_.reset();
    mentionQuery_.reset();
    replaceComposerValue(ComposerValue{text, end, end});
    mentions_ = savedDraftMentions_;
    savedDraftText_.clear();
    savedDraftMentions_.clear();
    Q_EMIT composerChanged();
}

void ChatRoomScreenState::setMentionQuery(std::optional<QString> query) {
    mentionQuery_ = std::move(query);
    Q_EMIT composerChanged();
}

void ChatRoomScreenState::insertMention(qint64 userId, const QString& label) {
    // The qualified name is needed because this method hides the free function. No result means
    // nothing is inserted, and the state stays as it was.
    const std::optional<MentionInsert> insert = chats::insertMention(value_, userId, label);
    if (!insert) {
        return;
    }
    // The inserted mention is new: shift the others first, then add it.
    const QString oldText = value_.text;
    std::vector<ComposerMention> shifted = trackMentions(mentions_, oldText, insert->value);
    replaceComposerValue(insert->value);
    mentions_ = std::move(shifted);
    mentions_.push_back(insert->mention);
    mentionQuery_.reset();
    Q_EMIT composerChanged();
}

// Leaves the text and a running edit alone; sendComposed empties the text separately.
void ChatRoomScreenState::clearComposerState() {
    replyTarget_.reset();
    mentions_.clear();
    mentionQuery_.reset();
    Q_EMIT composerChanged();
}

// While a message is edited the draft is still the text set aside. With "hello" unsent and an old
// message in the field, "hello" is what gets saved.
RoomDraft ChatRoomScreenState::currentDraft() const {
    const QString& text = editing_ ? savedDraftText_ : value_.text;
    const std::vector<ComposerMention>& mentions = editing_ ? savedDraftMentions_ : mentions_;
    return RoomDraft{text, toDraftMentions(text, mentions)};
}

void ChatRoomScreenState::restoreAfterRefusal(const ComposerValue& value,
                                              std::vector<ComposerMention> mentions,
                                              std::optional<ChatMessage> reply) {
    if (!value_.text.isEmpty()) {
        return;  // the user typed meanwhile: theirs wins
    }
    replaceComposerValue(ComposerValue{value.text, -1, -1});
    mentions_ = std::move(mentions);
    // A reply chosen while the send was under way is kept over the one that was sent.
    if (!replyTarget_) {
        replyTarget_ = std::move(reply);
    }
    Q_EMIT composerChanged();
}

// In edit mode this submits the edit. Otherwise the field is emptied before the send is awaited,
// so the user can go on typing, and a refused message is put back from the copies taken here.
QCoro::Task<void> ChatRoomScreenState::sendComposed() {
    if (editing_) {
        auto edit = submitEdit();
        co_await std::move(edit);
        co_return;
    }
    QPointer<ChatEngine> engine = engine_;
    // Trimming only decides whether there is anything to send; the text goes out with its spaces.
    if (!engine || value_.text.trimmed().isEmpty()) {
        co_return;
    }
    const auto alive = tasks_.guard();
    const ComposerValue sent = value_;
    const std::vector<ComposerMention> sentMentions = mentions_;
    const std::optional<ChatMessage> reply = replyTarget_;
    SendTextOptions options;
    // Worked out from the copies, before the composer state they came from is cleared.
    options.mentions = standingMentionIds(sent.text, sentMentions);
    options.mentionAll = mentionAllPresent(sent.text, sentMentions);
    options.replyTo = reply;
    replaceComposerValue(ComposerValue{QString(), 0, 0});
    clearComposerState();
    try {
        auto send = engine->sendText(roomId_, sent.text, options);
        co_await std::move(send);
    } catch (const MessageTooLong&) {
        if (alive) {
            restoreAfterRefusal(sent, sentMentions, reply);
            if (hooks_.snack) {
                hooks_.snack(
                    core::pickText(texts(), u"Message is too long", u"Мессеж хэт урт байна"));
            }
        }
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QStringLiteral("chat message not stored"), e);
        if (alive) {
            restoreAfterRefusal(sent, sentMentions, reply);
            const std::optional<QString> text = core::errorText(texts(), e);
            if (text && hooks_.snack) {
                hooks_.snack(*text);
            }
        }
    }
}

// Sends the edit and closes edit mode only on success, so after a refusal the changed text stays
// in the field.
QCoro::Task<void> ChatRoomScreenState::submitEdit() {
    QPointer<ChatEngine> engine = engine_;
    if (!editing_ || !engine) {
        co_return;
    }
    const QString text = value_.text;
    if (text.trimmed().isEmpty()) {
        co_return;
    }
    // A copy, because a read finishing during the await can replace or clear editing_.
    const ChatMessage message = *editing_;
    std::vector<qint64> ids = standingMentionIds(text, mentions_);
    const QString oldText =
        message.pendingEdit ? message.pendingEdit->text : message.text.value_or(QString());
    const std::vector<qint64>& oldIds =
        message.pendingEdit ? message.pendingEdit->mentions : message.mentions;
    // Order and repeats do not count as a change: ids 3, 1, 3 and 1, 3 both become 1, 3. The
    // arguments are copies, so ids keeps its own order for the send.
    auto sorted = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    if (text.trimmed() == oldText.trimmed() && sorted(ids) == sorted(oldIds)) {
        cancelEditing();
        co_return;
    }
    const auto alive = tasks_.guard();
    try {
        auto edit = engine->editMessage(message, text, ids);
        co_await std::move(edit);
        if (alive) {
            cancelEditing();
        }
    } catch (const MessageTooLong&) {
        if (alive && hooks_.snack) {
            hooks_.snack(core::pickText(texts(), u"Message is too long", u"Мессеж хэт урт байна"));
        }
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QStringLiteral("chat edit not stored"), e);
        // The owner is tested first, since texts() goes through a hook held by this object.
        const std::optional<QString> shown = alive ? core::errorText(texts(), e) : std::nullopt;
        if (shown && hooks_.snack) {
            hooks_.snack(*shown);
        }
    }
}

QString ChatRoomScreenState::senderNameOf(qint64 userId) const {
    return room_ ? senderDisplayName(texts(), *room_, userId)
                 : core::pickText(texts(), u"Someone", u"Хэн нэгэн");
}

// Builds the list anew from the current query and room. An empty query matches everyone, as any
// string contains the empty one.
ChatRoomScreenState::MentionPicker ChatRoomScreenState::mentionPicker() const {
    MentionPicker picker;
    if (!mentionQuery_ || !room_) {
        return picker;
    }
    const QString q = mentionQuery_->toLower();
    const RoomFlags flags = RoomFlags::of(*room_);
    const QString allLabel = core::pickText(texts(), u"@all — Everyone", u"@all — Бүгд");
    // Admins only, and not during an edit, because submitEdit passes user ids and has no flag for
    // everyone. The query is matched against the whole label, so both "al" and "every" find it.
    picker.showAll = flags.isAdmin && !editing_ && allLabel.toLower().contains(q);
    const qint64 me = engine_ ? engine_->userId() : 0;
    for (const RoomMember& m : room_->members) {
        if (m.left || m.deleted || m.id == me) {
            continue;
        }
        const QString name = senderNameOf(m.id);
        if (name.toLower().contains(q)) {
            picker.members.push_back(MentionCandidate{m.id, name});
        }
    }
    return picker;
}

// Needs a room with a peer, so it does nothing in a room without one. The hook's answer is not
// used here.
QCoro::Task<void> ChatRoomScreenState::setBlocked(bool block) {
    if (!room_ || !room_->peer || !hooks_.setUserBlocked) {
        co_return;
    }
    auto change = hooks_.setUserBlocked(room_->peer->id, block);
    co_await std::move(change);
}

}  // namespace orbelin::chats
