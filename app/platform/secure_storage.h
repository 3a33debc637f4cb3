#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace orbelin::platform {

// The secure store could not be reached, refused the operation, or holds unreadable data.
class SecureStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Small secrets kept outside the app's own files (refresh token, install id, link flag).
// Every operation is asynchronous and fails with SecureStorageError; no value is cached.
// Arguments are taken by value: the tasks start at once and may outlive the caller's temporaries.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    // nullopt when the key holds nothing.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a key that holds nothing succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace orbelin::platform
