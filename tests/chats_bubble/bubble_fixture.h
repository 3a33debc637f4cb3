/*
 * Builds the values that bubble tests bind, and a window to show them in. The two functions return
 * plain structs with fixed fields, which a test may change before binding. ThemedWindow ties a
 * virtual clock, a theme and a language to one widget.
 */
#pragma once

// Messages and a themed window for the bubble tests.
#include "core/base/clock.h"
#include "core/l10n/app_localizations.h"
#include "features/chats/bubble/bubble_inputs.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <memory>

namespace bubble_test {

using namespace orbelin;
using namespace orbelin::chats;

inline ChatMessage textMessage(const QString& clientId, const QString& text, bool sent = true) {
    ChatMessage m;
    m.clientId = clientId;
    m.roomId = 7;
    m.senderId = 2;
    m.text = text;
    // Built in local time, so it is 09:05 in whatever zone the test runs.
    m.createdAt =
        core::Timestamp::fromQDateTime(QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::LocalTime));
    // Sent "a" gets id "m-a" and seq 10; unsent, it keeps the default id and seq and is pending.
    if (sent) {
        m.id = QStringLiteral("m-") + clientId;
        m.seq = 10;
    } else {
        m.status = MessageStatus::pending;
    }
    return m;
}

inline MediaItem mediaItem(const QString& id, ChatMediaKind kind, const QString& url,
                           std::optional<QString> thumb = std::nullopt) {
    MediaItem item;
    item.id = id;
    item.kind = kind;
    item.url = url;
    item.thumbUrl = std::move(thumb);
    item.size = 1000;
    item.width = 800;
    item.height = 600;
    return item;
}

// A window with a theme and a language, as the root view makes one.
struct ThemedWindow {
    // The order matters: theme takes clock and scope takes theme, so each must exist before the
    // next.
    core::VirtualClock clock;
    ui::ThemeController theme{clock, false};
    ui::UiScope scope;
    QWidget window;

    explicit ThemedWindow(bool mongolian = false, bool dark = false)
        : scope(theme, mongolian ? std::shared_ptr<core::AppLocalizations>(
                                       std::make_shared<core::MongolianTexts>())
                                 : std::make_shared<core::EnglishTexts>()) {
        theme.jumpTo(dark);
        window.resize(600, 800);
        scope.attach(&window);
    }
};

}  // namespace bubble_test
