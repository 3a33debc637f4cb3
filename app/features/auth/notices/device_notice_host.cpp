/*
 * Connects the notice holders to their sources: foreground pushes for both kinds, and a
 * replaceable link-frame source for refusals. Messages from either source end in onMessage, which
 * parses and filters them.
 */
#include "features/auth/notices/device_notice_host.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/notices/link_frame_source.h"
#include "platform/adapters/push_platform.h"

namespace orbelin::auth {

template <typename Event>
void DeviceNoticeHolder<Event>::subscribeToPush(platform::PushPlatform& push) {
    QObject::connect(&push, &platform::PushPlatform::foregroundMessage, this,
                     [this](const core::Json& data) { onMessage(data); });
    QObject::connect(&push, &platform::PushPlatform::foregroundMessageFailed, this,
                     [](const std::exception_ptr& error) {
                         core::logFailure(
                             lcAuth, QStringLiteral("push: foreground message not read"), error);
                     });
}

// The member template is defined in this .cpp, so a further event type needs its own line here or
// its use elsewhere fails to link.
template class DeviceNoticeHolder<NewDeviceEvent>;
template class DeviceNoticeHolder<LinkRejectedEvent>;

// Cuts the connection while the holder's members still exist; QObject's own destructor would do so
// only after they are gone.
LinkRejectedNoticeHost::~LinkRejectedNoticeHost() {
    QObject::disconnect(frames_);
}

void LinkRejectedNoticeHost::follow(LinkFrameSource* source) {
    // Without this, frames of the old source would keep arriving, and following the same source
    // twice would deliver each frame twice.
    QObject::disconnect(frames_);
    frames_ = {};
    if (source) {
        frames_ = QObject::connect(source, &LinkFrameSource::linkFrame, this,
                                   [this](const core::Json& frame) { onMessage(frame); });
    }
}

}  // namespace orbelin::auth
