#pragma once

#include "core/base/json.h"
#include "core/runtime/state_provider.h"
#include "features/auth/controller/auth_state.h"
#include "features/auth/notices/device_notice_events.h"

#include <QtCore/QMetaObject>

#include <functional>
#include <optional>

namespace orbelin::platform {
class PushPlatform;
}

namespace orbelin::auth {

class LinkFrameSource;

// What a notice holder needs of the app around it.
struct DeviceNoticeWiring {
    std::function<bool()> isSignedIn;
    // Makes the Devices list load again.
    std::function<void()> refreshSessions;
};

// Holds the latest pending notice of one kind (a new one replaces it). Events only count
// while signed in; any other state clears the notice.
template <typename Event>
class DeviceNoticeHolder : public core::Notifier {
public:
    using Parse = std::optional<Event> (*)(const core::Json&);

    using Wiring = DeviceNoticeWiring;

    DeviceNoticeHolder(Parse parse, Wiring wiring) : parse_(parse), wiring_(std::move(wiring)) {}

    const std::optional<Event>& state() const { return event_; }

    void onMessage(const core::Json& data) {
        std::optional<Event> event = parse_(data);
        if (!event || !wiring_.isSignedIn || !wiring_.isSignedIn()) {
            return;
        }
        if (wiring_.refreshSessions) {
            wiring_.refreshSessions();
        }
        setEvent(std::move(event));
    }

    void onAuthState(const AuthState& state) {
        if (!isState<AuthSignedIn>(state)) {
            setEvent(std::nullopt);
        }
    }

    void dismiss() { setEvent(std::nullopt); }

    // Foreground pushes go to onMessage; unreadable ones are logged and skipped.
    void subscribeToPush(platform::PushPlatform& push);

private:
    void setEvent(std::optional<Event> event) {
        if (event == event_) {
            return;
        }
        event_ = std::move(event);
        Q_EMIT changed();
    }

    Parse parse_;
    Wiring wiring_;
    std::optional<Event> event_;
};

class NewDeviceNoticeHost final : public DeviceNoticeHolder<NewDeviceEvent> {
public:
    explicit NewDeviceNoticeHost(Wiring wiring)
        : DeviceNoticeHolder(&parseNewDeviceEvent, std::move(wiring)) {}
};

class LinkRejectedNoticeHost final : public DeviceNoticeHolder<LinkRejectedEvent> {
public:
    explicit LinkRejectedNoticeHost(Wiring wiring)
        : DeviceNoticeHolder(&parseLinkRejectedEvent, std::move(wiring)) {}
    ~LinkRejectedNoticeHost() override;

    // Listens to this engine's link frames instead of the previous one's (none: stop).
    void follow(LinkFrameSource* source);

private:
    QMetaObject::Connection frames_;
};

// The close button of a notice card.
template <typename Event>
void dismissDeviceNotice(DeviceNoticeHolder<Event>& holder) {
    holder.dismiss();
}

}  // namespace orbelin::auth
