#pragma once

#include "core/api/api_client.h"
#include "core/api/device_descriptor.h"
#include "core/api/session_kind.h"
#include "core/runtime/async/shared_future.h"
#include "features/auth/install_id_store.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace orbelin::platform {
class SecureStorage;
}

namespace orbelin::auth {

// A random UUID (version 4) in its 36-character text form.
QString newInstallId();

// The operating system this build targets, lower case: "windows", "macos", "linux".
QString buildPlatformName();

// Builds this installation's DeviceDescriptor once per run: the install id (made and
// stored on first use), the sanitised device name (or the default one), kind and platform.
// Storage failures fall back (a new id for this run, the default name) and are logged.
class DeviceIdentity {
public:
    using NameReader = std::function<QCoro::Task<QString>()>;
    using IdGenerator = std::function<QString()>;

    // `storage` must outlive the identity. Without a reader, the default one is used.
    DeviceIdentity(core::SessionKind kind, QString platform, platform::SecureStorage& storage,
                   NameReader readDeviceName = {}, IdGenerator newId = newInstallId);

    // The first call starts the build; every call returns the same future.
    core::SharedFuture<core::DeviceDescriptor> current();

    core::SessionKind kind() const { return kind_; }
    const QString& platform() const { return platform_; }

    // The raw device name of a kind: desktops never read device information and use the
    // default name; this build has no device information of phones or browsers either.
    static NameReader defaultNameReader(core::SessionKind kind, QString platform);

private:
    static QCoro::Task<core::DeviceDescriptor> build(core::SessionKind kind, QString platform,
                                                     InstallIdStore store,
                                                     NameReader readDeviceName, IdGenerator newId);

    core::SessionKind kind_;
    QString platform_;
    InstallIdStore installIdStore_;
    NameReader readDeviceName_;
    IdGenerator newId_;
    core::SharedFuture<core::DeviceDescriptor> memo_;
};

// The API client's device source over an identity that outlives the client.
core::ApiClient::DeviceSource deviceSourceOf(DeviceIdentity& identity);

}  // namespace orbelin::auth
