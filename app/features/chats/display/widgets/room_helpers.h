#pragma once

#include "ui/theme/app_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace orbelin::chats {

class ChatEngineCore;

// The palette of the widget's theme.
const ui::AppPalette& appPaletteOf(const QWidget* context);

// A 4 s snack bar with the text alone, on the context's window.
void showSnackText(const QWidget* context, const QString& text);

// Hosts builder(online): rebuilt on every engine notification with whether the chat
// connection is online; without an engine or when not enabled, builder(false) once.
class ConnectionStatusBuilder : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(bool online)>;

    ConnectionStatusBuilder(ChatEngineCore* engine, bool enabled, Builder builder,
                            QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

private:
    void rebuild(bool online);

    Builder builder_;
    QPointer<QWidget> content_;
    bool shown_ = false;
    bool online_ = false;
};

}  // namespace orbelin::chats
