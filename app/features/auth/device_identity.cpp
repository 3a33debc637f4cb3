/*
 * Produces the device descriptor that goes with API calls. The first call of current starts build
 * and stores its future in memo_; later calls share that future, so the install id is read, and if
 * need be written, once per identity. In build, a storage or name failure is logged and replaced
 * by a fallback instead of ending the task. deviceSourceOf adapts the result to the API client.
 */
#include "features/auth/device_identity.h"

#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/device_name.h"

#include <QtCore/QUuid>

namespace orbelin::auth {

namespace {

QCoro::Task<QString> defaultName(core::SessionKind kind, QString platform) {
    co_return deviceNameFor(kind, platform);
}

// Fits the descriptor into the optional type of a device source. It yields a value or passes the
// error on, but never an empty optional.
QCoro::Task<std::optional<core::DeviceDescriptor>> awaitDescriptor(
    core::SharedFuture<core::DeviceDescriptor> future) {
    co_return co_await future;
}

}  // namespace

QString newInstallId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Chosen at compile time; a target that is neither Windows nor macOS counts as "linux".
QString buildPlatformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

// The parameter platform is already moved from when the default reader is made, so that reader is
// built from the members. This needs kind_ and platform_ to stay declared before readDeviceName_.
DeviceIdentity::DeviceIdentity(core::SessionKind kind, QString platform,
                               platform::SecureStorage& storage, NameReader readDeviceName,
                               IdGenerator newId)
    : kind_(kind)
    , platform_(std::move(platform))
    , installIdStore_(storage)
    , readDeviceName_(readDeviceName ? std::move(readDeviceName)
                                     : defaultNameReader(kind_, platform_))
    , newId_(newId ? std::move(newId) : IdGenerator(newInstallId)) {}

DeviceIdentity::NameReader DeviceIdentity::defaultNameReader(core::SessionKind kind,
                                                             QString platform) {
    // The lambda is not a coroutine itself. It passes copies to defaultName, whose frame keeps
    // them even if the function object is gone before the task ends.
    return [kind, platform] {
        return defaultName(kind, platform);
    };
}

core::SharedFuture<core::DeviceDescriptor> DeviceIdentity::current() {
    if (!memo_.isValid()) {
        memo_ = core::SharedFuture<core::DeviceDescriptor>::fromTask(
            build(kind_, platform_, installIdStore_, readDeviceName_, newId_));
    }
    return memo_;
}

// Static and with its inputs by value, so the coroutine works on its own copies across the awaits
// and does not reach into the DeviceIdentity.
QCoro::Task<core::DeviceDescriptor> DeviceIdentity::build(core::SessionKind kind, QString platform,
                                                          InstallIdStore store,
                                                          NameReader readDeviceName,
                                                          IdGenerator newId) {
    std::optional<QString> installId;
    try {
        installId = co_await store.readInstallId();
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("install id not read"), std::current_exception());
    }
    // A failed read, a missing id and a stored empty text all lead to a new id.
    if (!installId || installId->isEmpty()) {
        installId = newId();
        try {
            co_await store.writeInstallId(*installId);
        } catch (...) {
            // This run uses the new id anyway; a later run makes another one.
            core::logFailure(lcAuth, QStringLiteral("install id not saved"),
                             std::current_exception());
        }
    }

    QString name;
    try {
        name = sanitizeDeviceName(co_await readDeviceName());
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("device name not read"), std::current_exception());
    }
    // Reached with an empty name when the reader threw, or when cleaning left nothing of what it
    // returned.
    if (name.isEmpty()) {
        name = deviceNameFor(kind, platform);
    }
    co_return core::DeviceDescriptor{kind, *installId, name, platform};
}

core::ApiClient::DeviceSource deviceSourceOf(DeviceIdentity& identity) {
    return [&identity] {
        return awaitDescriptor(identity.current());
    };
}

}  // namespace orbelin::auth
