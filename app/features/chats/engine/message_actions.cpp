/*
 * Carries out a user's actions on single messages and keeps the local store and the server in
 * step. Hides, reactions and votes are written to the store before the server hears of them, so
 * the screen changes at once; the server's answer then confirms, replaces or reverses that write.
 * Store access goes through core_.serialized jobs, while the network calls for hides, reactions
 * and votes run outside those jobs. The hide methods share hideTimers_, which holds the hides
 * whose undo window is still open. Methods that touch members after a co_await take core_.alive()
 * first and test it afterwards, because the engine may be gone by then.
 */
#include "features/chats/engine/message_actions.h"

#include "core/api/api_error.h"
#include "core/base/log.h"
#include "features/chats/engine/chat_outbox.h"
#include "features/chats/engine/chat_outbox_frames.h"
#include "features/chats/engine/chat_outbox_rules.h"
#include "features/chats/engine/message_actions_logic.h"
#include "features/chats/net/chat_api.h"

#include <algorithm>
#include <set>

namespace orbelin::chats {

namespace {

// The time between the local hide and the request to the server. An undo inside it usually needs
// no server call.
constexpr std::chrono::seconds kHideUndoWindow{5};
// Both limits are written out again in the error texts of forwardMessages, so change them
// together.
constexpr size_t kMaxForwardMessages = 50;
constexpr size_t kMaxForwardRooms = 10;

// A hide the server answered for good: done, or refused once and for all.
bool hideAnswered(const core::ApiError& error) {
    // A 403 whose code is INVALID_REFRESH_TOKEN concerns the session and not the message, so it
    // does not count as an answer. For example, 404 gives true, while 503, or a failure of another
    // kind than http, gives false and leaves the hide pending.
    const std::optional<int> status = error.status();
    return error.kind() == core::ApiErrorKind::http && (status == 404 || status == 403) &&
           error.code() != QStringLiteral("INVALID_REFRESH_TOKEN");
}

}  // namespace

MessageActions::MessageActions(ChatEngineCore& core, ChatOutbox& outbox, EngineRoomCalls calls)
    : core_(core), outbox_(outbox), calls_(std::move(calls)) {
    // The hook captures this, so it must not be called once this object is destroyed.
    core_.sendingHooks().resendPendingHides = [this](ChatStorePtr store) {
        resendPendingHides(std::move(store));
    };
}

MessageActions::~MessageActions() = default;

// Ends the undo windows without sending their hides. The store is not touched, so those hides
// remain there for resendPendingHides.
void MessageActions::dispose() {
    for (auto& [id, timer] : hideTimers_) {
        retireTimer(timer);
    }
    hideTimers_.clear();
}

// Reads through the serialized jobs, so the read does not fall into the middle of another job's
// writes. The result is empty when the store has no such message.
QCoro::Task<std::optional<ChatMessage>> MessageActions::readMessage(qint64 roomId,
                                                                    QString messageId) {
    return core_.serialized([this, roomId, messageId]() -> QCoro::Task<std::optional<ChatMessage>> {
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto read = store->messageById(roomId, messageId);
        const std::optional<ChatMessage> message = co_await std::move(read);
        co_return message;
    });
}

QCoro::Task<void> MessageActions::refreshRoom(qint64 roomId) {
    if (!core_.isDisposed()) {
        // The revision is raised before the listeners run, so that a listener asking for it
        // already finds the new one.
        core_.bumpRevision(roomId);
        core_.notifyListeners();
    }
    co_return;
}

// Runs both requests inside calls_.updateRoom, which stores the room they produce. If the pin or
// unpin call throws, the room is not fetched.
QCoro::Task<ChatRoom> MessageActions::setPinned(qint64 roomId, QString messageId,
                                                core::CancelTokenPtr cancel, bool pin) {
    ChatApi& api = core_.api();
    auto update =
        calls_.updateRoom([&api, roomId, messageId, cancel, pin]() -> QCoro::Task<ChatRoom> {
            if (pin) {
                auto put = api.pinMessage(roomId, messageId, cancel);
                co_await std::move(put);
            } else {
                auto remove = api.unpinMessage(roomId, messageId, cancel);
                co_await std::move(remove);
            }
            // The answer to the pin call is not used. The room is fetched only after that call has
            // finished, so that it reflects the new pin state.
            auto fetch = api.getRoom(roomId, cancel);
            ChatRoom room = co_await std::move(fetch);
            co_return room;
        });
    ChatRoom room = co_await std::move(update);
    co_return room;
}

// Hides locally, opens the undo window, then reloads the room list. If the store write throws, no
// timer is started and nothing will be sent.
QCoro::Task<void> MessageActions::hideMessage(qint64 roomId, QString messageId) {
    const auto alive = core_.alive();
    auto job = core_.serialized([this, roomId, messageId]() -> QCoro::Task<void> {
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto hide = store->hideMessage(roomId, messageId, false);
        co_await std::move(hide);
    });
    co_await std::move(job);
    alive.check();
    // Hiding the same message again restarts its window: with hides at 0 s and 3 s, the request
    // starts at 8 s and not at 5 s. The old timer has to go first, or it would fire early and
    // remove the new entry.
    if (auto old = hideTimers_.find(messageId); old != hideTimers_.end()) {
        retireTimer(old->second);
        hideTimers_.erase(old);
    }
    hideTimers_[messageId] = core_.startTimer(kHideUndoWindow, [this, roomId, messageId] {
        // This runs inside the callback of the timer being removed, so the timer goes to
        // retireTimer before the map entry that owns it is erased. The entry must be gone before
        // the send, since hasHideTimer and resendPendingHides read it as an open undo window.
        if (auto it = hideTimers_.find(messageId); it != hideTimers_.end()) {
            retireTimer(it->second);
            hideTimers_.erase(it);
        }
        if (!core_.isDisposed()) {
            startHide(roomId, messageId);
        }
    });
    // Comes after the timer is set, so a failing reload reaches the caller but does not cost the
    // hide its request.
    auto reload = core_.reloadRooms();
    co_await std::move(reload);
}

// Runs sendHide as a background task, so neither the timer callback nor the resend loop waits for
// the network.
void MessageActions::startHide(qint64 roomId, QString messageId) {
    core_.tasks().start(QStringLiteral("chat hide"), sendHide(roomId, std::move(messageId)));
}

void MessageActions::resendPendingHides(ChatStorePtr store) {
    core_.tasks().start(QStringLiteral("chat hides"), [this, store]() -> QCoro::Task<void> {
        const auto alive = core_.alive();
        auto read = store->pendingLocalHides();
        const std::vector<MessageKey> hides = co_await std::move(read);
        if (!alive) {
            co_return;
        }
        for (const MessageKey& key : hides) {
            // A hide with a running timer can still be undone, and its timer will send it. With A
            // hidden two seconds ago and B left over from a failed request, only B goes out here.
            if (!hideTimers_.contains(key.messageId)) {
                startHide(key.roomId, key.messageId);
            }
        }
    });
}

// Posts the hide, then settles it in the store. Success and a final refusal both go on to the
// confirm step; other failures return early and leave the hide pending.
QCoro::Task<void> MessageActions::sendHide(qint64 roomId, QString messageId) {
    const auto alive = core_.alive();
    try {
        auto post = core_.api().hideMessage(roomId, messageId);
        co_await std::move(post);
    } catch (const core::ApiError& error) {
        if (!alive) {
            co_return;
        }
        if (!hideAnswered(error)) {
            // 5xx, 429, an unreadable answer, no network: the hide stays pending and goes
            // out again with the next connection.
            core::logFailure(lcChats, QStringLiteral("chat hide not sent"), error);
            co_return;
        }
        // There is no return here on purpose: a refused hide is confirmed like an accepted one,
        // otherwise it would be sent again on every resend.
        qCDebug(lcChats).noquote() << QStringLiteral("chat hide refused (%1 %2)")
                                          .arg(QString::number(error.status().value_or(0)),
                                               error.code().value_or(QStringLiteral("null")));
    } catch (const std::exception& error) {
        if (alive) {
            core::logFailure(lcChats, QStringLiteral("chat hide not sent"), error);
        }
        co_return;
    }
    if (!alive) {
        co_return;
    }
    // Confirming and reading back happen in one job, so an undo cannot slip in between. A changed
    // row means the hide was still pending and is now confirmed. If nothing changed, a missing
    // message also counts as settled, and only a message that can be read again means the hide was
    // undone.
    auto confirm = core_.serialized([this, roomId, messageId]() -> QCoro::Task<bool> {
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto write = store->confirmPendingHide(roomId, messageId);
        const ChatWritten<bool> changed = co_await std::move(write);
        if (changed.value) {
            co_return true;
        }
        auto read = store->messageById(roomId, messageId);
        const std::optional<ChatMessage> message = co_await std::move(read);
        co_return !message.has_value();
    });
    const bool settled = co_await std::move(confirm);
    // Covers an undo made while the request was under way: unhideMessage found the hide
    // unconfirmed and sent nothing, then the server accepted the hide. Without this step the
    // message would show here and stay hidden on the server.
    if (alive && !settled) {
        // Undone meanwhile: the server must not keep it hidden.
        auto undo = sendUnhide(roomId, messageId);
        co_await std::move(undo);
    }
}

// A failure is logged and goes no further, so unhideMessage and sendHide finish normally even when
// the server was not reached.
QCoro::Task<void> MessageActions::sendUnhide(qint64 roomId, QString messageId) {
    try {
        auto remove = core_.api().unhideMessage(roomId, messageId);
        co_await std::move(remove);
    } catch (const std::exception& error) {
        core::logFailure(lcChats, QStringLiteral("chat unhide not sent"), error);
    }
}

QCoro::Task<void> MessageActions::unhideMessage(qint64 roomId, QString messageId) {
    const auto alive = core_.alive();
    // The timer is removed before the first co_await, so it cannot fire and send the hide while
    // the store job waits its turn.
    if (auto it = hideTimers_.find(messageId); it != hideTimers_.end()) {
        retireTimer(it->second);
        hideTimers_.erase(it);
    }
    auto job = core_.serialized([this, roomId, messageId]() -> QCoro::Task<bool> {
        auto open = core_.store();
        ChatStorePtr store = co_await std::move(open);
        auto write = store->unhideLocal(roomId, messageId);
        const ChatWritten<bool> result = co_await std::move(write);
        co_return result.value;
    });
    const bool wasConfirmed = co_await std::move(job);
    alive.check();
    // The list is reloaded before the server call, so the message reappears without waiting for
    // the network.
    auto reload = core_.reloadRooms();
    co_await std::move(reload);
    alive.check();
    // Only a confirmed hide has to be withdrawn from the server here. Inside the undo window the
    // request has not started, and a request already under way is handled at the end of sendHide.
    if (wasConfirmed) {
        auto undo = sendUnhide(roomId, messageId);
        co_await std::move(undo);
    }
}

QCoro::Task<bool> MessageActions::writeIfUnchanged(qint64 roomId, QString messageId,
                                                   Unchanged unchanged, Write write) {
    return core_.serialized([this, roomId, messageId, unchanged = std::move(unchanged),
                             write = std::move(write)]() -> QCoro::Task<bool> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        // The check and the write share one serialized job, so no other job can change the message
        // between them. An empty function tests as false, which skips the read and writes
        // unconditionally.
        if (unchanged) {
            auto readBack = s->messageById(roomId, messageId);
            const std::optional<ChatMessage> now = co_await std::move(readBack);
            if (!unchanged(now)) {
                co_return false;
            }
        }
        auto written = write(s);
        co_await std::move(written);
        co_return true;
    });
}

// Does not return normally: it ends by rethrowing `failure`, whether or not the old value was put
// back. If the store write itself throws, the caller gets that exception instead.
QCoro::Task<void> MessageActions::rollBack(qint64 roomId, QString messageId, Unchanged unchanged,
                                           Write putBack, std::exception_ptr failure) {
    const auto alive = core_.alive();
    auto back = writeIfUnchanged(roomId, messageId, std::move(unchanged), std::move(putBack));
    const bool putBackNow = co_await std::move(back);
    alive.check();
    if (putBackNow) {
        auto refresh = refreshRoom(roomId);
        co_await std::move(refresh);
    }
    std::rethrow_exception(failure);
}

// Toggles or replaces my reaction: the expected list is stored and shown, the request goes out,
// and the answer is then stored or the old list put back. A message that is missing, unsent,
// deleted or of the system kind is ignored without an error.
QCoro::Task<void> MessageActions::react(qint64 roomId, QString messageId, QString emoji) {
    const auto alive = core_.alive();
    auto read = readMessage(roomId, messageId);
    const std::optional<ChatMessage> message = co_await std::move(read);
    alive.check();
    if (!message || !message->id || message->status != MessageStatus::sent || message->deleted ||
        message->kind == MessageKind::system) {
        co_return;
    }
    const std::vector<ReactionCount> old = message->reactions;
    const std::optional<QString> mine = myReaction(old);
    const std::optional<QString> chosen =
        mine == emoji ? std::nullopt : std::optional<QString>(emoji);
    const std::vector<ReactionCount> optimistic = applyMyReaction(old, chosen);
    // Builds the store write for a given list. It is used for the optimistic list, the old list
    // and the server's list, and each write keeps its own copy because it runs later, inside a
    // job.
    const auto reactions = [roomId, messageId](std::vector<ReactionCount> value) -> Write {
        return [roomId, messageId, value](ChatStorePtr s) {
            return s->setReactions(roomId, messageId, value);
        };
    };
    // Compares the whole list and not only my entry, so a reaction by someone else that arrives
    // during the request also stops the later write and is kept.
    const Unchanged stillOptimistic = [optimistic](const std::optional<ChatMessage>& now) {
        return now && sameReactions(now->reactions, optimistic);
    };
    auto first = writeIfUnchanged(roomId, messageId, {}, reactions(optimistic));
    co_await std::move(first);
    alive.check();
    auto shown = refreshRoom(roomId);
    co_await std::move(shown);
    alive.check();
    std::optional<std::vector<ReactionCount>> server;
    std::exception_ptr failure;
    try {
        ChatApi& api = core_.api();
        if (chosen) {
            auto put = api.putReaction(roomId, messageId, *chosen);
            server = co_await std::move(put);
        } else {
            auto remove = api.deleteReaction(roomId, messageId);
            server = co_await std::move(remove);
        }
    } catch (const std::exception&) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept and the
        // rollback runs after the block.
        failure = std::current_exception();
    }
    alive.check();
    if (failure) {
        // rollBack rethrows, so the code below runs only when the request succeeded.
        auto back = rollBack(roomId, messageId, stillOptimistic, reactions(old), failure);
        co_await std::move(back);
    }
    if (server) {
        // The answer is stored only over the optimistic list. If something else changed the
        // reactions meanwhile, that value stays and no refresh is needed here.
        auto write = writeIfUnchanged(roomId, messageId, stillOptimistic, reactions(*server));
        const bool written = co_await std::move(write);
        alive.check();
        if (written) {
            auto refresh = refreshRoom(roomId);
            co_await std::move(refresh);
        }
    }
}

// Asks the server and writes nothing to the store; errors go straight to the caller. pollVoters
// and fetchReadReceipts work the same way.
QCoro::Task<std::vector<ReactionEntry>> MessageActions::reactionsOf(qint64 roomId,
                                                                    QString messageId,
                                                                    core::CancelTokenPtr cancel) {
    return core_.api().reactionsList(roomId, std::move(messageId), std::move(cancel));
}

QCoro::Task<std::vector<PollVote>> MessageActions::pollVoters(qint64 roomId, QString messageId,
                                                              core::CancelTokenPtr cancel) {
    return core_.api().pollVoters(roomId, std::move(messageId), std::move(cancel));
}

QCoro::Task<std::vector<ReadReceipt>> MessageActions::fetchReadReceipts(
    qint64 roomId, QString messageId, core::CancelTokenPtr cancel) {
    return core_.api().readReceipts(roomId, std::move(messageId), std::move(cancel));
}

// Follows the same path as react, with the poll's results in place of the reaction list. A missing
// or deleted message, one without a poll, or a closed poll ends the call without an error or a
// request.
QCoro::Task<void> MessageActions::vote(qint64 roomId, QString messageId, std::vector<int> choices,
                                       core::CancelTokenPtr cancel) {
    const auto alive = core_.alive();
    auto read = readMessage(roomId, messageId);
    const std::optional<ChatMessage> message = co_await std::move(read);
    alive.check();
    if (!message || !message->poll || message->deleted) {
        co_return;
    }
    const PollResults old = *message->pollResultsOrEmpty();
    if (old.closed) {
        co_return;
    }
    const PollResults optimistic = withMyVote(old, choices, message->poll->options.size());
    // Tested after withMyVote has dropped repeats: in a single-choice poll {2, 2} counts as one
    // option and passes, while {0, 2} throws. Nothing has been written yet at this point.
    if (!message->poll->multiple && optimistic.mine.size() > 1) {
        QStringList shown;
        for (const int c : choices) {
            shown.append(QString::number(c));
        }
        throw ChatArgumentError(QStringLiteral("options"), shown.join(QLatin1Char(',')),
                                QStringLiteral("one option in a single-choice poll"));
    }
    const auto results = [roomId, messageId](PollResults value) -> Write {
        return [roomId, messageId, value](ChatStorePtr s) {
            return s->setPollResults(roomId, messageId, value);
        };
    };
    auto first = writeIfUnchanged(roomId, messageId, {}, results(optimistic));
    co_await std::move(first);
    alive.check();
    auto shown = refreshRoom(roomId);
    co_await std::move(shown);
    alive.check();
    // The request carries the sorted choices without repeats, the same ones the optimistic results
    // show. They began as int, so converting them back loses nothing.
    std::vector<int> mine(optimistic.mine.begin(), optimistic.mine.end());
    std::optional<PollResults> server;
    std::exception_ptr failure;
    bool closedNow = false;
    try {
        auto put = core_.api().vote(roomId, messageId, mine, cancel);
        server = co_await std::move(put);
    } catch (const core::ApiError& error) {
        failure = std::current_exception();
        // Remembered so that the rollback also marks the poll closed. A later vote then stops at
        // the closed test above without asking the server.
        closedNow = error.code() == QStringLiteral("POLL_CLOSED");
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    alive.check();
    if (failure) {
        // The old results go back also where the message holds none.
        const Unchanged stillOptimistic = [optimistic](const std::optional<ChatMessage>& now) {
            return now && (!now->pollResults || sameResults(*now->pollResults, optimistic));
        };
        auto back = rollBack(roomId, messageId, stillOptimistic,
                             results(closedNow ? closedResults(old) : old), failure);
        co_await std::move(back);
    }
    if (server) {
        // Unlike in react there is no guard: the server's results replace whatever the message
        // holds by now.
        auto store = writeIfUnchanged(roomId, messageId, {}, results(*server));
        co_await std::move(store);
        alive.check();
        auto refresh = refreshRoom(roomId);
        co_await std::move(refresh);
    }
}

// Not optimistic: the server is asked first, so a failed request throws and leaves the stored poll
// as it was.
QCoro::Task<void> MessageActions::closePoll(qint64 roomId, QString messageId,
                                            core::CancelTokenPtr cancel) {
    const auto alive = core_.alive();
    auto post = core_.api().closePoll(roomId, messageId, std::move(cancel));
    std::optional<PollResults> results = co_await std::move(post);
    alive.check();
    // When the server sends no results, the stored ones are marked closed and used instead. If the
    // message or its results are missing too, nothing is written.
    if (!results) {
        auto read = readMessage(roomId, messageId);
        const std::optional<ChatMessage> message = co_await std::move(read);
        alive.check();
        if (message) {
            if (const std::optional<PollResults> stored = message->pollResultsOrEmpty()) {
                results = closedResults(*stored);
            }
        }
    }
    if (!results) {
        co_return;
    }
    auto job = core_.serialized([this, roomId, messageId, results]() -> QCoro::Task<void> {
        auto open = core_.store();
        ChatStorePtr s = co_await std::move(open);
        auto set = s->setPollResults(roomId, messageId, results);
        co_await std::move(set);
    });
    co_await std::move(job);
    alive.check();
    auto refresh = refreshRoom(roomId);
    co_await std::move(refresh);
}

// Turns the messages into new pending ones and hands them to the outbox in a single call. All
// checks run before that, so one unsuitable message stops the whole batch.
QCoro::Task<void> MessageActions::forwardMessages(std::vector<ChatMessage> messages,
                                                  std::vector<qint64> roomIds) {
    if (messages.empty() || roomIds.empty()) {
        co_return;
    }
    if (messages.size() > kMaxForwardMessages) {
        throw ChatArgumentError(QStringLiteral("messages"), QString::number(messages.size()),
                                QStringLiteral("at most 50"));
    }
    // Counted before repeats are removed, so eleven ids are refused even if some are equal.
    if (roomIds.size() > kMaxForwardRooms) {
        throw ChatArgumentError(QStringLiteral("roomIds"), QString::number(roomIds.size()),
                                QStringLiteral("at most 10"));
    }
    for (const ChatMessage& m : messages) {
        if (!isForwardable(m)) {
            throw ChatArgumentError(
                QStringLiteral("messages"), m.clientId,
                QStringLiteral("only stored messages, neither system nor deleted"));
        }
    }
    // Sorts by seq so that the copies are queued in the order of the originals and not in the
    // order of selection. A missing seq counts as 0: 7, none, 3 becomes none, 3, 7. Ties keep the
    // order they were given in.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const ChatMessage& a, const ChatMessage& b) {
                         return a.seq.value_or(0) < b.seq.value_or(0);
                     });
    std::vector<qint64> targets;
    // Drops repeated rooms and keeps the first of each, so 5, 9, 5 becomes 5, 9 and no room gets a
    // message twice.
    for (const qint64 id : roomIds) {
        if (std::find(targets.begin(), targets.end(), id) == targets.end()) {
            targets.push_back(id);
        }
    }
    const core::Timestamp now = core_.clock().now();
    std::vector<ChatMessage> forwards;
    // Messages form the outer loop, so every room receives them in sorted order. Messages a, b and
    // rooms 5, 9 give a to 5, a to 9, b to 5, b to 9; the limits allow 500 copies at most.
    for (const ChatMessage& source : messages) {
        for (const qint64 target : targets) {
            ChatMessage f;
            f.roomId = target;
            f.senderId = core_.userId();
            // Each copy needs its own client id, even when the source is the same. Reactions and
            // poll results are not copied, so a forwarded poll starts without votes.
            f.clientId = newClientId();
            f.kind = source.kind;
            f.text = source.text;
            f.media = source.media;
            f.preview = source.preview;
            f.poll = source.poll;
            f.contact = source.contact;
            f.location = source.location;
            f.sticker = source.sticker;
            f.forwarded = true;
            // Dereferencing the id relies on the isForwardable check above. The reference names
            // the message being forwarded, even if that one is itself a forward.
            f.forwardOf = MessageRef{source.roomId, *source.id};
            f.createdAt = now;
            f.status = MessageStatus::pending;
            forwards.push_back(std::move(f));
        }
    }
    auto insert = outbox_.insertAndPump(std::move(forwards));
    co_await std::move(insert);
}

}  // namespace orbelin::chats
