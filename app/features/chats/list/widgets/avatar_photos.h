#pragma once

#include "core/base/log.h"
#include "core/runtime/async/task_scope.h"
#include "media/image_ref.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtGui/QImage>

#include <optional>

namespace orbelin::ui {
class AvatarImageSource;
}

namespace orbelin::chats {

// The photos of painted avatars, asked for once per media id and kept while the list
// stands; `arrived` asks the view to repaint. Failures are asked again after a reset.
class AvatarPhotos : public QObject {
    Q_OBJECT
public:
    explicit AvatarPhotos(QObject* parent = nullptr) : QObject(parent) {}

    void setSource(ui::AvatarImageSource* source) { source_ = source; }
    // The photo when loaded; a null image asks for it (once).
    QImage photoFor(const std::optional<media::ImageRef>& image, int targetPx);
    void forgetFailures() { failed_.clear(); }

Q_SIGNALS:
    void arrived();

private:
    QCoro::Task<void> fetch(media::ImageRef image, int targetPx, QString key);

    ui::AvatarImageSource* source_ = nullptr;
    QHash<QString, QImage> photos_;
    QSet<QString> pending_;
    QSet<QString> failed_;
    core::TaskScope tasks_{QStringLiteral("avatarPhotos"), lcChats};  // last: goes first
};

}  // namespace orbelin::chats
