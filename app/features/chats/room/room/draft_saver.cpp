/*
 * Decides when a room's draft is written to or read from storage, reaching the text field and the
 * store through the hooks. Text changes start a timer or save directly; each save, including the
 * last one in dispose(), goes through planSave(), which compares the draft with the last recorded
 * JSON. restore() supplies that baseline and fills the field if the user has not typed. An unset
 * baseline means that nothing has been read or saved yet, while an empty string stands for a blank
 * draft.
 */
#include "features/chats/room/room/draft_saver.h"

#include "core/base/clock.h"
#include "core/base/log.h"

namespace orbelin::chats {

QString draftJsonText(const RoomDraft& draft) {
    return QString::fromStdString(draft.toJson().dump());
}

bool isBlankDraft(const RoomDraft& draft) {
    return draft.text.trimmed().isEmpty();
}

DraftSaver::DraftSaver(core::Clock& clock, Hooks hooks)
    : clock_(clock)
    , hooks_(std::move(hooks))
    , timer_(clock.createTimer())
    , lastText_(hooks_.fieldText())
    , tasks_(QStringLiteral("draft saver"), lcChats) {
    QObject::connect(timer_.get(), &core::Timer::timeout, timer_.get(),
                     [this] { tasks_.start(QStringLiteral("chat draft save"), save(false)); });
}

DraftSaver::~DraftSaver() = default;

void DraftSaver::onTextChanged() {
    if (disposed_) {
        return;
    }
    const QString text = hooks_.fieldText();
    if (text == lastText_) {
        return;
    }
    // Recorded even during a restore, so text put in by code does not count later as typing.
    lastText_ = text;
    if (restoring_) {
        return;
    }
    dirty_ = true;
    timer_->stop();
    if (text.isEmpty()) {
        tasks_.start(QStringLiteral("chat draft save"), save(false));
    } else {
        timer_->start(kDelay);
    }
}

std::optional<DraftSaver::Plan> DraftSaver::planSave(bool force) {
    timer_->stop();
    const RoomDraft draft = hooks_.currentDraft();
    const QString json = isBlankDraft(draft) ? QString() : draftJsonText(draft);
    // With no baseline and no typing, even a forced save plans nothing: closing the room before
    // the load ends leaves the stored draft alone.
    const bool changed = !lastSaved_ || *lastSaved_ != json;
    if (!(changed || force) || !(lastSaved_ || dirty_)) {
        return std::nullopt;
    }
    // Set before the write finishes, so an unforced save of the same draft plans nothing
    // meanwhile.
    lastSaved_ = json;
    return Plan{json.isEmpty() ? std::nullopt : std::optional<RoomDraft>(draft), force};
}

QCoro::Task<void> DraftSaver::save(bool force) {
    const std::optional<Plan> plan = planSave(force);
    if (!plan) {
        co_return;
    }
    try {
        auto write = hooks_.save(plan->draft, plan->force);
        co_await std::move(write);
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QStringLiteral("chat draft not kept"), e);
    }
}

QCoro::Task<void> DraftSaver::restore() {
    const auto alive = tasks_.guard();
    std::optional<RoomDraft> stored;
    try {
        auto read = hooks_.load();
        stored = co_await std::move(read);
    } catch (const std::exception& e) {
        core::logFailure(lcChats, QStringLiteral("chat draft not read"), e);
    }
    if (!alive || disposed_) {
        co_return;
    }
    const bool blank = !stored || isBlankDraft(*stored);
    // A save made while the load was pending has already set a newer baseline, which must stay.
    if (!lastSaved_) {
        lastSaved_ = blank ? QString() : draftJsonText(*stored);
    }
    if (!blank && !dirty_ && hooks_.fieldText().isEmpty()) {
        restoring_ = true;
        hooks_.putText(stored->text);
        lastText_ = hooks_.fieldText();
        restoring_ = false;
        hooks_.applyMentions(*stored);
    }
}

void DraftSaver::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    const std::optional<Plan> plan = planSave(true);
    if (!plan) {
        return;
    }
    // The lambda captures nothing and takes the hooks and plan by value: parameters live in the
    // coroutine frame, whereas captures would die with the lambda.
    auto write = [](Hooks hooks, Plan p) -> QCoro::Task<void> {
        try {
            auto task = hooks.save(p.draft, p.force);
            co_await std::move(task);
        } catch (const std::exception& e) {
            core::logFailure(lcChats, QStringLiteral("chat draft not kept"), e);
        }
    };
    hooks_.startDetached(write(hooks_, *plan));
}

}  // namespace orbelin::chats
