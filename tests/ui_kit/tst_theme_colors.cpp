/*
 * Checks the light and dark colour sets, the blending between them, and the controller that
 * animates from one to the other. The first slots compare plain values: fixed colours, blends at
 * chosen fractions, and the mapping from seeds and modes. The later slots drive a controller on a
 * virtual clock: they set a target, advance the time and then read the colours, so each result
 * depends on the exact sum of the advances. The last slot builds the controller through a service
 * container and changes the stored setting instead of calling it directly.
 */
#include "core/base/clock.h"
#include "core/files/preferences.h"
#include "core/l10n/app_settings_provider.h"
#include "core/runtime/clock_provider.h"
#include "platform/platform_providers.h"
#include "support/async_test.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_palette.h"
#include "ui/theme/color_lerp.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/theme_providers.h"

#include <QtTest/QtTest>

using namespace orbelin;
using namespace orbelin::ui;

class TstThemeColors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sets_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QColor>("shadow");
        QTest::addColumn<QColor>("avatar4Foreground");
        // The literals are alpha, red, green, blue. The shadows are the translucent entries, with
        // alpha 0x14 here and 0x38 in the dark set.
        QTest::newRow("light") << false << argb(0xFFF5F5F8) << argb(0xFF6869B6) << argb(0x142C2B43)
                               << argb(0xFF396F8C);
        QTest::newRow("dark") << true << argb(0xFF18181E) << argb(0xFF9697E5) << argb(0x38000000)
                              << argb(0xFFDCECF8);
    }
    void sets() {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        QFETCH(QColor, accent);
        QFETCH(QColor, shadow);
        QFETCH(QColor, avatar4Foreground);
        const AppColors& c = dark ? AppColors::dark() : AppColors::light();
        QCOMPARE(c.background, background);
        QCOMPARE(c.accent, accent);
        QCOMPARE(c.shadow, shadow);
        // The size check has to come first: QCOMPARE leaves the slot on failure, which keeps index
        // 4 below in range.
        QCOMPARE(c.avatarColors.size(), std::size_t(5));
        QCOMPARE(c.avatarColors[4].foreground, avatar4Foreground);
        // The brand colour is the same in both sets, whereas the accent matches it only in the
        // light one.
        QCOMPARE(c.brand, argb(0xFF6869B6));
    }

    // The object itself stands at fraction 0 and the argument at 1, so this blend runs from dark
    // to light.
    void lerpMidway() {
        const AppColors mid = AppColors::dark().lerp(AppColors::light(), 0.5);
        // #18 → #F5: 24 + 221 × 0.5 = 134.5, truncated.
        QCOMPARE(mid.background, QColor(134, 134, 139));
        // Alpha moves too: 0x38 → 0x14.
        QCOMPARE(mid.shadow.alpha(), (0x38 + 0x14) / 2);
        QCOMPARE(mid.avatarColors.size(), std::size_t(5));
        QCOMPARE(mid.avatarColors[0].background,
                 lerpColor(argb(0xFF284336), argb(0xFFDFF4E7), 0.5));
        // Without a partner the set returns itself at whatever fraction is passed, here 0.7.
        QCOMPARE(AppColors::light().lerp(std::nullopt, 0.7), AppColors::light());
        // Both ends must be exact, with no rounding left over, because the controller test
        // compares whole themes for equality.
        QCOMPARE(AppColors::light().lerp(AppColors::dark(), 0.0), AppColors::light());
        QCOMPARE(AppColors::light().lerp(AppColors::dark(), 1.0), AppColors::dark());
    }

    // Pairs can't be blended one by one when the lists differ in length, so the whole list changes
    // over at 0.5.
    void avatarListsOfOtherLengthSwitchHalfWay() {
        AppColors three = AppColors::dark();
        three.avatarColors.resize(3);
        QCOMPARE(AppColors::light().lerp(three, 0.49).avatarColors,
                 AppColors::light().avatarColors);
        QCOMPARE(AppColors::light().lerp(three, 0.5).avatarColors, three.avatarColors);
        // NaN fails every ordered comparison, so it lands on the same side as 0.5 and above.
        QCOMPARE(AppColors::light().lerp(three, std::nan("")).avatarColors, three.avatarColors);
    }

    void avatarPairs_data() {
        QTest::addColumn<long long>("seed");
        QTest::addColumn<int>("index");
        QTest::newRow("0") << 0LL << 0;
        QTest::newRow("5 shares 0") << 5LL << 0;
        QTest::newRow("7") << 7LL << 2;
        // The % operator gives −1 for −1 % 5, which is no valid index. The expected pair is 4,
        // wrapped into 0 to 4.
        QTest::newRow("negative") << -1LL << 4;
        // This is 2^53 + 1, which a double can't hold. Passing through one would give a number
        // ending in 992 and pair 2 instead of 3.
        QTest::newRow("large id") << 9'007'199'254'740'993LL << int(9'007'199'254'740'993LL % 5);
    }
    void avatarPairs() {
        QFETCH(long long, seed);
        QFETCH(int, index);
        QCOMPARE(avatarPairFor(AppColors::light(), seed), AppColors::light().avatarColors[index]);
    }

    void paletteShadowsInterpolate() {
        const AppPalette mid = AppPalette::light().lerp(AppPalette::dark(), 0.5);
        QCOMPARE(mid.accentShadows.size(), std::size_t(1));
        QCOMPARE(mid.accentShadows[0].offset, QPointF(0, 7));
        // Alpha 46 and 64 meet at 55.
        QCOMPARE(mid.accentShadows[0].color.alpha(), (0x2E + 0x40) / 2);
        // A shadow without a partner fades by scaling.
        const auto faded = lerpShadows({{argb(0x40000000), QPointF(0, 8), 20, 2}}, {}, 0.25);
        QCOMPARE(faded.size(), std::size_t(1));
        // At 0.25 three quarters remain: the offset 8 becomes 6 and the blur 20 becomes 15.
        QCOMPARE(faded[0].offset, QPointF(0, 6));
        QCOMPARE(faded[0].blurRadius, 15.0);
        QCOMPARE(CallPalette::standard().lerp(std::nullopt, 0.3), CallPalette::standard());
    }

    void themeModes_data() {
        // The mode travels as an int and is cast back in the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("system light") << int(core::AppThemeMode::system) << false << false;
        QTest::newRow("system dark") << int(core::AppThemeMode::system) << true << true;
        // An explicit choice overrides the system in both directions. Only the system mode looks
        // at the flag.
        QTest::newRow("light on dark system") << int(core::AppThemeMode::light) << true << false;
        QTest::newRow("dark on light system") << int(core::AppThemeMode::dark) << false << true;
    }
    void themeModes() {
        QFETCH(int, mode);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        QCOMPARE(wantsDark(static_cast<core::AppThemeMode>(mode), systemDark), dark);
    }

    // The switch animates over 200 ms on the clock and lands exactly on the new set.
    void controllerAnimates() {
        // Time moves only through advance, so the frames fall at the same moments in every run.
        core::VirtualClock clock;
        ThemeController controller(clock, false);
        int changes = 0;
        connect(&controller, &ThemeController::changed, [&] { ++changes; });
        controller.setDark(true);
        QVERIFY(controller.isAnimating());
        QCOMPARE(controller.colors(), AppColors::light());  // nothing moves before a frame
        // 96 ms is six frames of 16 ms, under half of the animation, so the colours must differ
        // from both ends.
        clock.advance(std::chrono::milliseconds(96));
        QVERIFY(controller.colors() != AppColors::light());
        QVERIFY(controller.colors() != AppColors::dark());
        // The total is now 208 ms, the first multiple of 16 past 200, where the animation has to
        // be finished.
        clock.advance(std::chrono::milliseconds(112));
        QVERIFY(!controller.isAnimating());
        QCOMPARE(controller.theme(), Theme::darkTheme());
        // At least one change on the way and one on arrival.
        QVERIFY(changes >= 2);
        const int before = changes;
        // Asking for the current target must not start another animation or emit a change.
        controller.setDark(true);  // already there
        clock.advance(std::chrono::milliseconds(50));
        QCOMPARE(changes, before);
    }

    void reversingMidwayStartsFromTheColoursOnScreen() {
        core::VirtualClock clock;
        ThemeController controller(clock, false);
        controller.setDark(true);
        clock.advance(std::chrono::milliseconds(112));
        const AppColors onScreen = controller.colors();
        controller.setDark(false);
        // Reversing alone changes no colour. The mixture on screen becomes the new starting point.
        QCOMPARE(controller.colors(), onScreen);
        clock.advance(std::chrono::milliseconds(16));
        // Moving back towards light from where it was, not jumping to dark first.
        QVERIFY(controller.colors().background.red() > onScreen.background.red());
        // Well beyond a full 200 ms, so the end is reached however the way back is timed.
        clock.advance(std::chrono::milliseconds(400));
        QCOMPARE(controller.theme(), Theme::light());
    }

    // The app's controller follows the theme setting and animates to each new choice.
    void controllerFollowsTheSetting() {
        auto clock = std::make_shared<core::VirtualClock>();
        std::shared_ptr<core::Preferences> prefs = core::Preferences::inMemory();
        core::ServiceContainer container(
            {core::clockProvider.overrideWithValue(clock),
             core::sharedPreferencesProvider.overrideWithValue(prefs)});
        auto settings = container.read(core::appSettingsProvider);
        // Stored before the controller is first read, so the starting theme does not depend on the
        // default mode.
        test::await(settings->setThemeMode(core::AppThemeMode::light));
        auto controller = container.read(themeControllerProvider);
        QVERIFY(!controller->targetIsDark());
        test::await(settings->setThemeMode(core::AppThemeMode::dark));
        // The new target has to be known as soon as the setting is stored, before the clock moves.
        QVERIFY(controller->targetIsDark());
        QVERIFY(controller->isAnimating());
        clock->advance(std::chrono::milliseconds(208));  // the first frame at or past 200 ms
        QCOMPARE(controller->theme(), Theme::darkTheme());
    }
};

// Colours and themes are plain values here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TstThemeColors)
#include "tst_theme_colors.moc"
