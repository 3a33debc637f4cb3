/*
 * Creates the theme controller from the settings' theme mode and the desktop's window colour, and
 * passes later settings changes on to it.
 */
#include "ui/theme/theme_providers.h"

#include "core/l10n/app_settings_provider.h"
#include "core/runtime/clock_provider.h"
#include "core/runtime/keep_alive.h"
#include "platform/platform_providers.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

namespace orbelin::ui {

bool systemPrefersDark() {
    // The palette needs a GUI application, so without one the answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return false;
    }
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

const core::Provider<ThemeController> themeControllerProvider{
    "themeController", [](core::Ref& ref) {
        auto clock = ref.read(core::clockProvider);
        auto settings = ref.read(core::appSettingsProvider);
        auto controller = std::make_unique<ThemeController>(
            *clock, wantsDark(settings->state().themeMode, systemPrefersDark()));
        // The controller is the connection's context, so the lambda cannot run after its raw
        // pointer has died.
        QObject::connect(
            settings.get(), &core::AppSettingsNotifier::changed, controller.get(),
            [raw = controller.get(), notifier = settings.get()] {
                raw->setDark(wantsDark(notifier->state().themeMode, systemPrefersDark()));
            });
        // The controller holds the clock by reference, so the clock must live as long.
        return core::keepingAlive(std::move(controller), clock, settings);
    }};

}  // namespace orbelin::ui
