#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orbelin::platform {
class SecureStorage;
}

namespace orbelin::auth {

// The secure-storage key "install_id": this installation's id, kept across sign-outs and
// never deleted by the app. Caches nothing; storage failures propagate.
class InstallIdStore {
public:
    static constexpr const char* kInstallIdKey = "install_id";

    // `storage` must outlive the store.
    explicit InstallIdStore(platform::SecureStorage& storage) : storage_(storage) {}

    QCoro::Task<std::optional<QString>> readInstallId();
    QCoro::Task<void> writeInstallId(QString id);

private:
    platform::SecureStorage& storage_;
};

}  // namespace orbelin::auth
