/*
 * Reads and writes one fixed secure-storage entry holding the installation id, passing each call
 * straight to the storage.
 */
#include "features/auth/install_id_store.h"

#include "platform/secure_storage.h"

namespace orbelin::auth {

QCoro::Task<std::optional<QString>> InstallIdStore::readInstallId() {
    co_return co_await storage_.read(QLatin1String(kInstallIdKey));
}

QCoro::Task<void> InstallIdStore::writeInstallId(QString id) {
    co_await storage_.write(QLatin1String(kInstallIdKey), std::move(id));
}

}  // namespace orbelin::auth
