/*
 * Carries edits of messages in both directions. An edit of my own is stored as a pending edit
 * beside the old text, and the outbox is pumped to send it. Edits reported by the server go
 * through applyEdit, either by the hook or page by page from fetchEditsSince, and this is where a
 * matching pending edit is cleared. An edit that gets no acknowledgement is looked up on the
 * server by onEditAckTimeout, and failPendingEdit drops a pending edit and reports an error.
 */
#include "features/chats/engine/message_edits.h"

#include "core/base/log.h"
#include "features/chats/engine/chat_outbox.h"
#include "features/chats/engine/chat_outbox_frames.h"
#include "features/chats/engine/chat_outbox_rules.h"
#include "features/chats/engine/delta_feed.h"
#include "features/chats/net/chat_api.h"

namespace orbelin::chats {

MessageEdits::MessageEdits(ChatEngineCore& core, ChatOutbox& outbox)
    : core_(core), outbox_(outbox) {
    // The hooks let other parts of the engine call these two methods. They capture this, so they
    // must not run after this object is destroyed.
    ChatSendingHooks& hooks = core_.sendingHooks();
    hooks.applyEdit = [this](ChatStorePtr store, ChatSendingHooks::Edit edit) {
        return applyEdit(std::move(store), std::move(edit));
    };
    hooks.fetchEditsSince = [this](ChatStorePtr store, qint64 roomId,
                                   std::optional<QString> marker) {
        return fetchEditsSince(std::move(store), roomId, std::move(marker));
    };
}

// Validates the edit, stores it as pending and pumps the outbox if there is a connection. Bad
// input throws before anything is stored.
QCoro::Task<void> MessageEdits::editMessage(ChatMessage message, QString newText,
                                            std::vector<qint64> mentions) {
    const auto alive = core_.alive();
    const QString text = newText.trimmed();
    if (text.isEmpty()) {
        throw ChatArgumentError(QStringLiteral("text"), newText,
                                QStringLiteral("an edit needs text"));
    }
    if (message.senderId != core_.userId() || !message.id ||
        message.status != MessageStatus::sent || message.deleted) {
        throw ChatArgumentError(QStringLiteral("m"), message.clientId,
                                QStringLiteral("only my stored message is edited"));
    }
    // The copy keeps the old text, and the new one exists only in pendingEdit. The fresh client id
    // is what later ties an answer to this edit.
    ChatMessage edited = message;
    edited.pendingEdit =
        PendingEdit{newClientId(), text, withoutRepeats(mentions), core_.clock().now()};
    checkEditLimits(edited);
    auto job = core_.serialized([this, edited]() -> QCoro::Task<void> {
        const auto alive = core_.alive();
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto write = store->setPendingEdit(edited.roomId, *edited.id, *edited.pendingEdit);
        const ChatWritten<bool> stored = co_await std::move(write);
        alive.check();
        // The store did not take the edit, so there is nothing to send.
        if (!stored.value) {
            co_return;
        }
        // A link preview is dropped at once when the new text no longer contains its url.
        if (edited.preview && !edited.pendingEdit->text.contains(edited.preview->url)) {
            auto drop = store->updateLinkPreview(edited.roomId, *edited.id, std::nullopt);
            co_await std::move(drop);
            alive.check();
        }
        // Without a connection the edit simply stays pending in the store.
        if (const core::ChatSocketPtr socket = core_.currentSocket()) {
            auto pump = outbox_.pumpOutbox(store, socket);
            co_await std::move(pump);
        }
    });
    co_await std::move(job);
    alive.check();
    auto reload = core_.reloadRooms();
    co_await std::move(reload);
}

// Writes a confirmed edit to the message, its preview and the replies quoting it, then decides
// whether my pending edit is done. A missing or deleted message is left alone.
QCoro::Task<void> MessageEdits::applyEdit(ChatStorePtr store, ChatSendingHooks::Edit edit) {
    const auto alive = core_.alive();
    auto read = store->messageById(edit.roomId, edit.messageId);
    const std::optional<ChatMessage> stored = co_await std::move(read);
    alive.check();
    if (!stored || stored->deleted) {
        co_return;
    }
    std::vector<ChatMessage> one{
        stored->copyWith(edit.text, edit.mentions, std::nullopt, edit.editedAt)};
    auto upsert = store->upsertMessages(edit.roomId, std::move(one));
    co_await std::move(upsert);
    alive.check();
    // Without hasPreview the stored preview is kept; with it, an empty preview is passed on as
    // well.
    if (edit.hasPreview) {
        auto preview = store->updateLinkPreview(edit.roomId, edit.messageId, edit.preview);
        co_await std::move(preview);
        alive.check();
    }
    auto quotes = store->updateReplyQuotes(edit.roomId, edit.messageId, edit.text);
    co_await std::move(quotes);
    alive.check();
    if (const std::optional<PendingEdit>& pending = stored->pendingEdit) {
        // The pending edit is done if the client id matches, if the text is the same, or if the
        // edit names no client id while mine is in flight. With "a1" / "hi" pending, an edit "b2"
        // / "yo" leaves it waiting.
        const bool inFlight = outbox_.inFlightClientId() == pending->clientId;
        const bool clears = (edit.clientId && *edit.clientId == pending->clientId) ||
                            edit.text == pending->text || (!edit.clientId && inFlight);
        if (clears) {
            auto clear = store->clearPendingEdit(pending->clientId);
            co_await std::move(clear);
        }
    }
}

// Gives followDeltaFeed three parts: fetching a page, applying it, and reading the time stamp of a
// change.
QCoro::Task<void> MessageEdits::fetchEditsSince(ChatStorePtr store, qint64 roomId,
                                                std::optional<QString> cursor) {
    auto fetch = [this, roomId](QString since) {
        return core_.api().editedPage(roomId, since);
    };
    auto apply = [this, store, roomId](std::vector<EditChange> page) -> QCoro::Task<void> {
        const auto alive = core_.alive();
        // Applied one after another, so the last of several edits to one message wins. No client
        // id is set here, so applyEdit has to go by the text or the edit in flight.
        for (const EditChange& change : page) {
            ChatSendingHooks::Edit edit;
            edit.roomId = roomId;
            edit.messageId = change.id;
            edit.text = change.text;
            edit.mentions = change.mentions;
            edit.hasPreview = true;
            edit.preview = change.preview;
            // An unreadable time falls back to the current one, so the edit is still applied.
            edit.editedAt =
                core::Timestamp::parseIso(change.editedAt).value_or(core_.clock().now());
            auto one = applyEdit(store, std::move(edit));
            co_await std::move(one);
            alive.check();
        }
    };
    auto stamp = [](const EditChange& change) {
        // Returns the server's own string and not the parsed time, so the fallback above cannot
        // get into the cursor.
        return std::optional<QString>(change.editedAt);
    };
    return followDeltaFeed(deltaCursor(cursor), fetch, apply, stamp, core_.alive());
}

QCoro::Task<void> MessageEdits::onEditAckTimeout(core::ChatSocketPtr socket, ChatMessage message) {
    const auto alive = core_.alive();
    // True while the connection is the same and this very edit is still in flight. It is asked
    // again after the awaits, since an answer may arrive or the socket change meanwhile.
    const auto stillInFlight = [&] {
        return socket == core_.currentSocket() && message.pendingEdit &&
               outbox_.inFlightClientId() == message.pendingEdit->clientId;
    };
    if (!stillInFlight()) {
        co_return;
    }
    auto open = core_.store();
    ChatStorePtr store = co_await std::move(open);
    alive.check();
    // Starts from the last edit known here, or from the creation time if there was none, so that
    // the feed can include the unanswered edit.
    const core::Timestamp from = message.editedAt.value_or(message.createdAt);
    try {
        auto fetch = fetchEditsSince(store, message.roomId, from.toIsoString());
        co_await std::move(fetch);
        alive.check();
        auto refresh = core_.refreshRoomList(store, message.roomId);
        co_await std::move(refresh);
    } catch (const core::OwnerGone&) {
        throw;
    } catch (const std::exception& error) {
        core::logFailure(lcChats, QStringLiteral("chat edits not fetched"), error);
    }
    alive.check();
    // Frees the outbox even when the fetch failed, as it would otherwise keep waiting for this
    // edit.
    if (stillInFlight()) {
        outbox_.clearInFlight();
        auto pump = outbox_.pumpOutbox(store, socket);
        co_await std::move(pump);
    }
}

// Gives up a refused edit. The message text needs no restoring, because the new text was held only
// in the pending edit.
QCoro::Task<void> MessageEdits::failPendingEdit(ChatStorePtr store,
                                                std::optional<ChatMessage> message, QString code) {
    const auto alive = core_.alive();
    if (!message || !message->pendingEdit) {
        co_return;
    }
    auto clear = store->clearPendingEdit(message->pendingEdit->clientId);
    co_await std::move(clear);
    alive.check();
    // A code that is not a known refusal is reported as EDIT_NOT_SAVED.
    const bool known = isKnownEditRefusal(code);
    core_.emitError(
        ChatError{known ? code : QStringLiteral("EDIT_NOT_SAVED"), std::nullopt, std::nullopt});
    // These two codes concern my rights in the room and not the text, so the local copy of the
    // room is fetched again.
    if (code == QLatin1String("POST_ADMINS_ONLY") || code == QLatin1String("NOT_A_MEMBER")) {
        auto refetch = core_.refetchRoom(store, message->roomId);
        co_await std::move(refetch);
    }
}

}  // namespace orbelin::chats
