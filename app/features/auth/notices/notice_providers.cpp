/*
 * Builds the two notice hosts and ties them to the app's state. makeHost does the shared part: the
 * sign-in check, the refresh of the sessions list, the following of the authentication state and,
 * on a phone, the push subscription. The refusal provider then adds the link frames on a phone.
 * The listeners hold their host weakly, so they do not extend its life.
 */
#include "features/auth/notices/notice_providers.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/auth_providers.h"
#include "features/auth/controller/auth_controller.h"
#include "features/auth/notices/link_frame_source.h"
#include "features/auth/sessions/sessions_providers.h"
#include "platform/platform_providers.h"

namespace orbelin::auth {

namespace {

// Host must take a Wiring and offer onAuthState and subscribeToPush, as the DeviceNoticeHolder
// classes do.
template <typename Host>
std::shared_ptr<Host> makeHost(core::Ref& ref) {
    // Weak, so the host does not keep the controller alive; once the controller is gone the check
    // answers false and onMessage ignores events.
    std::weak_ptr<AuthController> controller = ref.read(authControllerProvider);
    // A copy, because the refresh callback outlives this call and the reference parameter with it;
    // isAlive() is asked before each use.
    const core::Ref scope = ref;
    auto host = std::make_shared<Host>(
        typename Host::Wiring{[controller] {
                                  const auto c = controller.lock();
                                  return c && isState<AuthSignedIn>(c->state());
                              },
                              [scope] {
                                  if (scope.isAlive()) {
                                      scope.invalidate(sessionsProvider);
                                  }
                              }});
    // A strong capture would let the listener keep its own host alive.
    std::weak_ptr<Host> weak = host;
    ref.listen(authControllerProvider, [weak](const std::shared_ptr<AuthController>& c) {
        if (const auto h = weak.lock(); h && c) {
            h->onAuthState(c->state());
        }
    });
    if (*ref.read(deviceKindProvider) == core::SessionKind::phone) {
        // A failure here costs only the pushes: it is logged, and the host is still returned and
        // follows the authentication state.
        try {
            host->subscribeToPush(*ref.read(platform::pushPlatformProvider));
        } catch (const std::exception& e) {
            core::logFailure(lcAuth, QStringLiteral("push: foreground messages not read"), e);
        }
    }
    return host;
}

}  // namespace

// Yields a null source, which follow() takes as the order to stop listening.
const core::Provider<LinkFrameSource> linkFrameSourceProvider{
    "linkFrameSource", [](core::Ref&) {
        return std::shared_ptr<LinkFrameSource>();
    }};

const core::Provider<NewDeviceNoticeHost> newDeviceNoticeHostProvider{
    "newDeviceNoticeHost", [](core::Ref& ref) {
        return makeHost<NewDeviceNoticeHost>(ref);
    }};

const core::Provider<LinkRejectedNoticeHost> linkRejectedNoticeHostProvider{
    "linkRejectedNoticeHost", [](core::Ref& ref) {
        auto host = makeHost<LinkRejectedNoticeHost>(ref);
        if (*ref.read(deviceKindProvider) == core::SessionKind::phone) {
            std::weak_ptr<LinkRejectedNoticeHost> weak = host;
            ref.listen(
                linkFrameSourceProvider,
                [weak](const std::shared_ptr<LinkFrameSource>& source) {
                    if (const auto h = weak.lock()) {
                        // The raw pointer is enough, since follow() keeps only the connection and
                        // not the source.
                        h->follow(source.get());
                    }
                },
                true);
        }
        return host;
    }};

}  // namespace orbelin::auth
