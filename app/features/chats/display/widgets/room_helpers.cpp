/*
 * Gives chat widgets short access to the theme palette and the snack bar, and hosts content that
 * depends on the connection. ConnectionStatusBuilder reduces each engine notification to an online
 * flag and replaces its content only when that flag changes.
 */
#include "features/chats/display/widgets/room_helpers.h"

#include "features/chats/engine/chat_engine_core.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/ui_scope.h"

#include <QtWidgets/QVBoxLayout>

namespace orbelin::chats {

const ui::AppPalette& appPaletteOf(const QWidget* context) {
    return ui::themeOf(context).palette;
}

void showSnackText(const QWidget* context, const QString& text) {
    ui::showAppSnack(context, text);
}

ConnectionStatusBuilder::ConnectionStatusBuilder(ChatEngineCore* engine, bool enabled,
                                                 Builder builder, QWidget* parent)
    : QWidget(parent), builder_(std::move(builder)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!engine || !enabled) {
        // No signal is connected on this path, so the content stays as built for false.
        rebuild(false);
        return;
    }
    const auto online = [engine] {
        return engine->connectionState() == core::ChatConnectionState::online;
    };
    rebuild(online());
    connect(engine, &ChatEngineCore::connectionStateChanged, this,
            [this, online] { rebuild(online()); });
}

void ConnectionStatusBuilder::rebuild(bool online) {
    if (shown_ && online == online_) {
        return;  // the content depends on the flag alone
    }
    // Tells a first build with false from a repeated one, since online_ also starts as false.
    shown_ = true;
    online_ = online;
    delete content_;
    content_ = builder_(online);
    // The builder may return null, which leaves the host empty until the flag changes.
    if (content_) {
        layout()->addWidget(content_);
    }
}

}  // namespace orbelin::chats
