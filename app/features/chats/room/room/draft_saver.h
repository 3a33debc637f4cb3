#pragma once

#include "core/runtime/async/task_scope.h"
#include "features/chats/data/records/room_parts.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orbelin::core {
class Clock;
class Timer;
}  // namespace orbelin::core

namespace orbelin::chats {

// Keeps the composer's draft in the room's store row: 500 ms after the last keystroke, at
// once when the field becomes empty, and forced when the room closes. Nothing is written
// before the stored draft was read unless the user typed, so a quick open and close cannot
// wipe it. Failures are logged and otherwise ignored.
class DraftSaver {
public:
    static constexpr std::chrono::milliseconds kDelay{500};

    struct Hooks {
        std::function<QString()> fieldText;
        std::function<void(const QString&)> putText;  // into an empty field, caret at the end
        std::function<RoomDraft()> currentDraft;
        std::function<void(const RoomDraft&)> applyMentions;
        std::function<QCoro::Task<std::optional<RoomDraft>>()> load;
        // Must not touch the screen: the forced save runs after it is gone.
        std::function<QCoro::Task<void>(std::optional<RoomDraft>, bool force)> save;
        // Runs the forced save of dispose() (it outlives the saver).
        std::function<void(QCoro::Task<void>)> startDetached;
    };

    DraftSaver(core::Clock& clock, Hooks hooks);
    ~DraftSaver();

    // The field's text changed (selection-only changes may be passed too).
    void onTextChanged();
    QCoro::Task<void> restore();
    QCoro::Task<void> save(bool force = false);
    // Stops listening and writes once more with force.
    void dispose();
    bool isRestoring() const { return restoring_; }

private:
    struct Plan {
        std::optional<RoomDraft> draft;
        bool force = false;
    };
    std::optional<Plan> planSave(bool force);

    core::Clock& clock_;
    Hooks hooks_;
    std::unique_ptr<core::Timer> timer_;
    std::optional<QString> lastSaved_;
    QString lastText_;
    bool dirty_ = false;
    bool disposed_ = false;
    bool restoring_ = false;
    core::TaskScope tasks_;  // last
};

QString draftJsonText(const RoomDraft& draft);
bool isBlankDraft(const RoomDraft& draft);

}  // namespace orbelin::chats
