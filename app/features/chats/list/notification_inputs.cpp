#include "features/chats/list/notification_inputs.h"

#include "core/runtime/ref.h"
#include "core/runtime/service_container.h"

namespace orbelin::chats {

ActivitySources notificationInputs(core::Ref& ref) {
    ActivitySources sources;
    sources.switches = ref.watch(platform::notificationSwitchesProvider)->state();
    sources.readState = ref.watch(platform::missedCallsReadProvider)->state();
    return sources;
}

}  // namespace orbelin::chats
