/*
 * Turns each storage operation into one QtKeychain job. The operation creates the job under the
 * service name, sets the key, awaits run(), and only then looks at the job's error and result. The
 * job belongs to the operation's coroutine frame, so it survives the wait and is freed on return
 * or throw alike.
 */
#include "platform/secret_service_storage.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>
#include <string>

namespace orbelin::platform {

namespace {

// OtherError leaves the switch to share the last return, which also names codes the switch does
// not list. With no default case, the compiler can warn when the enum gains a value.
const char* errorName(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError:
            return "NoError";
        case QKeychain::EntryNotFound:
            return "EntryNotFound";
        case QKeychain::CouldNotDeleteEntry:
            return "CouldNotDeleteEntry";
        case QKeychain::AccessDeniedByUser:
            return "AccessDeniedByUser";
        case QKeychain::AccessDenied:
            return "AccessDenied";
        case QKeychain::NoBackendAvailable:
            return "NoBackendAvailable";
        case QKeychain::NotImplemented:
            return "NotImplemented";
        case QKeychain::OtherError:
            break;
    }
    return "OtherError";
}

// Builds the message from operation and error name, for example "secret service read failed:
// AccessDenied".
[[noreturn]] void fail(const char* operation, const QKeychain::Job& job) {
    throw SecureStorageError(std::string("secret service ") + operation +
                             " failed: " + errorName(job.error()));
}

// Starts the job and waits for its end. The job is owned here, not auto-deleted, so its
// result can be read after the signal.
template <typename JobType>
QCoro::Task<void> run(JobType& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    // start() queues the work for the event loop, so finished cannot come before the await below
    // is listening.
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

}  // namespace

SecretServiceStorage::SecretServiceStorage(QString serviceName)
    : serviceName_(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> SecretServiceStorage::read(QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(serviceName_);
    job->setKey(key);
    co_await run(*job);
    // Tested before the general check, which would otherwise turn a missing key into an exception.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail("read", *job);
    }
    co_return job->textData();
}

QCoro::Task<void> SecretServiceStorage::write(QString key, QString value) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(serviceName_);
    job->setKey(key);
    job->setTextData(value);
    co_await run(*job);
    // Unlike read() and remove(), a write has no harmless error, so anything but NoError throws.
    if (job->error() != QKeychain::NoError) {
        fail("write", *job);
    }
}

QCoro::Task<void> SecretServiceStorage::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(serviceName_);
    job->setKey(key);
    co_await run(*job);
    // A missing entry is already the wanted state, so EntryNotFound counts as success.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail("remove", *job);
    }
}

}  // namespace orbelin::platform
