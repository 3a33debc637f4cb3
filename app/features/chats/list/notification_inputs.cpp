#include "features/chats/list/notification_inputs.h"

#include "core/runtime/ref.h"
#include "core/runtime/service_container.h"
#include "features/chats/list/signed_in.h"
#include "features/social/social_providers.h"

namespace orbelin::chats {

ActivitySources notificationInputs(core::Ref& ref) {
    ActivitySources sources;
    sources.switches = ref.watch(platform::notificationSwitchesProvider)->state();
    sources.readState = ref.watch(platform::missedCallsReadProvider)->state();
    // Signed out there is nobody to ask; while loading or after a failure there are none.
    if (*ref.watch(isSignedInProvider)) {
        const auto requests = ref.watch(social::friendRequestsProvider(true));
        if (const auto* list = requests->value()) {
            sources.friendRequests = static_cast<int>(list->size());
        }
    }
    return sources;
}

}  // namespace orbelin::chats
