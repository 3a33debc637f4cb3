#pragma once

#include "core/base/json.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace orbelin::platform {

enum class PushAuthorization { allowed, denied, notDetermined };

// The platform's push messaging. Data maps are JSON objects with text keys.
class PushPlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PushPlatform() override = default;

    virtual QCoro::Task<PushAuthorization> authorizationStatus() = 0;
    // The data of the push that launched the app, if any.
    virtual QCoro::Task<std::optional<core::Json>> initialMessage() = 0;
    // nullopt when the platform hands out no token.
    virtual QCoro::Task<std::optional<QString>> token() = 0;
    // Removes the notifications the app has shown.
    virtual QCoro::Task<void> clearNotifications() = 0;

Q_SIGNALS:
    // A push that arrived while the app is in front.
    void foregroundMessage(const orbelin::core::Json& data);
    void foregroundMessageFailed(std::exception_ptr error);
    void tokenRefreshed(const QString& token);
};

// The desktop has no push service: nothing is allowed, nothing arrives.
class DesktopPushPlatform final : public PushPlatform {
    Q_OBJECT
public:
    using PushPlatform::PushPlatform;

    QCoro::Task<PushAuthorization> authorizationStatus() override;
    QCoro::Task<std::optional<core::Json>> initialMessage() override;
    QCoro::Task<std::optional<QString>> token() override;
    QCoro::Task<void> clearNotifications() override;
};

}  // namespace orbelin::platform
